// Path search on a room's walk map: a sliding ray towards the target and,
// where it crosses obstacles, wall followers from both sides whose joined
// path gives the next waypoint. Not a shortest-path search: every detail of
// the procedure shows in where characters walk.
//
// Sections: directions - the static grid cache - the search - findpath
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "core/convert.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "world/walking.h"

namespace vm {

// ---- directions ---------------------------------------------------------------------

namespace {

constexpr std::array<TPoint, 9> deltas = {TPoint{0, 0}, {0, -1}, {1, -1}, {1, 0},  {1, 1},
                                          {0, 1},       {-1, 1}, {-1, 0}, {-1, -1}};

// A direction one turn (up to 8) outside 1..8 back into it.
constexpr int wrapdir(int d) { return d < 1 ? d + 8 : d > 8 ? d - 8 : d; }
}  // namespace

void dirtodelta(int direction, int& dx, int& dy) {
  if (direction > 8) direction -= 8;
  if (direction < 1) direction += 8;
  if (direction < 1 || direction > 8) return;
  dx = deltas[static_cast<std::size_t>(direction)].x;
  dy = deltas[static_cast<std::size_t>(direction)].y;
}

int deltatodir(int dx, int dy, int def) {
  for (int d = 1; d <= 8; ++d) {
    if (deltas[static_cast<std::size_t>(d)].x == dx && deltas[static_cast<std::size_t>(d)].y == dy) return d;
  }
  return def;
}

Rpathstats& pathstats() {
  static Rpathstats stats;
  return stats;
}

// ---- the static grid cache ------------------------------------------------------------
// g.pathgrid covers x -2..197 and y -2..99, one column of 102 bytes per x.
// Its static part (the blocked border x 0 and 193, y 0 and 97, the walk map
// inside it, the free outer ring) is kept per room together with the walk
// map it came from; a search copies it and stamps the footprints over it, so
// footprints never outlast their search.

namespace {

constexpr int gridx0 = -2, gridy0 = -2;
constexpr int gridw = 200, gridh = 102;
constexpr int gridbytes = gridw * gridh;
constexpr int mapw = 192, maph = 96;
static_assert(sizeof(Rglobals::pathgrid) == gridbytes, "the path grid is one block of bytes");
static_assert(sizeof(Table<Rwalkcell, 1, maph>) == maph, "a walk-map column is one block of bytes");

constexpr int cacheslots = 8;  // rooms whose grid is kept; the least recently used goes

struct Rgridcache {
  int room = 0;  // rooms index; 0 = free
  std::uint64_t lastuse = 0;
  std::array<Byte, mapw * maph> walkmap{};  // the walk map's bytes, column by column
  std::array<Byte, gridbytes> grid{};
};

std::array<std::unique_ptr<Rgridcache>, cacheslots> gridcaches;
std::uint64_t gridclock = 0;

constexpr std::size_t gridat(int x, int y) {
  return static_cast<std::size_t>(x - gridx0) * gridh + static_cast<std::size_t>(y - gridy0);
}

const Byte* columnbytes(const Rwalkmap& walkmap, int x) { return reinterpret_cast<const Byte*>(&walkmap[x][1]); }

bool samewalkmap(const Rgridcache& cache, const Rwalkmap& walkmap) {
  for (int x = 1; x <= mapw; ++x) {
    if (std::memcmp(columnbytes(walkmap, x), &cache.walkmap[static_cast<std::size_t>(x - 1) * maph], maph) != 0)
      return false;
  }
  return true;
}

void buildgrid(Rgridcache& cache, const Rwalkmap& walkmap) {
  ++pathstats().gridbuilds;
  cache.grid.fill(0);
  for (int x = 0; x <= mapw + 1; ++x) cache.grid[gridat(x, 0)] = cache.grid[gridat(x, maph + 1)] = 1;
  for (int y = 0; y <= maph + 1; ++y) cache.grid[gridat(0, y)] = cache.grid[gridat(mapw + 1, y)] = 1;
  for (int x = 1; x <= mapw; ++x) {
    const auto& column = walkmap[x];
    std::memcpy(&cache.walkmap[static_cast<std::size_t>(x - 1) * maph], columnbytes(walkmap, x), maph);
    Byte* out = &cache.grid[gridat(x, 1)];
    for (int y = 1; y <= maph; ++y) out[y - 1] = column[y].blocked ? 1 : 0;
  }
}

// The static grid of rooms[room], built when no kept grid matches its walk map.
const Rgridcache& staticgrid(int room) {
  const Rwalkmap& walkmap = std::as_const(g.rooms)[room].walkmap;
  Rgridcache* slot = nullptr;
  for (auto& c : gridcaches) {
    if (c && c->room == room) slot = c.get();
  }
  if (!slot) {
    for (auto& c : gridcaches) {
      if (!c) c = std::make_unique<Rgridcache>();
      if (!slot || c->lastuse < slot->lastuse) slot = c.get();
      if (c->room == 0) break;
    }
    slot->room = room;
    buildgrid(*slot, walkmap);
  } else if (!samewalkmap(*slot, walkmap)) {
    buildgrid(*slot, walkmap);
  }
  slot->lastuse = ++gridclock;
  return *slot;
}

}  // namespace

void forgetpathgrids() {
  for (auto& c : gridcaches) c.reset();
}

// ---- the search -----------------------------------------------------------------------

namespace {

constexpr int maxexits = 500;
constexpr int maxtrail = 5000;               // trail cells per follower
constexpr int maxjoined = 1 + 2 * maxtrail;  // the first hit and two whole trails
constexpr int maxsteps = decltype(Rroomchar::steps)::high;
constexpr int notstarted = 999;  // turn counter before the first step

struct Rexit {
  TPoint cell;
  int dir = 0;
};

struct Rtrail {
  TPoint head;
  int dir = 0, firstdir = 0;
  int turn = notstarted;
  int t = 0;      // +2: the wall on the left (turns clockwise), -2: on the right
  int count = 0;  // trail cells in cells[1..count]
  TPoint* cells = nullptr;
};

// The diagonal ray of one quadrant from a start: every cell it passes, in
// order, up to where both its slides fail (at the latest at the grid's end),
// and the first of them at each distance from the start along each axis.
struct Rquadrant {
  int sx = 0, sy = 0;
  bool built = false;
  int count = 0;
  std::array<TPoint, gridw + gridh + 1> cells;
  std::array<int, gridw + 1> firstatx;  // count where the ray never gets that far
  std::array<int, gridh + 1> firstaty;
};

// The working data of a search, allocated once.
struct Rsearch {
  Byte* grid = nullptr;  // g.pathgrid
  std::int64_t tested = 0, moves = 0, rays = 0;

  std::array<Rexit, maxexits + 1> exits;  // 1-based
  int exitcount = 0;
  bool hashit = false;
  Rexit firsthit;
  // Trails 1 and 2 follow from the exit side, 3 and 4 from the first hit.
  std::array<Rtrail, 5> trails;
  std::array<std::array<TPoint, maxtrail + 1>, 5> trailcells;
  std::array<TPoint, maxjoined + 1> joined;  // 1-based
  int joinedcount = 0;
  // The diagonal rays of raystart, indexed (sx > 0) x 2 + (sy > 0).
  TPoint raystart{-100, -100};
  std::array<Rquadrant, 4> quadrants;

  bool blocked(int x, int y) {
    ++tested;
    const unsigned ux = static_cast<unsigned>(x - gridx0), uy = static_cast<unsigned>(y - gridy0);
    return ux >= gridw || uy >= gridh || grid[ux * gridh + uy] != 0;
  }
  bool blocked(TPoint p) { return blocked(p.x, p.y); }
};

std::unique_ptr<Rsearch> searchdata;

// The sliding ray from start to target: records the first hit and the exits
// (false when there are more than the exits hold).
bool castray(Rsearch& s, TPoint start, TPoint target) {
  ++s.rays;
  TPoint p = start;
  bool inside = false;
  for (;;) {
    int dx = sign(target.x - p.x), dy = sign(target.y - p.y);
    if (dx == 0 && dy == 0) return true;
    if (s.blocked(p.x + dx, p.y + dy)) {
      if (dy != 0 && !s.blocked(p.x, p.y + dy)) {
        dx = 0;
      } else if (dx != 0 && !s.blocked(p.x + dx, p.y)) {
        dy = 0;
      } else {
        if (!s.hashit) {
          s.hashit = true;
          s.firsthit = {p, wrapdir(deltatodir(dx, dy, 0) | 1)};
        }
        inside = true;
      }
    }
    p.x += dx;
    p.y += dy;
    if (inside && !s.blocked(p)) {
      if (s.exitcount == maxexits) return false;
      int d = deltatodir(dx, dy, 0) - 4;
      if (d < 1) d += 8;
      s.exits[static_cast<std::size_t>(++s.exitcount)] = {p, wrapdir(d | 1)};
      inside = false;
    }
  }
}

// The blocking ray: whether it gets from start to cell without both slides
// failing. Towards a cell off both axes of the start, the ray moves as the
// diagonal ray of that quadrant (its moves depend only on the signs of the
// remaining distance) until it reaches the cell's column or row; from there
// it goes straight, through free cells only. The four diagonal rays of a
// start are cast once and shared by all its blocking rays.
void castquadrant(Rsearch& s, Rquadrant& q) {
  q.count = 0;
  const TPoint start = s.raystart;
  TPoint p = start;
  int farx = 0, fary = 0;
  q.firstatx[0] = q.firstaty[0] = 0;
  q.cells[static_cast<std::size_t>(q.count++)] = p;
  for (;;) {
    int dx = q.sx, dy = q.sy;
    if (s.blocked(p.x + dx, p.y + dy)) {
      if (!s.blocked(p.x, p.y + dy)) {
        dx = 0;
      } else if (!s.blocked(p.x + dx, p.y)) {
        dy = 0;
      } else {
        break;
      }
    }
    p.x += dx;
    p.y += dy;
    if (dx != 0) q.firstatx[static_cast<std::size_t>(++farx)] = q.count;
    if (dy != 0) q.firstaty[static_cast<std::size_t>(++fary)] = q.count;
    q.cells[static_cast<std::size_t>(q.count++)] = p;
  }
  std::fill(q.firstatx.begin() + farx + 1, q.firstatx.end(), q.count);
  std::fill(q.firstaty.begin() + fary + 1, q.firstaty.end(), q.count);
  q.built = true;
}

bool reaches(Rsearch& s, TPoint start, TPoint cell) {
  ++s.rays;
  if (!(s.raystart == start)) {
    s.raystart = start;
    for (std::size_t i = 0; i < 4; ++i) {
      s.quadrants[i].sx = i >= 2 ? 1 : -1;
      s.quadrants[i].sy = i % 2 == 1 ? 1 : -1;
      s.quadrants[i].built = false;
    }
  }
  const int sx = sign(cell.x - start.x), sy = sign(cell.y - start.y);
  TPoint p = start;
  if (sx != 0 && sy != 0) {
    Rquadrant& q = s.quadrants[static_cast<std::size_t>((sx > 0 ? 2 : 0) + (sy > 0 ? 1 : 0))];
    if (!q.built) castquadrant(s, q);
    // The first cell of the diagonal ray in the cell's column or row (its
    // coordinates approach the cell's one step at a time, never past it).
    const int ax = std::abs(cell.x - start.x), ay = std::abs(cell.y - start.y);
    const int at = std::min(ax <= gridw ? q.firstatx[static_cast<std::size_t>(ax)] : q.count,
                            ay <= gridh ? q.firstaty[static_cast<std::size_t>(ay)] : q.count);
    if (at >= q.count) return false;
    p = q.cells[static_cast<std::size_t>(at)];
  }
  const int dx = sign(cell.x - p.x), dy = sign(cell.y - p.y);
  while (!(p == cell)) {
    p.x += dx;
    p.y += dy;
    if (s.blocked(p)) return false;
  }
  return true;
}

// An exit beside a diagonal corner moves one row, so the followers start
// along the wall rather than at its corner.
void adjustexit(Rsearch& s, TPoint& e) {
  const int x = e.x, y = e.y;
  if (s.blocked(x + 1, y + 1) && !s.blocked(x + 1, y) && !s.blocked(x, y + 1)) {
    e.y = y + 1;
  } else if (s.blocked(x + 1, y - 1) && !s.blocked(x + 1, y) && !s.blocked(x, y - 1)) {
    e.y = y - 1;
  } else if (s.blocked(x - 1, y - 1) && !s.blocked(x - 1, y) && !s.blocked(x, y - 1)) {
    e.y = y - 1;
  } else if (s.blocked(x - 1, y + 1) && !s.blocked(x - 1, y) && !s.blocked(x, y + 1)) {
    e.y = y + 1;
  }
}

void starttrail(Rsearch& s, int i, const Rexit& from, int t) {
  Rtrail& tr = s.trails[static_cast<std::size_t>(i)];
  tr.head = from.cell;
  tr.dir = from.dir;
  tr.firstdir = 0;
  tr.turn = notstarted;
  tr.t = t;
  tr.count = 0;
  tr.cells = s.trailcells[static_cast<std::size_t>(i)].data();
}

// One move of a follower; false when it is trapped or its trail is full.
bool movetrail(Rsearch& s, Rtrail& tr) {
  ++s.moves;
  // Worked on in locals and stored whole: the head is read back as one
  // eight-byte value, which two four-byte stores could not forward.
  const TPoint h = tr.head;
  int d = tr.dir, turn = tr.turn;
  for (int tries = 0; tries < 10; ++tries) {
    const TPoint a = deltas[static_cast<std::size_t>(d)];
    TPoint step;
    if (!s.blocked(h.x + a.x, h.y + a.y)) {
      step = a;
      d = wrapdir(d - tr.t);
      if (turn != notstarted) turn -= tr.t / 2;
    } else {
      const TPoint b = deltas[static_cast<std::size_t>(wrapdir(d + tr.t))];
      if (s.blocked(h.x + b.x, h.y + b.y)) {
        d = wrapdir(d + tr.t);
        if (turn != notstarted) turn += tr.t / 2;
        continue;
      }
      step = b;
    }
    const TPoint next{h.x + step.x, h.y + step.y};
    tr.head = next;
    tr.dir = d;
    tr.turn = turn == notstarted ? 0 : turn;
    if (++tr.count > maxtrail) return false;
    if (tr.count == 1) tr.firstdir = d;
    tr.cells[tr.count] = next;
    return true;
  }
  tr.dir = d;
  tr.turn = turn;
  return false;
}

// Trail 1 of a side went round an island: back on its first cell, facing as
// after its first step.
bool circled(const Rtrail& tr) { return tr.count > 1 && tr.head == tr.cells[1] && tr.dir == tr.firstdir; }

// The joined path of the first meeting pair, or false when no heads meet.
bool meet(Rsearch& s) {
  for (int e = 2; e >= 1; --e) {
    for (int h = 4; h >= 3; --h) {
      const Rtrail& et = s.trails[static_cast<std::size_t>(e)];
      const Rtrail& ht = s.trails[static_cast<std::size_t>(h)];
      if (!(et.head == ht.head)) continue;
      int n = 0;
      s.joined[static_cast<std::size_t>(++n)] = s.firsthit.cell;
      for (int i = 1; i <= ht.count; ++i) s.joined[static_cast<std::size_t>(++n)] = ht.cells[i];
      for (int i = et.count; i >= 1; --i) s.joined[static_cast<std::size_t>(++n)] = et.cells[i];
      s.joinedcount = n;
      return true;
    }
  }
  return false;
}

enum class Tfollow { met, giveup, giveupfacing };

// The four followers until two of them meet; an exit-side island makes
// them start again from the exit before.
Tfollow follow(Rsearch& s) {
  int exitinuse = s.exitcount;
  for (;;) {
    const Rexit& exit = s.exits[static_cast<std::size_t>(exitinuse)];
    starttrail(s, 1, exit, 2);
    starttrail(s, 2, exit, -2);
    starttrail(s, 3, s.firsthit, 2);
    starttrail(s, 4, s.firsthit, -2);
    bool restart = false;
    while (!restart) {
      Rtrail& e1 = s.trails[1];
      if (!movetrail(s, e1)) return Tfollow::giveup;
      if (circled(e1)) {
        if (e1.turn > 0 && exitinuse == s.exitcount) return Tfollow::giveup;
        if (--exitinuse < 1) return Tfollow::giveup;
        restart = true;
        continue;
      }
      if (!movetrail(s, s.trails[2])) return Tfollow::giveup;
      if (meet(s)) return Tfollow::met;
      Rtrail& h1 = s.trails[3];
      if (!movetrail(s, h1)) return Tfollow::giveup;
      if (circled(h1) && h1.turn > 0) return Tfollow::giveupfacing;
      if (!movetrail(s, s.trails[4])) return Tfollow::giveup;
      if (meet(s)) return Tfollow::met;
    }
  }
}

// The farthest cell of the joined path that a blocking ray from start
// reaches; (-1, -1) when none. Scanned from the end: the first cell reached
// is the last one.
TPoint waypoint(Rsearch& s, TPoint start) {
  for (int i = s.joinedcount; i >= 1; --i) {
    const TPoint c = s.joined[static_cast<std::size_t>(i)];
    if (reaches(s, start, c)) return c;
  }
  return {-1, -1};
}

bool ghost(const Rroomchar& rc) {
  return decltype(g.characters)::inrange(rc.sourcenum) && g.characters[rc.sourcenum].ghost;
}

void stamprow(Byte* grid, int x1, int x2, int y) {
  if (y < gridy0 || y >= gridy0 + gridh) return;
  x1 = std::max(x1, gridx0);
  x2 = std::min(x2, gridx0 + gridw - 1);
  for (int x = x1; x <= x2; ++x) grid[gridat(x, y)] = 1;
}

// Every other character standing in the room blocks cells around its own:
// three in its row, with the fine grid seven in its row and five in the
// rows above and below. Clipped to the grid.
void stampfootprints(Byte* grid, int character, const Rroom& room) {
  const double cs = room.doppelwalkmap ? g.finecell : g.coarsecell;
  g.cellsize = cs;
  for (int j = decltype(g.roomchars)::low; j <= decltype(g.roomchars)::high; ++j) {
    const Rroomchar& rc = std::as_const(g.roomchars)[j];
    if (j == character || rc.instance.empty() || rc.iswhere != room.name || ghost(rc)) continue;
    const int cx = positioncell(rc.position.x, cs), cy = positioncell(rc.position.y, cs);
    stamprow(grid, cx - 1, cx + 1, cy);
    if (room.doppelwalkmap) {
      stamprow(grid, cx - 3, cx + 3, cy);
      stamprow(grid, cx - 2, cx + 2, cy - 1);
      stamprow(grid, cx - 2, cx + 2, cy + 1);
    }
  }
}

}  // namespace

// ---- findpath -------------------------------------------------------------------------

void findpath(int character, int startx, int starty, int room, TPoint target) {
  if (!decltype(g.roomchars)::inrange(character) || !decltype(g.rooms)::inrange(room)) return;
  if (!searchdata) searchdata = std::make_unique<Rsearch>();
  Rsearch& s = *searchdata;
  Rroomchar& rc = g.roomchars[character];
  auto& steps = rc.steps;
  Rpathstats& stats = pathstats();
  ++stats.searches;

  s.grid = &g.pathgrid[gridx0][gridy0];
  std::memcpy(s.grid, staticgrid(room).grid.data(), gridbytes);
  stampfootprints(s.grid, character, std::as_const(g.rooms)[room]);
  s.tested = s.moves = s.rays = 0;
  s.raystart = {-100, -100};  // the grid changed: no diagonal ray holds

  TPoint at{startx, starty};
  auto giveup = [&](int lookto) {
    rc.lookto = lookto;
    rc.walkto = at;
    steps[1] = at;
    rc.stepcount = 1;
  };

  target.x = std::clamp(target.x, gridx0, gridx0 + gridw - 1);
  target.y = std::clamp(target.y, gridy0, gridy0 + gridh - 1);
  const bool targetblocked = s.blocked(target);
  const bool startingrid = at.x >= gridx0 && at.x < gridx0 + gridw && at.y >= gridy0 && at.y < gridy0 + gridh;
  if (startingrid) s.grid[gridat(at.x, at.y)] = 0;
  rc.stepcount = 1;
  steps[1] = target;

  // Waypoints lie inside the grid; only a start outside it has no cells to search.
  if (!startingrid) giveup(999);
  while (startingrid) {
    s.exitcount = 0;
    s.hashit = false;
    s.joinedcount = 0;
    if (!castray(s, at, target)) {
      giveup(999);
      break;
    }
    if (targetblocked) {
      rc.lookto = 999;
      rc.walkto = s.exitcount > 0 ? s.exits[static_cast<std::size_t>(s.exitcount)].cell
                  : s.hashit      ? s.firsthit.cell
                                  : at;
      steps[1] = rc.walkto;
      rc.stepcount = 1;
      break;
    }
    if (s.exitcount == 0) {
      std::reverse(steps.begin() + 1, steps.begin() + rc.stepcount);
      rc.lastwalkto = steps[1];
      break;
    }
    for (int i = 1; i <= s.exitcount; ++i) adjustexit(s, s.exits[static_cast<std::size_t>(i)].cell);
    const Tfollow f = follow(s);
    if (f != Tfollow::met) {
      giveup(f == Tfollow::giveupfacing ? rc.startdirection : 999);
      break;
    }
    const TPoint next = waypoint(s, at);
    // No cell reached, no progress, or no room left for it: the search
    // would never end or overrun the steps.
    if (next.x == -1 && next.y == -1) {
      giveup(999);
      break;
    }
    if (next == at || rc.stepcount >= maxsteps) {
      giveup(999);
      break;
    }
    steps[++rc.stepcount] = next;
    at = next;
  }
  stats.cellstested += s.tested;
  stats.trailmoves += s.moves;
  stats.rays += s.rays;
}

}  // namespace vm
