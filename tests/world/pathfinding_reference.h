// A slow, literal second implementation of the path search, written straight
// from the procedure's steps without any speed-up (grid built per call, trails
// in growing vectors, waypoints found by a forward scan): the yardstick the
// engine's search is compared with, cell for cell.
#pragma once

#include <cstdint>

#include "state/base.h"

namespace vm::reference {

// Same contract as vm::findpath; keeps its grid to itself (g.pathgrid is
// left alone).
void findpath(int character, int startx, int starty, int room, TPoint target);

// Cells tested, follower moves and rays of the searches so far.
struct Rcounts {
  std::int64_t cellstested = 0, trailmoves = 0, rays = 0;
};
Rcounts& counts();

}  // namespace vm::reference
