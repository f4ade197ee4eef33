// Walking on the walk map: the path search that plans a room character's
// waypoints, the walk step that turns the plan into one (possibly combined)
// cell step per logic step, and the stream procedure of walk sounds.
#pragma once

#include <cstdint>

#include "sys/audio.h"
#include "core/base.h"

namespace vm {

// ---- directions --------------------------------------------------------------------
// Directions 1..8 run clockwise from up: 1 (0,-1), 2 (1,-1), 3 (1,0), 4 (1,1),
// 5 (0,1), 6 (-1,1), 7 (-1,0), 8 (-1,-1); y grows downwards.

// A direction above 8 first loses 8, one below 1 gains 8; one still outside
// 1..8 leaves dx and dy untouched.
void dirtodelta(int direction, int& dx, int& dy);
// The direction of a unit step; any other pair gives def.
int deltatodir(int dx, int dy, int def);

// -1, 0 or 1: the direction of v along one axis.
constexpr int sign(int v) { return (v > 0) - (v < 0); }

// ---- path search -------------------------------------------------------------------
// Plans the walk of roomchars[character] from the cell (startx, starty) to
// target in rooms[room]: writes its steps, stepcount, walkto, lookto and
// lastwalkto, and leaves the grid it searched in g.pathgrid (the follow
// command tests it). Cells outside the grid count as blocked; a start
// outside the grid, a search that would need more waypoints than steps
// holds, and a waypoint that gains nothing or is no cell at all give up
// like a trapped follower does. An index outside its table changes nothing.
void findpath(int character, int startx, int starty, int room, TPoint target);

// What the searches have done since the program started (callers take
// differences), for benchmarks and for comparing implementations.
struct Rpathstats {
  std::int64_t searches = 0;
  std::int64_t gridbuilds = 0;   // static grids rebuilt from a walk map
  std::int64_t cellstested = 0;  // grid cells read by rays, adjustments and followers
  std::int64_t trailmoves = 0;   // steps taken by wall followers
  std::int64_t rays = 0;         // sliding and blocking rays cast
};
Rpathstats& pathstats();

// The static grids (border and walk map) are kept per room and rebuilt when
// a walk map differs from the one a grid was built from; forgetting them
// only costs time.
void forgetpathgrids();

// ---- walk step ---------------------------------------------------------------------
// The step (each axis -2..2 cells) that roomchars[character], standing on
// the cell (cellx, celly), takes next towards target (its walkto). Re-plans
// through findpath when the target changed, when the waypoints ran out and
// when the next cell is blocked; never reports a step into a blocked cell
// or another character's footprint. Two unit steps in a row, one diagonal
// and one straight along one of its axes, are reported as their sum. A
// character in no room of the game gets (0, 0) and no plan.
TPoint walkstep(int character, int cellx, int celly, TPoint target);

// ---- walk sounds -------------------------------------------------------------------
// The stream procedure of a character's walk sound, run on the mixer
// thread: the decoded sound, then walksound_padding bytes of silence, then
// the end of the stream. user is walksounduser(slot) of the roomchars slot
// whose walksound is the stream (nullptr: the slot is looked up by handle).
// Reads the character's walksound and walksound_decode and counts its
// walksound_padding down through std::atomic_ref; a stream that belongs to
// no character ends at once. The window thread sets these fields with
// std::atomic_ref too, or before the stream plays.
std::uint32_t walksoundproc(audio::handle stream, void* buffer, std::uint32_t length, void* user);
void* walksounduser(int slot);

}  // namespace vm
