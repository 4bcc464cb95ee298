#pragma once
// The limits a PDF worker process puts on itself before it reads any PDF.

namespace duvo2::engine {

// Closes every descriptor above `keep_up_to` (standard streams and the
// channel stay).
void close_other_descriptors(int keep_up_to);

// Lowers the resource limits (data size, no core files), forbids gaining
// privileges and loads a seccomp filter that refuses creating sockets, child
// processes and programs, and opening or changing files for writing. Reading files
// (fonts through the system's font folders) stays possible. Ends the process
// when the filter cannot be loaded: an unconfined worker never runs.
void confine_this_process();

}  // namespace duvo2::engine
