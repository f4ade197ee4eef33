// The text helpers on their hot paths: expressions and placeholders as the
// interpreter evaluates them, and the linear name lookups on full tables.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "state/expressions.h"
#include "state/globals.h"
#include "state/lookups.h"

namespace vm {
namespace {

// A few hundred number variables, as a large game holds.
void fillvariables() {
  resetglobals();
  for (int i = 1; i <= 300; ++i) {
    g.gameints[i] = Rgameint{"var" + std::to_string(i), false, "", i, i + 0.5};
  }
}

void BM_evalexpression(benchmark::State& state) {
  fillvariables();
  for (auto _ : state) benchmark::DoNotOptimize(evalexpression("10-6/2*3"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_evalexpression);

void BM_evalexpressionplaceholders(benchmark::State& state) {
  fillvariables();
  for (auto _ : state) benchmark::DoNotOptimize(evalexpression("[var150]*2+[var290]"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_evalexpressionplaceholders);

void BM_substitutevars(benchmark::State& state) {
  fillvariables();
  const bool numeric = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(substitutevars("Gold: [var150] of [var290]", numeric));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_substitutevars)->Arg(0)->Arg(1);

void BM_roomindexlast(benchmark::State& state) {
  resetglobals();
  for (int i = 1; i <= 1000; ++i) g.rooms[i].name = "room" + std::to_string(i);
  for (auto _ : state) benchmark::DoNotOptimize(roomindex("room1000"));
}
BENCHMARK(BM_roomindexlast);

void BM_objectindexlast(benchmark::State& state) {
  resetglobals();
  for (int i = 1; i <= 3000; ++i) g.objects[i].name = "object" + std::to_string(i);
  for (auto _ : state) benchmark::DoNotOptimize(objectindex("object3000"));
}
BENCHMARK(BM_objectindexlast);

void BM_imagefilenamelast(benchmark::State& state) {
  resetglobals();
  for (int i = 1; i <= 15000; ++i) {
    g.imagepool.name[i] = "picture" + std::to_string(i);
    g.imagepool.endung[i] = "png";
  }
  for (auto _ : state) benchmark::DoNotOptimize(imagefilename("Picture15000"));
}
BENCHMARK(BM_imagefilenamelast);

// The search of the renderers' findimage over the keys of a full image table.
void BM_imagekeysearchlast(benchmark::State& state) {
  resetglobals();
  for (int i = 1; i <= 15100; ++i) {
    g.imagetable[i].id = i;
    g.imagetable[i].name = "obj_picture" + std::to_string(i);
  }
  const std::string key = "obj_picture15100";
  for (auto _ : state) {
    int found = -1;
    for (int slot = 1; slot <= 15100; ++slot) {
      if (g.imagetable[slot].name == key) {
        found = slot;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_imagekeysearchlast);

}  // namespace
}  // namespace vm

BENCHMARK_MAIN();
