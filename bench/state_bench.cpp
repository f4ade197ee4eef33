// The game state: resident memory of a fresh state and of a state whose every
// table is in use, and the time to build and to reset one.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "state/globals.h"

namespace vm {
namespace {

double residentmb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Every table holds as many entries as it can, with what a typical large game
// gives each: names everywhere, a coarse walk map and 20 objects a room, two
// animated states per object definition, four per character, one per item.
void fillgame(Rglobals& s) {
  for (int r = 1; r <= 1000; ++r) {
    Rroom& room = s.rooms[r];
    room.name = "room" + std::to_string(r);
    room.mainimage = room.name + "_bg";
    for (int x = 1; x <= 96; ++x) {
      for (int y = 1; y <= 48; ++y) room.walkmap[x][y].blocked = static_cast<Byte>((x + y) % 2);
    }
    for (int o = 1; o <= 20; ++o) room.objekt[o].instance = "object" + std::to_string(o);
    room.maxobj = 20;
  }
  for (int o = 1; o <= 3000; ++o) {
    s.objects[o].name = "definition" + std::to_string(o);
    for (int f = 1; f <= 60; ++f) s.objects[o].frame[f].image1 = "frame" + std::to_string(f);
  }
  for (int c = 1; c <= 300; ++c) {
    s.characters[c].name = "character" + std::to_string(c);
    for (int f = 1; f <= 120; ++f) s.characters[c].frame[f].image1 = "frame" + std::to_string(f);
    s.roomchars[c].instance = s.characters[c].name;
  }
  for (int i = 1; i <= 1000; ++i) {
    s.items[i].name = "item" + std::to_string(i);
    for (int f = 1; f <= 50; f += 2) s.items[i].frame[f] = "frame" + std::to_string(f);
  }
  for (int i = 1; i <= 5000; ++i) {
    s.scripts[i].name = "script" + std::to_string(i);
    for (int level = 1; level <= 9; ++level) {
      for (int row = 1; row <= 9; ++row) s.textmode.rows[i][level][row] = -1;
    }
  }
  for (int i = 1; i <= 15000; ++i) s.imagepool.name[i] = "picture" + std::to_string(i);
}

// A state in fresh memory aligned to huge pages, with the kernel advised to
// back it by them; its tables of records take storage as g's do.
constexpr std::size_t hugepage = 2 * 1024 * 1024;
constexpr std::size_t statesize = (sizeof(Rglobals) + hugepage - 1) / hugepage * hugepage;
struct Tunmap {
  void operator()(Rglobals* p) const {
    p->~Rglobals();
    munmap(p, statesize);
  }
};
std::unique_ptr<Rglobals, Tunmap> hugepagestate() {
  // Map one huge page more than needed and trim to an aligned region.
  void* map = mmap(nullptr, statesize + hugepage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) std::abort();
  auto* base = static_cast<unsigned char*>(map);
  const std::size_t skip = (hugepage - reinterpret_cast<std::uintptr_t>(base) % hugepage) % hugepage;
  if (skip != 0) munmap(base, skip);
  if (hugepage - skip != 0) munmap(base + skip + statesize, hugepage - skip);
  base += skip;
  madvise(base, statesize, MADV_HUGEPAGE);
  return std::unique_ptr<Rglobals, Tunmap>(::new (static_cast<void*>(base)) Rglobals());
}

// Memory: the process with its one state, one more fresh state, and a state
// filled like a large game. Built on the heap in a fresh mapping, so the
// difference in resident memory is what the state touches. The first build
// into fresh memory is compared with only touching as much fresh memory: on
// a virtual machine the page faults can cost more than the build itself.
void BM_statememory(benchmark::State& state) {
  double processmb = 0, freshmb = 0, filledmb = 0, firstbuildms = 0, touchms = 0;
  for (auto _ : state) {
    {
      const auto start = std::chrono::steady_clock::now();
      std::unique_ptr<char[]> raw(new char[sizeof(Rglobals)]);
      std::memset(raw.get(), 1, sizeof(Rglobals));
      benchmark::DoNotOptimize(raw.get());
      touchms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    processmb = residentmb();
    const double before = residentmb();
    const auto start = std::chrono::steady_clock::now();
    auto fresh = hugepagestate();
    firstbuildms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    freshmb = residentmb() - before;
    benchmark::DoNotOptimize(fresh.get());
    fillgame(*fresh);
    filledmb = residentmb() - before;
  }
  state.counters["process_mb"] = processmb;
  state.counters["fresh_state_mb"] = freshmb;
  state.counters["filled_state_mb"] = filledmb;
  state.counters["first_build_ms"] = firstbuildms;
  state.counters["first_touch_same_size_ms"] = touchms;
  state.counters["sizeof_mb"] = static_cast<double>(sizeof(Rglobals)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_statememory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Building a fresh state (the allocation reused from the previous round).
void BM_buildstate(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto fresh = std::make_unique<Rglobals>();
    benchmark::DoNotOptimize(fresh.get());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_buildstate)->UseManualTime()->Unit(benchmark::kMillisecond);

// Resetting g, as every test does: destroy and rebuild in place, after a
// touch of one entry (the tables rebuild only what was touched).
void BM_resetstate(benchmark::State& state) {
  for (auto _ : state) {
    g.rooms[1].name = "hall";
    resetglobals();
    benchmark::DoNotOptimize(&g);
  }
}
BENCHMARK(BM_resetstate)->Unit(benchmark::kMicrosecond);

// Resetting after a game filled every table: the release of its storage too.
void BM_resetfilledstate(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fillgame(g);
    state.ResumeTiming();
    resetglobals();
  }
}
BENCHMARK(BM_resetfilledstate)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vm

BENCHMARK_MAIN();
