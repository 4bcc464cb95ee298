#pragma once
// Spreads independent pieces of work over the cores this process may use.

#include <cstddef>
#include <functional>

namespace duvo2::engine {

// The number of cores the process may run on (its CPU affinity), at least 1.
int usable_cores();

// Calls work(0) … work(n − 1), each once, on the calling thread and as many
// helper threads as there are further usable cores; returns when all are done.
// The first failure is raised again on the calling thread.
void parallel_for(std::size_t n, const std::function<void(std::size_t)>& work);

}  // namespace duvo2::engine
