#pragma once
// The messages between the program and its PDF worker processes. Both ends
// are built from the same sources, so the records travel as plain bytes over
// a SOCK_SEQPACKET socket pair: one message per request and per reply, the
// path and the password following the fixed part. A rendered page travels in
// a memfd passed with the reply (SCM_RIGHTS), as 8-bit RGB rows without
// padding: the worker's shared page buffer, sealed against any change of size
// and kept by both sides from one page to the next, or for a huge page a
// buffer of its own, sealed against any change at all.

#include <cstdint>

namespace duvo2::engine::worker {

// The worker's end of the socket pair.
inline constexpr int CHANNEL_FD = 3;

// The name of the worker executable, installed beside the program.
inline constexpr const char* WORKER_NAME = "duvo2-pdf-worker";

enum class Op : std::uint32_t {
    open = 1,    // open the document (and keep it open for what follows)
    count = 2,   // page count
    size = 3,    // one page's size in points
    render = 4,  // one page at a dpi
    // Probes of the confinement, for its tests only.
    probe_socket = 100,
    probe_write = 101,
};

struct Request {
    Op op = Op::open;
    std::int32_t page = 0;
    std::int32_t dpi = 0;
    std::uint32_t cpu_seconds = 0;  // CPU time this request may take in the worker
    std::uint32_t path_size = 0;
    std::uint32_t password_size = 0;
    std::uint8_t has_password = 0;
    // path bytes, then password bytes
};

enum class Status : std::uint32_t {
    opened = 1,  // the document is open; the answer follows
    ok = 2,
    failed = 3,  // `reason` says why, as PDFium or the worker put it
};

struct Reply {
    Status status = Status::ok;
    std::int32_t count = 0;
    std::int32_t width = 0;   // render: bitmap size in pixels
    std::int32_t height = 0;
    double width_pt = 0;      // size: the page in points, when has_size
    double height_pt = 0;
    std::uint8_t has_size = 0;
    std::uint32_t reason_size = 0;
    // reason bytes
};

// Longest message either side sends: a path of PATH_MAX, a long password.
inline constexpr std::size_t MAX_MESSAGE = 64 * 1024;

}  // namespace duvo2::engine::worker
