#include "pdf_access.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "errors.h"
#include "pdf_worker_protocol.h"

extern char** environ;

namespace duvo2::engine {
namespace {

using namespace std::chrono;
using worker::Op;
using worker::Reply;
using worker::Request;
using worker::Status;

// How often a waiting call looks at its stop test, and from when: an
// operation that ends within STOP_GRACE is never cut short (a run cancelled
// among quick pages stops where it always did, between two entries), and a
// long one ends within a second of the request to stop.
constexpr milliseconds STOP_POLL{50};
constexpr milliseconds STOP_GRACE{750};

// Idle workers kept for the next operation: one per document side.
constexpr std::size_t MAX_IDLE_WORKERS = 2;

struct Limits {
    std::atomic<long long> open_ms{PdfTimeLimits{}.open.count()};
    std::atomic<long long> render_ms{PdfTimeLimits{}.render.count()};

    Limits() {
        const char* text = std::getenv("DUVO2_TEST_PDF_TIME_LIMITS_MS");
        if (!text) return;
        char* end = nullptr;
        const long long open = std::strtoll(text, &end, 10);
        if (*end != ',') return;
        const long long render = std::strtoll(end + 1, &end, 10);
        if (*end != '\0' || open <= 0 || render <= 0) return;
        open_ms = open;
        render_ms = render;
    }
};

Limits& limits() {
    static Limits instance;
    return instance;
}

std::string seconds_text(milliseconds limit) {
    const auto ms = limit.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

// The worker executable: beside the running program, else in the build tree
// (the test programs live in folders of their own).
const std::string& worker_executable() {
    static const std::string path = [] {
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            const auto beside = self.parent_path() / worker::WORKER_NAME;
            if (::access(beside.c_str(), X_OK) == 0) return beside.string();
        }
#ifdef DUVO2_WORKER_BUILD_PATH
        if (::access(DUVO2_WORKER_BUILD_PATH, X_OK) == 0) return std::string(DUVO2_WORKER_BUILD_PATH);
#endif
        return std::string(worker::WORKER_NAME);
    }();
    return path;
}

std::string errno_text(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// One worker process and this side's end of its channel.
class WorkerProcess {
public:
    WorkerProcess() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            throw PdfError(errno_text("Cannot start a PDF worker", errno), "");
        }
        fd_ = ends[0];
        // Above the standard descriptors and the channel's number, so that
        // the child's dup2 onto the channel clears close-on-exec.
        const int child_end = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
        ::close(ends[1]);
        if (child_end < 0) {
            ::close(fd_);
            throw PdfError(errno_text("Cannot start a PDF worker", errno), "");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, child_end, worker::CHANNEL_FD);
        const std::string& exe = worker_executable();
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        const int error = ::posix_spawnp(&pid_, exe.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(child_end);
        if (error != 0) {
            ::close(fd_);
            throw PdfError(errno_text("Cannot start the PDF worker " + exe, error), "");
        }
    }

    ~WorkerProcess() {
        if (pid_ > 0) reap();  // the worker ends when it sees its channel closed
        if (shared_) ::munmap(shared_, shared_size_);
    }
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    [[nodiscard]] bool alive() const { return pid_ > 0; }
    // The last call found the worker gone before it answered anything.
    [[nodiscard]] bool died_unheard() const { return died_unheard_; }

    // An idle worker says nothing until asked: a readable or closed channel
    // means it died (or went astray) while it waited; it is then ended.
    bool still_waiting() {
        if (pid_ <= 0) return false;
        pollfd p{fd_, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) == 0) return true;
        stop_worker();
        return false;
    }
    std::string document;  // the document the worker last opened (path and password)

    // The worker's shared page buffer, received as `fd` with a reply, mapped
    // once for as long as it is the same buffer. Sealed against any change of
    // size, so that its pages never go while mapped.
    const std::uint8_t* shared_buffer(int fd, const struct stat& st) {
        if (shared_ && st.st_dev == shared_dev_ && st.st_ino == shared_ino_) return shared_;
        if (shared_) ::munmap(shared_, shared_size_);
        shared_ = nullptr;
        const auto size = static_cast<std::size_t>(st.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) return nullptr;
        shared_ = static_cast<std::uint8_t*>(map);
        shared_size_ = size;
        shared_dev_ = st.st_dev;
        shared_ino_ = st.st_ino;
        return shared_;
    }

    struct Answer {
        Reply reply;
        std::string reason;
        int fd = -1;  // a page's pixels
    };

    // Sends one request and waits for its answer: first for the document to
    // be open (the open limit), then for the work itself (`work_limit`).
    Answer call(Op op, const std::string& path, const Password& password, int page, int dpi,
                milliseconds work_limit, const StopTest& stop, const std::string& what) {
        const milliseconds open_limit{limits().open_ms.load()};
        Request request;
        request.op = op;
        request.page = page;
        request.dpi = dpi;
        request.cpu_seconds =
            static_cast<std::uint32_t>(duration_cast<seconds>(open_limit + work_limit).count() + 2);
        request.path_size = static_cast<std::uint32_t>(path.size());
        request.has_password = password ? 1 : 0;
        request.password_size = password ? static_cast<std::uint32_t>(password->size()) : 0;
        std::string message(sizeof request, '\0');
        std::memcpy(message.data(), &request, sizeof request);
        message += path;
        if (password) message += *password;
        if (message.size() > worker::MAX_MESSAGE) throw PdfError("File name too long", path);
        document.clear();
        heard_ = false;
        died_unheard_ = false;
        while (::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) < 0) {
            if (errno != EINTR) failed_worker(path);
        }
        if (op == Op::probe_socket || op == Op::probe_write) {
            return receive(open_limit, stop, path, "Probing the confinement");
        }
        Answer opened = receive(open_limit, stop, path, "Opening the document");
        if (opened.reply.status == Status::failed) return opened;
        document = path + '\0' + (password ? "1" + *password : "0");
        return receive(work_limit, stop, path, what);
    }

private:
    Answer receive(milliseconds limit, const StopTest& stop, const std::string& path,
                   const std::string& what) {
        const auto start = steady_clock::now();
        const auto deadline = start + limit;
        for (;;) {
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
            if (left.count() <= 0) {
                stop_worker();
                throw PdfError(what + " took longer than " + seconds_text(limit) +
                                   "; its worker process was stopped",
                               path);
            }
            if (stop && steady_clock::now() - start >= STOP_GRACE && stop()) {
                stop_worker();
                throw CancelledError();
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, STOP_POLL).count()));
            if (ready < 0 && errno != EINTR) failed_worker(path);
            if (ready <= 0) continue;

            std::string buffer(worker::MAX_MESSAGE, '\0');
            iovec io{buffer.data(), buffer.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr header{};
            header.msg_iov = &io;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(fd_, &header, MSG_CMSG_CLOEXEC);
            if (n < 0 && errno == EINTR) continue;
            Answer answer;
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                    std::memcpy(&answer.fd, CMSG_DATA(c), sizeof(int));
                }
            }
            if (n < static_cast<ssize_t>(sizeof(Reply))) {
                if (answer.fd >= 0) ::close(answer.fd);
                failed_worker(path);
            }
            std::memcpy(&answer.reply, buffer.data(), sizeof(Reply));
            if (sizeof(Reply) + answer.reply.reason_size != static_cast<std::size_t>(n)) {
                if (answer.fd >= 0) ::close(answer.fd);
                failed_worker(path);
            }
            answer.reason = buffer.substr(sizeof(Reply), answer.reply.reason_size);
            heard_ = true;
            return answer;
        }
    }

    // The worker's channel broke: it died (a signal, an out-of-memory kill, a
    // sanitizer's abort) or said something it never says.
    [[noreturn]] void failed_worker(const std::string& path) {
        died_unheard_ = !heard_;
        ::kill(pid_, SIGKILL);
        const int status = reap();
        std::string how = "The PDF worker process stopped unexpectedly";
        if (WIFSIGNALED(status)) {
            how += " (signal " + std::to_string(WTERMSIG(status)) + ")";
        } else if (WIFEXITED(status)) {
            how += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        }
        throw PdfError(how, path);
    }

    void stop_worker() {
        ::kill(pid_, SIGKILL);
        reap();
    }

    int reap() {
        ::close(fd_);
        fd_ = -1;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::uint8_t* shared_ = nullptr;
    std::size_t shared_size_ = 0;
    dev_t shared_dev_ = 0;
    ino_t shared_ino_ = 0;
    bool heard_ = false;
    bool died_unheard_ = false;
};

// Workers waiting for work. A thread takes one for a whole operation (its own
// from then on) and gives it back afterwards; a worker that was killed or died
// is not given back, and the next operation starts a fresh one.
class Pool {
public:
    std::unique_ptr<WorkerProcess> take(const std::string& path, const Password& password) {
        const std::string document = path + '\0' + (password ? "1" + *password : "0");
        std::unique_ptr<WorkerProcess> worker;
        {
            const std::lock_guard guard(lock_);
            auto best = idle_.end();
            for (auto it = idle_.begin(); it != idle_.end(); ++it) {
                if ((*it)->document == document) best = it;
            }
            if (best == idle_.end() && !idle_.empty()) best = idle_.begin();
            if (best != idle_.end()) {
                worker = std::move(*best);
                idle_.erase(best);
            }
        }
        if (worker && worker->still_waiting()) return worker;
        return std::make_unique<WorkerProcess>();
    }

    void give_back(std::unique_ptr<WorkerProcess> worker) {
        if (!worker->alive()) return;
        {
            const std::lock_guard guard(lock_);
            if (idle_.size() < MAX_IDLE_WORKERS) {
                idle_.push_back(std::move(worker));
                return;
            }
        }
        worker.reset();  // outside the lock: waits for the worker to end
    }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<WorkerProcess>> idle_;
};

Pool& pool() {
    // Never destroyed: idle workers end by themselves when the program ends.
    static Pool* instance = new Pool;
    return *instance;
}

// A worker taken from the pool for the length of one operation.
class Lease {
public:
    Lease(const std::string& path, const Password& password)
        : path_(path), password_(password), worker_(pool().take(path, password)) {}
    ~Lease() { pool().give_back(std::move(worker_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    // Runs one request; a failure that PDFium reported becomes a PdfError.
    WorkerProcess::Answer call(Op op, int page, int dpi, milliseconds work_limit,
                               const StopTest& stop, const std::string& what) {
        if (!worker_->alive()) worker_ = std::make_unique<WorkerProcess>();
        const bool first = first_call_;
        first_call_ = false;
        WorkerProcess::Answer answer;
        try {
            answer = worker_->call(op, path_, password_, page, dpi, work_limit, stop, what);
        } catch (const PdfError&) {
            // A worker taken from the pool may have been killed while it
            // waited, too recently to be noticed: that is no fault of this
            // document, which gets a fresh worker once.
            if (!first || !worker_->died_unheard()) throw;
            worker_ = std::make_unique<WorkerProcess>();
            answer = worker_->call(op, path_, password_, page, dpi, work_limit, stop, what);
        }
        if (answer.reply.status == Status::failed) {
            if (answer.fd >= 0) ::close(answer.fd);
            throw PdfError(answer.reason, path_);
        }
        return answer;
    }

    int page_count(const StopTest& stop) {
        const auto answer = call(Op::count, 0, 0, milliseconds{limits().open_ms.load()}, stop,
                                 "Counting the pages");
        return answer.reply.count;
    }

    PageImage render(int page_index, int dpi, const StopTest& stop) {
        const auto answer = call(Op::render, page_index, dpi,
                                 milliseconds{limits().render_ms.load()}, stop,
                                 "Rendering page " + std::to_string(page_index + 1));
        return map_pixels(answer, page_index);
    }

private:
    // The page image, copied out of the worker's shared buffer, or read out
    // of the buffer of its own that a huge page comes in.
    PageImage map_pixels(const WorkerProcess::Answer& answer, int page_index) {
        const int fd = answer.fd;
        const auto fail = [&](const std::string& why) -> PageImage {
            if (fd >= 0) ::close(fd);
            throw PdfError("Page " + std::to_string(page_index + 1) + " " + why, path_);
        };
        if (fd < 0) return fail("came back without pixels");
        const int width = answer.reply.width, height = answer.reply.height;
        if (width <= 0 || height <= 0) return fail("came back without pixels");
        const std::size_t bytes =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
        const int seals = ::fcntl(fd, F_GET_SEALS);
        struct stat st {};
        if (seals < 0 || !(seals & F_SEAL_SHRINK) || ::fstat(fd, &st) != 0 ||
            static_cast<std::size_t>(st.st_size) < bytes) {
            return fail("came back in a damaged buffer");
        }
        // Into this process's own heap, where page buffers are reused warm:
        // every later pass over the page (grey, difference, encoding) runs
        // several times slower on a fresh mapping.
        PageImage page(width, height);
        if (!(seals & F_SEAL_WRITE)) {
            if (!(seals & F_SEAL_GROW)) return fail("came back in a damaged buffer");
            const std::uint8_t* shared = worker_->shared_buffer(fd, st);
            if (!shared) return fail("came back in a damaged buffer");
            std::memcpy(page.data(), shared, bytes);
            ::close(fd);
            return page;
        }
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::pread(fd, page.data() + done, bytes - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail("came back in a damaged buffer");
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        return page;
    }

    std::string path_;
    Password password_;
    std::unique_ptr<WorkerProcess> worker_;
    bool first_call_ = true;
};

}  // namespace

PdfTimeLimits pdf_time_limits() {
    return {milliseconds{limits().open_ms.load()}, milliseconds{limits().render_ms.load()}};
}

void set_pdf_time_limits(PdfTimeLimits next) {
    limits().open_ms = next.open.count();
    limits().render_ms = next.render.count();
}

void _pdf_open_test(const std::string& path, const Password& password) {
    Lease(path, password).call(Op::open, 0, 0, milliseconds{limits().open_ms.load()}, {},
                               "Opening the document");
}

int _pdf_page_count(const std::string& path, const Password& password) {
    return Lease(path, password).page_count({});
}

std::optional<PageSize> _pdf_page_size(const std::string& path, int page_index,
                                       const Password& password) {
    const auto answer = Lease(path, password)
                            .call(Op::size, page_index, 0, milliseconds{limits().open_ms.load()},
                                  {}, "Reading a page size");
    if (!answer.reply.has_size) return std::nullopt;
    return PageSize{answer.reply.width_pt, answer.reply.height_pt};
}

PageImage _pdf_render_page(const std::string& path, int dpi, int page_index,
                           const Password& password) {
    return _pdf_render_page(path, dpi, page_index, password, {});
}

PageImage _pdf_render_page(const std::string& path, int dpi, int page_index,
                           const Password& password, const StopTest& stop) {
    return Lease(path, password).render(page_index, dpi, stop);
}

void _pdf_render_each(const std::string& path, int dpi, const Password& password,
                      const std::function<void(int, PageImage&&)>& use, const StopTest& stop) {
    Lease lease(path, password);
    const int pages = lease.page_count(stop);
    for (int i = 0; i < pages; ++i) use(i, lease.render(i, dpi, stop));
}

std::vector<PageImage> _pdf_render_all(const std::string& path, int dpi,
                                       const Password& password) {
    std::vector<PageImage> pages;
    _pdf_render_each(path, dpi, password,
                     [&](int, PageImage&& page) { pages.push_back(std::move(page)); });
    return pages;
}

std::string _pdf_worker_probe(const std::string& what, const std::string& path) {
    Lease lease(path, std::nullopt);
    const Op op = what == "socket" ? Op::probe_socket : Op::probe_write;
    return lease.call(op, 0, 0, milliseconds{limits().open_ms.load()}, {}, "Probing").reason;
}

}  // namespace duvo2::engine
