// Storage for the tables of records: carved from large blocks aligned to
// huge pages, so that building the first state faults in a few pages where
// the kernel allows instead of some thousand small ones.
#include "state/trackedtable.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace vm {

void* tablestorage(std::size_t bytes) {
  constexpr std::size_t hugepage = std::size_t{2} << 20;
  constexpr std::size_t blocksize = 4 * hugepage;
  constexpr std::size_t align = 64;
  static std::mutex lock;
  // Blocks live as long as the process; the list keeps them reachable.
  static std::vector<void*> blocks;
  static unsigned char* next = nullptr;
  static std::size_t left = 0;

  const std::lock_guard hold(lock);
  bytes = (bytes + align - 1) / align * align;
  if (bytes > left) {
    const std::size_t size = std::max(blocksize, (bytes + hugepage - 1) / hugepage * hugepage);
    void* block = std::aligned_alloc(hugepage, size);
    if (!block) throw std::bad_alloc();
    madvise(block, size, MADV_HUGEPAGE);  // advice only: failure changes nothing
    blocks.push_back(block);
    next = static_cast<unsigned char*>(block);
    left = size;
  }
  void* p = next;
  next += bytes;
  left -= bytes;
  return p;
}

}  // namespace vm
