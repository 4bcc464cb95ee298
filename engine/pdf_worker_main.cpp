// duvo2-pdf-worker: the one process that reads PDF content (PDFium through Qt
// PDF). The program starts it with a socket pair on descriptor 3 and nothing
// else; it confines itself before it reads a single byte of a PDF, then answers
// one request at a time until the program closes its end. It may be killed at
// any moment: it holds nothing that outlives it.

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QSizeF>
#include <QString>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <immintrin.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "allocator.h"
#include "pdf_access.h"
#include "pdf_confinement.h"
#include "pdf_worker_protocol.h"

namespace duvo2::engine::worker {
namespace {

// A failure to report to the program, with PDFium's or our reason.
struct Failure {
    std::string reason;
};

std::string reason_text(QPdfDocument::Error error) {
    switch (error) {
        case QPdfDocument::Error::None: return "No error";
        case QPdfDocument::Error::Unknown: return "Unknown failure while opening the document";
        case QPdfDocument::Error::DataNotYetAvailable: return "Document data not available";
        case QPdfDocument::Error::FileNotFound: return "File not found or not readable";
        case QPdfDocument::Error::InvalidFileFormat: return "Invalid file format or damaged file";
        case QPdfDocument::Error::IncorrectPassword: return "Incorrect password";
        case QPdfDocument::Error::UnsupportedSecurityScheme: return "Unsupported security scheme";
    }
    return "Unknown failure while opening the document";
}

// What tells one state of a file from another without reading it.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    friend bool operator==(const Identity& a, const Identity& b) {
        return a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
               a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
    }
};

Identity identity_of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

// The document this worker has open; kept between requests while the same
// file (unchanged) with the same password is asked for.
class Document {
public:
    // Opens `path` exactly as its bytes name it, and only a regular file: a
    // pipe, a device or a folder is not a readable PDF.
    Document(const std::string& path, const Password& password) : path_(path), password_(password) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) throw Failure{reason_text(QPdfDocument::Error::FileNotFound)};
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            throw Failure{"Not a regular file"};
        }
        identity_ = identity_of(st);
        if (!file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw Failure{reason_text(QPdfDocument::Error::FileNotFound)};
        }
        if (password) doc_.setPassword(QString::fromStdString(*password));
        doc_.load(&file_);
        // Loading a regular file completes within load(); a document
        // without pages is loaded and has no error, though not "ready".
        if (doc_.error() != QPdfDocument::Error::None) throw Failure{reason_text(doc_.error())};
    }
    ~Document() { doc_.close(); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    bool same_as(const std::string& path, const Password& password) const {
        if (path != path_ || password != password_) return false;
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && identity_of(st) == identity_;
    }

    int page_count() const { return doc_.pageCount(); }

    std::optional<PageSize> page_size(int page) const {
        if (page < 0 || page >= page_count()) return std::nullopt;
        const QSizeF size = doc_.pagePointSize(page);
        if (!size.isValid()) return std::nullopt;
        return PageSize{size.width(), size.height()};
    }

    QImage render(int page, int dpi) {
        if (page < 0 || page >= page_count()) {
            throw Failure{"Page index " + std::to_string(page) + " is out of range (" +
                          std::to_string(page_count()) + " pages)"};
        }
        const BitmapSize size = _bitmap_size(page_size(page), dpi);
        const double w = size.width, h = size.height;
        if (!(w >= 1 && h >= 1) || w > std::numeric_limits<int>::max() ||
            h > std::numeric_limits<int>::max()) {
            throw Failure{"Page " + std::to_string(page + 1) +
                          " gives a bitmap without pixels at this resolution"};
        }
        // Annotation appearances (highlights, ink, stamps, filled fields) are
        // part of the page as every viewer shows it.
        QPdfDocumentRenderOptions options;
        options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
        QImage bitmap = doc_.render(page, QSize(static_cast<int>(w), static_cast<int>(h)), options);
        if (bitmap.isNull()) {
            throw Failure{"Page " + std::to_string(page + 1) + " could not be rendered"};
        }
        return bitmap;
    }

private:
    std::string path_;
    Password password_;
    Identity identity_;
    QFile file_;
    QPdfDocument doc_;
};

// One pixel of the renderer's bitmap over white, as RGB.
inline void composite_pixel(quint32 p, bool premultiplied, std::uint8_t* dst) {
    const quint32 a = qAlpha(p);
    if (a == 255) {
        dst[0] = static_cast<std::uint8_t>(qRed(p));
        dst[1] = static_cast<std::uint8_t>(qGreen(p));
        dst[2] = static_cast<std::uint8_t>(qBlue(p));
    } else if (premultiplied) {
        dst[0] = static_cast<std::uint8_t>(qRed(p) + 255 - a);
        dst[1] = static_cast<std::uint8_t>(qGreen(p) + 255 - a);
        dst[2] = static_cast<std::uint8_t>(qBlue(p) + 255 - a);
    } else {
        const quint32 white = 255 * (255 - a) + 127;
        dst[0] = static_cast<std::uint8_t>((qRed(p) * a + white) / 255);
        dst[1] = static_cast<std::uint8_t>((qGreen(p) * a + white) / 255);
        dst[2] = static_cast<std::uint8_t>((qBlue(p) * a + white) / 255);
    }
}

void composite_row(const quint32* src, std::uint8_t* dst, int width, bool premultiplied) {
    for (int x = 0; x < width; ++x, dst += 3) composite_pixel(src[x], premultiplied, dst);
}

// The same, four opaque pixels at a time (most of a page is painted): their
// bytes are shuffled from BGRA into RGB with one instruction. Each 16-byte
// store spills 4 bytes into the next pixels' place, which are written after
// it; the last pixels of the row go one by one.
__attribute__((target("ssse3"))) void composite_row_ssse3(const quint32* src, std::uint8_t* dst,
                                                           int width, bool premultiplied) {
    const __m128i to_rgb = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    int x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        std::uint8_t* out = dst + 3 * static_cast<std::size_t>(x);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(p, alpha), alpha)) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(p, to_rgb));
        } else {
            for (int i = 0; i < 4; ++i) composite_pixel(src[x + i], premultiplied, out + 3 * i);
        }
    }
    composite_row(src + x, dst + 3 * static_cast<std::size_t>(x), width - x, premultiplied);
}

// PDFium leaves unpainted areas transparent; the page is composited over
// white, straight from the bitmap the renderer returns, into `out` (RGB rows).
void composite_over_white(QImage& bitmap, std::uint8_t* out) {
    const bool premultiplied = bitmap.format() == QImage::Format_ARGB32_Premultiplied;
    if (!premultiplied && bitmap.format() != QImage::Format_ARGB32) {
        bitmap.convertTo(QImage::Format_ARGB32);
    }
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    const int width = bitmap.width(), height = bitmap.height();
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const quint32*>(bitmap.constScanLine(y));
        std::uint8_t* dst = out + stride * static_cast<std::size_t>(y);
        if (ssse3) {
            composite_row_ssse3(src, dst, width, premultiplied);
        } else {
            composite_row(src, dst, width, premultiplied);
        }
    }
}

// Pages up to this many bytes of RGB travel through the buffer that the
// worker and the program keep shared from one page to the next.
constexpr std::size_t SHARED_BYTES = 64u << 20;

// A memfd of `bytes` with `seals` added, mapped for writing (populated) at
// `map`.
int new_page_buffer(std::size_t bytes, int seals, std::uint8_t*& map) {
    const int fd = ::memfd_create("duvo2-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) throw Failure{"cannot create the page buffer: " + std::string(std::strerror(errno))};
    const auto fail = [fd](const char* what) {
        const std::string reason = what + std::string(std::strerror(errno));
        ::close(fd);
        throw Failure{reason};
    };
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0) fail("cannot size the page buffer: ");
    if (::fcntl(fd, F_ADD_SEALS, seals) != 0) fail("cannot seal the page buffer: ");
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) fail("cannot map the page buffer: ");
    map = static_cast<std::uint8_t*>(at);
    return fd;
}

// The buffer pages of ordinary size travel in: one memfd, mapped by both
// processes for as long as the worker lives, so that neither touches fresh
// memory for a page (on fresh mappings every pass over a page runs several
// times slower, and the memory is zeroed and freed each time). It is sealed
// against shrinking, so the program's mapping never loses its pages; the
// worker writes a page only while the program waits for it.
class SharedPageBuffer {
public:
    ~SharedPageBuffer() {
        if (map_) ::munmap(map_, size_);
        if (fd_ >= 0) ::close(fd_);
    }

    // Room for `bytes`, in a new buffer when the current one is too small.
    std::uint8_t* reserve(std::size_t bytes) {
        if (bytes <= size_) return map_;
        if (map_) ::munmap(map_, size_);
        if (fd_ >= 0) ::close(fd_);
        map_ = nullptr;
        size_ = 0;
        fd_ = -1;
        fd_ = new_page_buffer(bytes, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL, map_);
        size_ = bytes;
        return map_;
    }

    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::uint8_t* map_ = nullptr;
    std::size_t size_ = 0;
};

// The page's pixels, in the shared buffer (whose descriptor is returned, to
// pass with the reply and keep), or for a huge page in a memfd of its own,
// sealed against any change, whose memory goes when the program has read it.
// `own` tells which: the caller closes a descriptor it owns once it is sent.
int pixels_for_the_program(QImage& bitmap, SharedPageBuffer& shared, bool& own) {
    const std::size_t bytes = static_cast<std::size_t>(bitmap.width()) *
                              static_cast<std::size_t>(bitmap.height()) * 3;
    if (bytes <= SHARED_BYTES) {
        composite_over_white(bitmap, shared.reserve(bytes));
        own = false;
        return shared.fd();
    }
    // Sealed against writing only once written: the seal needs every
    // writable mapping gone.
    std::uint8_t* map = nullptr;
    const int fd = new_page_buffer(bytes, F_SEAL_SHRINK | F_SEAL_GROW, map);
    composite_over_white(bitmap, map);
    ::munmap(map, bytes);
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        const std::string reason = "cannot seal the page buffer: " + std::string(std::strerror(errno));
        ::close(fd);
        throw Failure{reason};
    }
    own = true;
    return fd;
}

class Channel {
public:
    explicit Channel(int fd) : fd_(fd) {}

    // The next request, or nothing once the program has closed its end.
    std::optional<std::string> receive() {
        std::string buffer(MAX_MESSAGE, '\0');
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                buffer.resize(static_cast<std::size_t>(n));
                return buffer;
            }
            if (n == 0) return std::nullopt;
            if (errno != EINTR) return std::nullopt;
        }
    }

    void send(Reply reply, const std::string& reason = {}, int pass_fd = -1) {
        reply.reason_size = static_cast<std::uint32_t>(reason.size());
        std::string message(sizeof reply, '\0');
        std::memcpy(message.data(), &reply, sizeof reply);
        message += reason;
        iovec io{message.data(), message.size()};
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        if (pass_fd >= 0) {
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&header);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &pass_fd, sizeof(int));
        }
        while (::sendmsg(fd_, &header, MSG_NOSIGNAL) < 0) {
            if (errno != EINTR) ::_exit(0);  // the program is gone
        }
    }

private:
    int fd_;
};

// Ends the worker as soon as the program closes its end of the channel, even
// while PDFium is busy: a worker never outlives the program that started it.
void watch_for_the_program_leaving(int fd) {
    std::thread([fd] {
        pollfd p{fd, POLLRDHUP, 0};
        for (;;) {
            const int r = ::poll(&p, 1, -1);
            if (r > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) ::_exit(0);
            if (r < 0 && errno != EINTR) ::_exit(0);
        }
    }).detach();
}

// Bounds the CPU time of the coming request, counted from what was used so far.
void limit_cpu_for_next_request(std::uint32_t seconds) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const rlim_t used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
    rlimit current{};
    ::getrlimit(RLIMIT_CPU, &current);
    rlimit next{used + seconds, current.rlim_max};
    if (current.rlim_max != RLIM_INFINITY) next.rlim_cur = std::min(next.rlim_cur, current.rlim_max);
    ::setrlimit(RLIMIT_CPU, &next);
}

class Worker {
public:
    explicit Worker(Channel& channel) : channel_(channel) {}

    void answer(const std::string& message) {
        Request request;
        if (message.size() < sizeof request) ::_exit(2);
        std::memcpy(&request, message.data(), sizeof request);
        if (sizeof request + std::size_t{request.path_size} + request.password_size !=
            message.size()) {
            ::_exit(2);
        }
        const std::string path = message.substr(sizeof request, request.path_size);
        Password password;
        if (request.has_password) {
            password = message.substr(sizeof request + request.path_size, request.password_size);
        }
        if (request.cpu_seconds > 0) limit_cpu_for_next_request(request.cpu_seconds);

        switch (request.op) {
            case Op::probe_socket: return reply_probe(probe_socket());
            case Op::probe_write: return reply_probe(probe_write(path));
            default: break;
        }
        try {
            Document& doc = document(path, password);
            channel_.send(Reply{Status::opened});
            Reply reply{Status::ok};
            int pass_fd = -1;
            bool own_fd = false;
            switch (request.op) {
                case Op::open: break;
                case Op::count: reply.count = doc.page_count(); break;
                case Op::size:
                    if (const auto size = doc.page_size(request.page)) {
                        reply.has_size = 1;
                        reply.width_pt = size->width;
                        reply.height_pt = size->height;
                    }
                    break;
                case Op::render: {
                    {
                        QImage bitmap = doc.render(request.page, request.dpi);
                        reply.width = bitmap.width();
                        reply.height = bitmap.height();
                        pass_fd = pixels_for_the_program(bitmap, shared_, own_fd);
                    }
                    // The heap keeps an ordinary page's bitmap for the next
                    // page: handing it back and faulting it in again costs
                    // as much as a third of the rendering. A huge page's
                    // memory goes back to the system before the worker waits.
                    if (own_fd) {
                        ::malloc_trim(0);
                    }
                    break;
                }
                default: throw Failure{"unknown request"};
            }
            channel_.send(reply, {}, pass_fd);
            if (own_fd) ::close(pass_fd);
        } catch (const Failure& failure) {
            channel_.send(Reply{Status::failed}, failure.reason);
        } catch (const std::bad_alloc&) {
            channel_.send(Reply{Status::failed}, "Not enough memory for this page");
        }
    }

private:
    Document& document(const std::string& path, const Password& password) {
        if (!doc_ || !doc_->same_as(path, password)) {
            doc_.reset();
            doc_ = std::make_unique<Document>(path, password);
        }
        return *doc_;
    }

    void reply_probe(const std::string& outcome) { channel_.send(Reply{Status::ok}, outcome); }

    static std::string probe_socket() {
        std::string outcome;
        for (const int domain : {AF_INET, AF_INET6, AF_UNIX}) {
            const int fd = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0) {
                ::close(fd);
                outcome += "socket created;";
            } else {
                outcome += std::string("socket: ") + std::strerror(errno) + ";";
            }
        }
        return outcome;
    }

    static std::string probe_write(const std::string& path) {
        std::string outcome;
        for (const int flags : {O_WRONLY | O_CREAT, O_RDWR, O_RDONLY | O_TRUNC}) {
            const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
                outcome += "opened;";
            } else {
                outcome += std::string("open: ") + std::strerror(errno) + ";";
            }
        }
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        if (child > 0) {
            outcome += "forked;";
        } else {
            outcome += std::string("fork: ") + std::strerror(errno) + ";";
        }
        const char* argv[] = {"/bin/true", nullptr};
        ::execv("/bin/true", const_cast<char* const*>(argv));
        outcome += std::string("exec: ") + std::strerror(errno) + ";";
        return outcome;
    }

    Channel& channel_;
    std::unique_ptr<Document> doc_;
    SharedPageBuffer shared_;
};

}  // namespace
}  // namespace duvo2::engine::worker

namespace duvo2::engine::worker {
namespace {

// Where the renderer's code lies in memory: [start, end).
std::uintptr_t renderer_start = 0, renderer_end = 0;

void find_the_renderer() {
    const void* probe = reinterpret_cast<const void*>(&QPdfDocument::staticMetaObject);
    Dl_info info{};
    if (!::dladdr(probe, &info) || !info.dli_fbase) return;
    struct Search {
        const void* base;
        std::uintptr_t start = 0, end = 0;
    } search{info.dli_fbase};
    ::dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = object->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
                const std::uintptr_t start = object->dlpi_addr + segment.p_vaddr;
                if (reinterpret_cast<std::uintptr_t>(s->base) != object->dlpi_addr) return 0;
                s->start = start;
                s->end = start + segment.p_memsz;
                return 1;
            }
            return 0;
        },
        &search);
    renderer_start = search.start;
    renderer_end = search.end;
}

}  // namespace
}  // namespace duvo2::engine::worker

// The renderer's allocator hands each span it frees back to the kernel with
// MADV_DONTNEED, hundreds of times a page, and faults the memory in again when
// it reuses the span; on a virtual machine each call costs a TLB shootdown
// across processors, and the two together took a third of the rendering time.
// Its spans are zeroed here instead, which leaves them exactly as the kernel
// would (private, writable memory that reads as zeros) but resident. Every
// other caller gets the system call itself.
extern "C" int madvise(void* address, std::size_t length, int advice) {
    using namespace duvo2::engine::worker;
    const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    if (advice == MADV_DONTNEED && caller >= renderer_start && caller < renderer_end) {
        std::memset(address, 0, length);
        return 0;
    }
    return static_cast<int>(::syscall(SYS_madvise, address, length, advice));
}

int main(int argc, char** argv) {
    using namespace duvo2::engine::worker;
    // Everything but standard input, output, error and the channel is closed,
    // whatever the program happened to have open.
    duvo2::engine::close_other_descriptors(CHANNEL_FD);
    // PDFium's bitmap of each page is reused from one page to the next.
    duvo2::engine::keep_page_buffers_in_heap();
    QCoreApplication application(argc, argv);
    find_the_renderer();
    duvo2::engine::confine_this_process();
    watch_for_the_program_leaving(CHANNEL_FD);
    Channel channel(CHANNEL_FD);
    Worker worker(channel);
    while (const auto message = channel.receive()) worker.answer(*message);
    // Nothing to flush or clean up; and a leak checker's exit-time scan of
    // the process would need calls the filter refuses.
    ::_exit(0);
}
