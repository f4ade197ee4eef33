// How the C library's heap treats freed memory, set once at program
// start-up (the runner's and the window program's main, and benchmarks that
// stand for them) before anything allocates much.
#pragma once

#include <cstddef>

namespace vm {

// The heap keeps what is freed instead of handing it back to the system.
// Every scene the software rasterizer allocates and frees the same large
// blocks; handed back each time, they come back as fresh pages, each paid
// for with a page fault when it is first touched again.
void keepheapmemory();

// Makes the calling thread's heap hold about bytes free with their pages in
// place, so that its next allocations of that much take no page fault each:
// what is missing (up to 48 MiB) is taken from that heap at once and, on a
// thread of its own, written page by page and freed again. Content and
// results are the same either way; where the heap settings above are not in
// force (or another allocator stands in) it does nothing. The thread of a
// former call is waited for first; finishwarmingheap waits for it alone.
void warmheap(std::size_t bytes);
void finishwarmingheap();
// False in a build whose allocator holds freed blocks back (the
// sanitizers'), where warming does nothing.
bool heapwarmingworks();

}  // namespace vm
