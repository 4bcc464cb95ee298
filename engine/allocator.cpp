#include "allocator.h"

#include <malloc.h>

namespace duvo2::engine {

void keep_page_buffers_in_heap() {
    mallopt(M_MMAP_MAX, 0);
    // One heap for all threads: pages rendered on one thread and released on
    // another then reuse the same memory instead of growing per-thread heaps.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

}  // namespace duvo2::engine
