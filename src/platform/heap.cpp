// The heap settings over glibc's mallopt, and warming the heap ahead.
#include "platform/heap.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vm {

namespace {

constexpr std::size_t mmapthreshold = 32 * 1024 * 1024;
constexpr std::size_t warmblock = mmapthreshold / 2;
// Below the trim threshold, so that the freed blocks stay with the heap.
constexpr std::size_t mostwarmed = 48 * 1024 * 1024;

// Set by keepheapmemory: below the threshold a block comes from the heap
// and stays with it when freed, which warming relies on.
std::atomic<bool> heapkept{false};

struct Twarmer {
  std::mutex lock;
  std::thread worker;
  ~Twarmer() { join(); }
  void join() {
    const std::lock_guard hold(lock);
    if (worker.joinable()) worker.join();
  }
};

Twarmer& warmer() {
  static Twarmer w;
  return w;
}

}  // namespace

void keepheapmemory() {
  // Blocks below 32 MiB (the most glibc accepts, and more than a 2048 x 2048
  // render target's pixels) come from the heap rather than from a mapping of
  // their own that is unmapped when freed. Setting it also stops glibc from
  // moving the threshold itself.
  mallopt(M_MMAP_THRESHOLD, mmapthreshold);
  // Up to 64 MiB of free memory at the top of a heap stay with the process
  // instead of being trimmed away after the frees of each scene.
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  heapkept = true;
}

bool heapwarmingworks() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Their allocators hold freed blocks back: nothing would be reused.
  return false;
#else
  return true;
#endif
}

void warmheap(std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)bytes;
#else
  if (!heapkept) return;
  // What the heap holds free already serves first (counted over all the
  // heaps, so rather too much than too little: the error is a smaller gain).
  const std::size_t held = mallinfo2().fordblks;
  if (bytes <= held) return;
  bytes = std::min(bytes - held, mostwarmed);
  Twarmer& w = warmer();
  w.join();
  // Taken here, so from the calling thread's heap; freed on the worker,
  // each block goes back to that same heap (glibc frees a block into its
  // own). Blocks well below the mapping threshold.
  std::vector<std::pair<unsigned char*, std::size_t>> blocks;
  blocks.reserve(bytes / warmblock + 1);
  for (std::size_t left = bytes; left > 0;) {
    const std::size_t size = std::min(left, warmblock);
    auto* block = static_cast<unsigned char*>(std::malloc(size));
    if (!block) break;
    blocks.emplace_back(block, size);
    left -= size;
  }
  const std::lock_guard hold(w.lock);
  try {
    w.worker = std::thread([blocks] {
      const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
      for (const auto& [block, size] : blocks) {
        // A write, not a read (a read maps the shared zero page, and the
        // write after it faults all the same), and not MADV_POPULATE_WRITE,
        // after which each page's first write was still measured slow.
        for (std::size_t at = 0; at < size; at += page) static_cast<volatile unsigned char*>(block)[at] = 0;
        std::free(block);
      }
    });
  } catch (...) {  // no thread: nothing is warmed
    for (const auto& b : blocks) std::free(b.first);
  }
#endif
}

void finishwarmingheap() { warmer().join(); }

}  // namespace vm
