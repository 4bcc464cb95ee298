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
// bound of what the tree held at once), the number of processes, and the
// command's exit status.

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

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
            own_peak = usage.ru_maxrss;
            exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror("duvo2-measure: result file");
        return 1;
    }
    std::fprintf(out, "%.3f %.3f %ld %ld %ld %d\n", wall, cpu, own_peak, peak_sum, processes,
                 exit_status);
    std::fclose(out);
    return exit_status == 0 ? 0 : 1;
}
