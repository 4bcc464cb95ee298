#include "allocator.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace duvo2::engine {

void keep_page_buffers_in_heap() {
    mallopt(M_MMAP_MAX, 0);
    // One heap for all threads: pages rendered on one thread and released on
    // another then reuse the same memory instead of growing per-thread heaps.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    // The heap's first stretch, where the page buffers will live, is marked
    // for huge pages: the first touch of its memory then costs one fault per
    // 2 MB instead of one per 4 KB (page faults are dear on virtual
    // machines). Nothing is touched here, so nothing is held yet: the block
    // goes back to the top of the heap, which is kept.
    constexpr std::size_t STRETCH = std::size_t{384} << 20;
    constexpr std::size_t HUGE = std::size_t{2} << 20;
    if (void* block = std::malloc(STRETCH)) {
        const auto start = (reinterpret_cast<std::uintptr_t>(block) + HUGE - 1) & ~(HUGE - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + STRETCH) & ~(HUGE - 1);
        if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
        std::free(block);
    }
}

}  // namespace duvo2::engine
