// The heap settings over glibc's mallopt.
#include "platform/heap.h"

#include <malloc.h>

namespace vm {

void keepheapmemory() {
  // Blocks below 32 MiB (the most glibc accepts, and more than a 2048 x 2048
  // render target's pixels) come from the heap rather than from a mapping of
  // their own that is unmapped when freed. Setting it also stops glibc from
  // moving the threshold itself.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  // Up to 64 MiB of free memory at the top of a heap stay with the process
  // instead of being trimmed away after the frees of each scene.
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace vm
