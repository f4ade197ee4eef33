// Path search on a fine 192 x 96 walk map: time per findpath call (mean,
// p99, max) and what it did (cells tested, follower moves, rays), beside the
// literal implementation of the tests in the same run ("speedup" is its mean
// time over ours); and a crowded room where all 127 characters re-plan in
// one step.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "state/globals.h"
#include "state/lookups.h"
#include "world/pathfinding_reference.h"
#include "world/walking.h"
#include "world/walkmapfixture.h"

namespace vm {
namespace {

using namespace walkfixture;
using Tsearchfn = void (*)(int, int, int, int, TPoint);

struct Rcase {
  TPoint start, target;
};

void fillrect(int x1, int y1, int x2, int y2) {
  for (int x = x1; x <= x2; ++x) {
    for (int y = y1; y <= y2; ++y) setcell(x, y, true);
  }
}

Rcase openfloor() {
  freshstate(true);
  draw({}, false);
  return {{10, 48}, {180, 40}};
}

Rcase fewobstacles() {
  freshstate(true);
  draw({}, false);
  fillrect(40, 30, 55, 60);
  fillrect(80, 10, 90, 50);
  fillrect(100, 40, 130, 48);
  fillrect(150, 20, 160, 80);
  fillrect(60, 70, 75, 90);
  return {{10, 45}, {185, 44}};
}

// Two interleaved combs: 20 walls eight columns apart, hanging from the top
// and standing on the bottom in turn, so the only way snakes past every
// wall; the followers trace the walls for thousands of moves before they
// meet.
Rcase comb() {
  freshstate(true);
  draw({}, false);
  for (int k = 0; k < 20; ++k) {
    const int x = 10 + 9 * k;
    if (k % 2 == 0) {
      fillrect(x, 1, x, 88);
    } else {
      fillrect(x, 9, x, 96);
    }
  }
  return {{4, 48}, {188, 48}};
}

// Beyond the right border: clamped into the free outer ring, where the
// followers outside the border never meet the ones inside.
Rcase beyondborder() {
  freshstate(true);
  draw({}, false);
  fillrect(120, 30, 130, 60);
  return {{96, 48}, {260, 48}};
}

// 126 other characters standing in a 14 x 9 grid, footprints of the fine
// grid; the walk runs along a row of them.
Rcase crowded() {
  freshstate(true);
  draw({}, false);
  for (int i = 0; i < 126; ++i) addcharacter(2, {12 + (i % 14) * 13, 8 + (i / 14) * 10});
  return {{4, 48}, {188, 48}};
}

struct Rtimes {
  std::vector<double> us;
  void report(benchmark::State& state, const std::string& prefix) {
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double t : us) sum += t;
    state.counters[prefix + "mean_us"] = us.empty() ? 0 : sum / static_cast<double>(us.size());
    state.counters[prefix + "p99_us"] = us.empty() ? 0 : us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters[prefix + "max_us"] = us.empty() ? 0 : us.back();
  }
  double mean() const {
    double sum = 0;
    for (double t : us) sum += t;
    return us.empty() ? 0 : sum / static_cast<double>(us.size());
  }
};

// CPU time of the calling thread, in microseconds: the figures hold on a
// machine that other work shares.
double cpuus() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e6 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_nsec);
}

// What reading the clock twice costs (a system call in a virtual machine):
// the median of empty intervals, taken off every measured one.
double clockcost() {
  static const double cost = [] {
    std::vector<double> d;
    for (int i = 0; i < 2001; ++i) {
      const double t0 = cpuus();
      d.push_back(cpuus() - t0);
    }
    std::nth_element(d.begin(), d.begin() + 1000, d.end());
    return d[1000];
  }();
  return cost;
}

double elapsed(double t0) { return std::max(0.0, cpuus() - t0 - clockcost()); }

double timed(Tsearchfn search, const Rcase& c) {
  const double t0 = cpuus();
  search(walker, c.start.x, c.start.y, 1, c.target);
  return elapsed(t0);
}

void findpathcase(benchmark::State& state, Rcase (*setup)()) {
  const Rcase c = setup();
  findpath(walker, c.start.x, c.start.y, 1, c.target);  // the working data and the room's grid, once
  Rtimes ours;
  const Rpathstats before = pathstats();
  for (auto _ : state) ours.us.push_back(timed(&findpath, c));
  const Rpathstats& after = pathstats();
  const auto calls = static_cast<double>(after.searches - before.searches);
  state.counters["cells"] = static_cast<double>(after.cellstested - before.cellstested) / calls;
  state.counters["moves"] = static_cast<double>(after.trailmoves - before.trailmoves) / calls;
  state.counters["rays"] = static_cast<double>(after.rays - before.rays) / calls;
  state.counters["steps"] = g.roomchars[walker].stepcount;
  ours.report(state, "");

  // The literal search on the same room, for a fixed number of calls.
  Rtimes literal;
  const reference::Rcounts rbefore = reference::counts();
  constexpr int referencecalls = 20;
  for (int i = 0; i < referencecalls; ++i) literal.us.push_back(timed(&reference::findpath, c));
  state.counters["ref_mean_us"] = literal.mean();
  state.counters["ref_cells"] =
      static_cast<double>(reference::counts().cellstested - rbefore.cellstested) / referencecalls;
  state.counters["speedup"] = literal.mean() / ours.mean();
  state.counters["clock_us"] = clockcost();
}

BENCHMARK_CAPTURE(findpathcase, openfloor, &openfloor);
BENCHMARK_CAPTURE(findpathcase, fewobstacles, &fewobstacles);
BENCHMARK_CAPTURE(findpathcase, comb, &comb);
BENCHMARK_CAPTURE(findpathcase, beyondborder, &beyondborder);
BENCHMARK_CAPTURE(findpathcase, crowded, &crowded);

// Every character of the crowded room re-plans in the same step, each
// towards a cell across the room: the time of the whole step.
void replaneveryone(benchmark::State& state, Tsearchfn search) {
  crowded();
  std::vector<TPoint> starts, targets;
  for (int j = 1; j <= 127; ++j) {
    const Rroomchar& rc = g.roomchars[j];
    const TPoint cell{positioncell(rc.position.x, fine), positioncell(rc.position.y, fine)};
    starts.push_back(cell);
    targets.push_back({193 - cell.x, 97 - cell.y});
  }
  findpath(walker, starts[0].x, starts[0].y, 1, targets[0]);
  Rtimes steps;
  for (auto _ : state) {
    const double t0 = cpuus();
    for (int j = 1; j <= 127; ++j) search(j, starts[j - 1].x, starts[j - 1].y, 1, targets[j - 1]);
    steps.us.push_back(elapsed(t0));
  }
  steps.report(state, "step_");
}

BENCHMARK_CAPTURE(replaneveryone, ours, &findpath);
BENCHMARK_CAPTURE(replaneveryone, literal, &reference::findpath)->Iterations(10);

}  // namespace
}  // namespace vm

BENCHMARK_MAIN();
