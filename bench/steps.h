// Logic steps for the benchmarks, each 20 ms of clock time after the last,
// as the frame timer runs them: on a clock that stands still the step's
// burst guard would drop all but three steps of a loop, and a benchmark
// would time steps that do nothing.
#pragma once

#include "core/clock.h"
#include "world/world.h"

namespace vm {

inline void benchstep() {
  static Tsimulatedclock clock;
  setengineclock(&clock);
  clock.advance(20);
  gamestep();
}

}  // namespace vm
