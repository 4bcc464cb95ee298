// Runs a command and measures it with every process it starts, the PDF
// workers included: they outlive the program by a moment and are never
// waited for by it, so /usr/bin/time would miss their CPU time and memory.
// This program makes itself the reaper of every orphaned descendant and
// collects each one's resource usage when it ends.
//
//   duvo2-measure RESULT_FILE COMMAND [ARGS...]
//
// RESULT_FILE receives one line: wall seconds (until the command itself
// ends), CPU seconds (user + system of all processes), the command's own peak
// resident memory in KiB, the sum of all processes' peaks in KiB (an upper
// bound of what the tree held at once), the number of processes, the
// command's exit status, and the largest memory the command and its
// descendants held together in KiB: their proportional set sizes summed
// (memory they share counts once), sampled every 20 ms.

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The proportional set size of `pid` and all its descendants, in KiB.
long tree_pss(pid_t pid) {
    long total = 0;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.rfind("Pss:", 0) == 0) {
            total += std::stol(line.substr(4));
            break;
        }
    }
    // Children are counted per thread that started them.
    std::vector<pid_t> kids;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;) kids.push_back(child);
    }
    for (const pid_t child : kids) total += tree_pss(child);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: duvo2-measure RESULT_FILE COMMAND [ARGS...]\n");
        return 2;
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("duvo2-measure: PR_SET_CHILD_SUBREAPER");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t command = ::fork();
    if (command < 0) {
        std::perror("duvo2-measure: fork");
        return 1;
    }
    if (command == 0) {
        ::execvp(argv[2], argv + 2);
        std::perror("duvo2-measure: exec");
        ::_exit(127);
    }
    // The workers are started by the program's threads, not only its main
    // one: every thread's children are the program's.
    std::atomic<bool> done{false};
    long pss_peak = 0;
    std::thread sampler([&] {
        while (!done) {
            pss_peak = std::max(pss_peak, tree_pss(command));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    double wall = 0, cpu = 0;
    long own_peak = 0, peak_sum = 0, processes = 0;
    int exit_status = -1;
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t pid = ::wait4(-1, &status, 0, &usage);
        if (pid < 0) {
            if (errno == EINTR) continue;
            break;  // ECHILD: the command and every orphan have ended
        }
        ++processes;
        cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        peak_sum += usage.ru_maxrss;
        if (pid == command) {
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            done = true;
            own_peak = usage.ru_maxrss;
            exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    done = true;
    sampler.join();
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror("duvo2-measure: result file");
        return 1;
    }
    std::fprintf(out, "%.3f %.3f %ld %ld %ld %d %ld\n", wall, cpu, own_peak, peak_sum, processes,
                 exit_status, pss_peak);
    std::fclose(out);
    return exit_status == 0 ? 0 : 1;
}
