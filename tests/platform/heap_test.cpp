// Warming the heap ahead: the calling thread's next allocations find their
// pages in place.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vm {
namespace {

// The page faults this thread takes to allocate and write 8 MiB in blocks
// of the sizes a loader's strings and tables have, with the heap warmed by
// the given amount beforehand. Run in a child, so each count starts from a
// heap of the same size and the heap settings stay there.
long faultsafterwarming(std::size_t warm) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    keepheapmemory();
    warmheap(warm);
    finishwarmingheap();
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    std::vector<char*> blocks;
    blocks.reserve(4096);
    for (std::size_t total = 0, size = 96; total < (std::size_t{8} << 20); total += size, size = size * 7 % 6000 + 32) {
      auto* b = static_cast<char*>(std::malloc(size));
      for (std::size_t i = 0; i < size; i += 256) b[i] = 1;
      blocks.push_back(b);
    }
    getrusage(RUSAGE_THREAD, &after);
    const long faults = after.ru_minflt - before.ru_minflt;
    (void)!::write(pipefd[1], &faults, sizeof faults);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  long faults = -1;
  if (::read(pipefd[0], &faults, sizeof faults) != sizeof faults) faults = -1;
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return faults;
}

TEST(HeapTest, WarmedHeapSparesTheCallingThreadItsPageFaults) {
  // Asked of the engine's build: a sanitizer build links these tests'
  // objects from the release build.
  if (!heapwarmingworks()) GTEST_SKIP() << "the sanitizer's allocator does not reuse what is freed";
  const long cold = faultsafterwarming(0);
  const long warm = faultsafterwarming(std::size_t{16} << 20);
  ASSERT_GE(cold, 1000) << "8 MiB of fresh heap should fault in most of its 2048 pages";
  EXPECT_LT(warm, cold / 8);
}

}  // namespace
}  // namespace vm
