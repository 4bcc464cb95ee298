/*
 * Runs numbered work items on the calling thread and helper threads that share one atomic counter;
 * a failure is caught, the first one kept under a lock and rethrown after all threads join.
 */
#include "parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace duvo2::engine {

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the affinity mask cannot be read, the hardware thread count is used, kept at least 1
    // since it may report 0.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

void parallel_for(std::size_t n, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto drain = [&] {
        // Each fetch-and-increment claims a distinct index, so every item runs at most once.
        for (std::size_t i = next++; i < n; i = next++) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard guard(failure_lock);
                if (!failure) failure = std::current_exception();
                // Other threads then find next at or beyond n and stop.
                next = n;  // no point starting more
            }
        }
    };
    // The caller works too, so one fewer helper: n=3 on 8 cores gives 3−1=2 helpers; n=0 gives
    // none.
    const std::size_t helpers =
        std::min(n, static_cast<std::size_t>(usable_cores())) - std::min<std::size_t>(n, 1);
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(drain);
    drain();
    threads.clear();  // joins
    if (failure) std::rethrow_exception(failure);
}

}  // namespace duvo2::engine
