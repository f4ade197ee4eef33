// How the C library's heap treats freed memory, set once at program
// start-up (the runner's and the window program's main, and benchmarks that
// stand for them) before anything allocates much.
#pragma once

namespace vm {

// The heap keeps what is freed instead of handing it back to the system.
// Every scene the software rasterizer allocates and frees the same large
// blocks; handed back each time, they come back as fresh pages, each paid
// for with a page fault when it is first touched again.
void keepheapmemory();

}  // namespace vm
