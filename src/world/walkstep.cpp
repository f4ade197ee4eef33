// The walk step: the cell step a walking character takes next, with its plan
// kept up to date and steps into walls and other characters' footprints
// bent to a free axis or refused.
#include <algorithm>
#include <array>

#include "state/helper.h"
#include "state/mainvars.h"
#include "world/walking.h"

namespace vm {

namespace {

constexpr int sign(int v) { return (v > 0) - (v < 0); }

// Cells outside the walk map count as walls, like the border of the path grid.
bool wall(const Rroom& room, int x, int y) {
  if (!decltype(room.walkmap)::inrange(x) || y < 1 || y > 96) return true;
  return room.walkmap[x][y].blocked;
}

// The cells of the other characters standing in the room, and the footprint
// they occupy: three cells in their row, with the fine grid five in their
// row and three in the rows above and below (one less on each side than the
// path search blocks around them).
struct Rfootprints {
  std::array<TPoint, 127> cells;
  int count = 0;
  bool fine = false;

  bool occupied(int x, int y) const {
    for (int i = 0; i < count; ++i) {
      const int ax = std::abs(x - cells[static_cast<std::size_t>(i)].x);
      const int ay = std::abs(y - cells[static_cast<std::size_t>(i)].y);
      if (ay == 0 && ax <= (fine ? 2 : 1)) return true;
      if (fine && ay == 1 && ax <= 1) return true;
    }
    return false;
  }
};

void gatherfootprints(Rfootprints& f, int character, const Rroom& room) {
  const double cs = room.doppelwalkmap ? g.finecell : g.coarsecell;
  f.fine = room.doppelwalkmap;
  f.count = 0;
  for (int j = 1; j <= 127; ++j) {
    const Rroomchar& rc = std::as_const(g.roomchars)[j];
    if (j == character || rc.instance.empty() || rc.iswhere != room.name) continue;
    if (decltype(g.characters)::inrange(rc.sourcenum) && g.characters[rc.sourcenum].ghost) continue;
    f.cells[static_cast<std::size_t>(f.count++)] = {positioncell(rc.position.x, cs), positioncell(rc.position.y, cs)};
  }
}

bool free(const Rroom& room, const Rfootprints& f, int x, int y) { return !wall(room, x, y) && !f.occupied(x, y); }

bool diagonal(TPoint a) { return a.x != 0 && a.y != 0; }
bool straight(TPoint a) { return (a.x != 0) != (a.y != 0); }

// Two unit steps as one: a diagonal and a straight step along one of its
// axes give their sum (the cells in between were both tested); otherwise
// an axis gives 2 only when both steps move along it and exactly one of
// them also moves along the other axis, and 1 or 0 as the first step does.
TPoint combine(TPoint d, TPoint e) {
  auto alongaxis = [](TPoint diag, TPoint str) { return str.x != 0 ? str.x == diag.x : str.y == diag.y; };
  if ((diagonal(d) && straight(e) && alongaxis(d, e)) || (diagonal(e) && straight(d) && alongaxis(e, d)))
    return {d.x + e.x, d.y + e.y};
  TPoint r = d;
  if (d.x != 0 && d.x == e.x && ((d.y != 0) != (e.y != 0))) r.x = 2 * d.x;
  if (d.y != 0 && d.y == e.y && ((d.x != 0) != (e.x != 0))) r.y = 2 * d.y;
  return r;
}

}  // namespace

TPoint walkstep(int character, int cellx, int celly, TPoint target) {
  if (!decltype(g.roomchars)::inrange(character)) return {0, 0};
  Rroomchar& rc = g.roomchars[character];
  const TPoint cell{cellx, celly};
  if (cell == target) return {0, 0};
  const int room = roomindex(rc.iswhere);
  if (room < 1 || room > g.roomcount) return {0, 0};
  if (!(rc.lastwalkto == rc.walkto)) findpath(character, cellx, celly, room, target);
  // A count the steps cannot hold (a damaged save) is a plan to make afresh.
  if (rc.stepcount < 0 || rc.stepcount > decltype(rc.steps)::high) rc.stepcount = 0;
  if (rc.stepcount > 0 && rc.steps[rc.stepcount] == cell) --rc.stepcount;
  if (!(rc.walkto == cell) && rc.stepcount == 0) findpath(character, cellx, celly, room, target);
  if (rc.stepcount < 1) return {0, 0};

  const Rroom& r = std::as_const(g.rooms)[room];
  Rfootprints f;
  gatherfootprints(f, character, r);
  const TPoint w = rc.steps[rc.stepcount];

  TPoint d{sign(w.x - cellx), sign(w.y - celly)};
  if ((d.x != 0 || d.y != 0) && !free(r, f, cellx + d.x, celly + d.y)) {
    if (d.y != 0 && free(r, f, cellx, celly + d.y)) {
      d.x = 0;
    } else if (d.x == 0 || !free(r, f, cellx + d.x, celly)) {
      findpath(character, cellx, celly, room, target);
      return {0, 0};
    } else {
      d.y = 0;
    }
  }

  // One cell ahead, without planning: a blocked second step only bends or stops.
  const TPoint q{cellx + d.x, celly + d.y};
  TPoint e{sign(w.x - q.x), sign(w.y - q.y)};
  if ((e.x != 0 || e.y != 0) && !free(r, f, q.x + e.x, q.y + e.y)) {
    if (e.y != 0 && free(r, f, q.x, q.y + e.y)) {
      e.x = 0;
    } else if (e.x != 0 && free(r, f, q.x + e.x, q.y)) {
      e.y = 0;
    } else {
      e = {0, 0};
    }
  }
  return combine(d, e);
}

}  // namespace vm
