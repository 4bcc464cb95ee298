/*
 * Implements the shared test helpers. `run_process` is the core: it merges the environment, forks,
 * wires three pipes to the child and reads and writes them on separate threads until the child
 * exits. `make_pdf` and `encrypt_pdf` run external programs through it and throw with the captured
 * stderr on a nonzero exit. `TempDir` gives each test a uniquely named folder that its destructor
 * deletes.
 */
#include "test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace duvo2::testing {
namespace {

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as unset.
    return value && *value ? value : fallback;
}

std::string drain(int fd) {
    std::string text;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // Reads until end of file or a read error, then closes the descriptor, so each pipe end is
        // drained exactly once.
        if (n <= 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace

TempDir::TempDir() {
    std::random_device rd;
    // Two random numbers in the name keep concurrent tests from sharing a folder.
    path_ = fs::temp_directory_path() / ("duvo2-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions are restored first so that remove_all can enter folders a test made
    // unreadable. The error_code overloads keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::string& input) {
    // Everything the child needs is built before fork: only async-signal-safe
    // calls may follow it in a threaded parent.
    std::vector<std::string> environment;
    // An inherited entry is dropped when any extra entry has the same name, e.g. LANG=C replaces
    // the inherited LANG. The extras are then appended.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& extra : env) replaced |= extra.substr(0, extra.find('=')) == name;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    // `envp` points into the strings of `environment`, which must live until exec.
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe(in_pipe) || ::pipe(out_pipe) || ::pipe(err_pipe)) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    // The child searches PATH for args[0]; if exec fails it exits with 127.
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            ::close(fd);
        }
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // Stdin is written while stdout and stderr are read concurrently, so a child blocked on one
    // full pipe cannot deadlock the parent. The child's ends were closed first so that each drain
    // sees end of file.
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = ::write(in_pipe[1], input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(in_pipe[1]);
    });
    ProcessResult result;
    std::thread err_reader([&] { result.err = drain(err_pipe[0]); });
    result.out = drain(out_pipe[0]);
    err_reader.join();
    writer.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal is reported as 128 plus the signal number.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string make_pdf(const fs::path& out, const std::vector<std::string>& pages) {
    // An environment setting overrides the compiled-in generator path.
    std::vector<std::string> argv{env_or("DUVO2_FIXTURE_BIN", DUVO2_DEFAULT_FIXTURE_BIN), out.string()};
    argv.insert(argv.end(), pages.begin(), pages.end());
    const ProcessResult r = run_process(argv);
    if (r.exit_code != 0) throw std::runtime_error("fixture generator failed: " + r.err);
    return out.string();
}

std::string encrypt_pdf(const fs::path& in, const fs::path& out, const std::string& password) {
    // The owner password is the user password with "-owner" appended, and 256 selects the key
    // length.
    const ProcessResult r = run_process(
        {"qpdf", "--encrypt", password, password + "-owner", "256", "--", in.string(), out.string()});
    if (r.exit_code != 0) throw std::runtime_error("qpdf failed: " + r.err);
    return out.string();
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string duvo2_binary() { return env_or("DUVO2_BIN", DUVO2_DEFAULT_BIN); }

std::tm fixed_local_time() {
    std::tm t{};
    t.tm_year = 125, t.tm_mon = 2, t.tm_mday = 7, t.tm_hour = 9, t.tm_min = 5;
    return t;
}

}  // namespace duvo2::testing
