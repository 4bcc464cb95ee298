#include "allocator.h"

#include <malloc.h>

namespace duvo2::engine {

void keep_page_buffers_in_heap() {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

}  // namespace duvo2::engine
