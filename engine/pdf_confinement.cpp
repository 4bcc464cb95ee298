#include "pdf_confinement.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace duvo2::engine {
namespace {

// The largest page the safe scale allows is 150 million pixels: 600 MB as
// PDFium's bitmap plus 450 MB as the page handed back. Four gigabytes leave
// room for PDFium's own structures and stop a runaway document long before
// the machine runs short.
constexpr rlim_t DATA_LIMIT = rlim_t{4} << 30;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

[[noreturn]] void give_up(const char* what) {
    std::fprintf(stderr, "duvo2-pdf-worker: %s\n", what);
    std::_Exit(3);
}

void lower(int resource, rlim_t value) {
    rlimit current{};
    if (::getrlimit(resource, &current) != 0) give_up("cannot read a resource limit");
    if (current.rlim_max != RLIM_INFINITY && current.rlim_max < value) value = current.rlim_max;
    const rlimit next{value, value};
    if (::setrlimit(resource, &next) != 0) give_up("cannot lower a resource limit");
}

class Filter {
public:
    // Everything not named below is allowed: PDFium, Qt and the C library
    // need a wide and changing set of calls merely to read and draw.
    Filter() : ctx_(::seccomp_init(SCMP_ACT_ALLOW)) {
        if (!ctx_) give_up("cannot create the seccomp filter");
    }
    ~Filter() { ::seccomp_release(ctx_); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    void refuse(int syscall, int error = EPERM) {
        if (syscall < 0) return;  // not on this architecture
        if (::seccomp_rule_add(ctx_, SCMP_ACT_ERRNO(static_cast<std::uint16_t>(error)), syscall, 0) != 0) {
            give_up("cannot add a seccomp rule");
        }
    }
    // Refuses `syscall` when its flag argument `arg` has `bits` of `mask`.
    void refuse_flags(int syscall, unsigned arg, scmp_datum_t mask, scmp_datum_t bits,
                      int error = EACCES) {
        if (syscall < 0) return;
        const scmp_arg_cmp cmp{arg, SCMP_CMP_MASKED_EQ, mask, bits};
        if (::seccomp_rule_add_array(ctx_, SCMP_ACT_ERRNO(static_cast<std::uint16_t>(error)),
                                     syscall, 1, &cmp) != 0) {
            give_up("cannot add a seccomp rule");
        }
    }
    void load() {
        if (::seccomp_load(ctx_) != 0) give_up("cannot load the seccomp filter");
    }

private:
    scmp_filter_ctx ctx_;
};

}  // namespace

void close_other_descriptors(int keep_up_to) {
    if (::close_range(static_cast<unsigned>(keep_up_to) + 1, ~0U, 0) == 0) return;
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (long fd = keep_up_to + 1; fd < (max > 0 ? max : 1024); ++fd) ::close(static_cast<int>(fd));
}

void confine_this_process() {
    lower(RLIMIT_CORE, 0);
    // A sanitizer reserves terabytes of address space and counts its shadow
    // memory as data; under one, only the time limits guard the worker.
    if (!SANITIZED) lower(RLIMIT_DATA, DATA_LIMIT);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) give_up("cannot forbid new privileges");

    Filter filter;
    // No network and no other process to talk to.
    for (const int call : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),
                           SCMP_SYS(listen), SCMP_SYS(accept), SCMP_SYS(accept4)}) {
        filter.refuse(call);
    }
    // No other program, no child process.
    for (const int call : {SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork), SCMP_SYS(vfork),
                           SCMP_SYS(ptrace), SCMP_SYS(process_vm_writev)}) {
        filter.refuse(call);
    }
    // Threads, but no child process: the C library's fork is a clone without
    // CLONE_THREAD. clone3 passes its flags in memory a filter cannot read:
    // "not there", and the C library falls back to clone for its threads.
    filter.refuse_flags(SCMP_SYS(clone), 0, CLONE_THREAD, 0, EPERM);
    filter.refuse(SCMP_SYS(clone3), ENOSYS);
    // No change to any file or folder.
    for (const int call :
         {SCMP_SYS(creat), SCMP_SYS(rename), SCMP_SYS(renameat), SCMP_SYS(renameat2),
          SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(mkdir), SCMP_SYS(mkdirat),
          SCMP_SYS(rmdir), SCMP_SYS(link), SCMP_SYS(linkat), SCMP_SYS(symlink),
          SCMP_SYS(symlinkat), SCMP_SYS(truncate), SCMP_SYS(chmod), SCMP_SYS(fchmodat),
          SCMP_SYS(fchmod), SCMP_SYS(chown), SCMP_SYS(fchown), SCMP_SYS(lchown), SCMP_SYS(fchownat), SCMP_SYS(mknod),
          SCMP_SYS(mknodat), SCMP_SYS(utimensat), SCMP_SYS(name_to_handle_at),
          SCMP_SYS(open_by_handle_at), SCMP_SYS(mount), SCMP_SYS(io_uring_setup)}) {
        filter.refuse(call);
    }
    // openat2 passes its flags in memory a filter cannot read: "not there",
    // and the C library falls back to openat.
    filter.refuse(SCMP_SYS(openat2), ENOSYS);
    // Files open for reading only: no write access, no creating, no truncating.
    const struct {
        int call;
        unsigned flags_arg;
    } opens[] = {{SCMP_SYS(open), 1}, {SCMP_SYS(openat), 2}};
    for (const auto& o : opens) {
        filter.refuse_flags(o.call, o.flags_arg, O_ACCMODE, O_WRONLY);
        filter.refuse_flags(o.call, o.flags_arg, O_ACCMODE, O_RDWR);
        filter.refuse_flags(o.call, o.flags_arg, O_CREAT, O_CREAT);
        filter.refuse_flags(o.call, o.flags_arg, O_TRUNC, O_TRUNC);
    }
    filter.load();
}

}  // namespace duvo2::engine
