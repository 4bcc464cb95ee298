#pragma once

namespace duvo2::engine {

// Page images are tens of megabytes each and come and go once per page. By
// default glibc maps every such block fresh from the kernel and hands it back
// on release, so each page pays for zero-filled page faults again; keeping the
// blocks in the heap lets the next page reuse them. Peak memory is unchanged:
// the heap is only as large as the largest entry needed.
void keep_page_buffers_in_heap();

}  // namespace duvo2::engine
