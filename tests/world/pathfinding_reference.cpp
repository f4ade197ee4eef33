// The path search as its steps read, one after the other; see the header.
#include "world/pathfinding_reference.h"

#include <algorithm>
#include <vector>

#include "state/globals.h"

namespace vm::reference {

// Plans a walk as a short list of waypoints on a grid built afresh for each call. A sliding ray
// runs from the current start to the target. If it enters no obstacle, the plan is finished.
// Otherwise wall followers set out from the first hit and from an exit, and where two of them meet
// their trails join into a way round. The last cell of it that a blocking ray reaches becomes the
// next waypoint and the new start. The result goes into g.roomchars, while the work counters add
// up over all calls.
Rcounts& counts() {
  static Rcounts c;
  return c;
}

namespace {

int sgn(int v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The table of directions 1..8, clockwise from up.
const int tabledx[9] = {0, 0, 1, 1, 1, 0, -1, -1, -1};
const int tabledy[9] = {0, -1, -1, 0, 1, 1, 1, 0, -1};

int wrap(int d) {
  while (d > 8) d -= 8;
  while (d < 1) d += 8;
  return d;
}

int dirof(int dx, int dy) {
  for (int d = 1; d <= 8; ++d) {
    if (tabledx[d] == dx && tabledy[d] == dy) return d;
  }
  return 0;
}

// The grid x -2..197, y -2..99; anything outside counts as blocked.
// (One block, column after column: the tests run thousands of searches.)
struct Grid {
  std::vector<int> cell = std::vector<int>(200 * 102, 0);
  // The offset of 2 brings the lowest coordinate to 0: (-2, -2) is index 0 and (197, 99) is 199 *
  // 102 + 101 = 20399, the last one.
  static std::size_t at(int x, int y) { return static_cast<std::size_t>((x + 2) * 102 + y + 2); }
  bool inside(int x, int y) const { return x >= -2 && x <= 197 && y >= -2 && y <= 99; }
  bool blocked(int x, int y) const {
    ++counts().cellstested;
    return !inside(x, y) || cell[at(x, y)] != 0;
  }
  void set(int x, int y, int v) {
    if (inside(x, y)) cell[at(x, y)] = v;
  }
};

struct Trail {
  TPoint head;
  std::vector<TPoint> cells;  // cells[0] is trail cell 1
  // direction points at the wall being followed. turn counts net quarter turns, with 999 until the
  // first step. t is the turning sense, 2 or -2, so adding it to a direction turns by 90 degrees.
  int direction = 0, firstdirection = 0, turn = 999, t = 0;
};

struct Exit {
  TPoint cell;
  int direction = 0;
};

int positioncell(double pos, double cellsize) {
  const double v = pos / cellsize;
  if (v != v) return 1;
  // Cuts toward zero, so quotients of -0.5 and 0.5 both give cell 1, and -1.5 gives cell 0.
  const double c = std::max(-1e8, std::min(1e8, v < 0 ? -static_cast<double>(static_cast<long long>(-v))
                                                      : static_cast<double>(static_cast<long long>(v))));
  return static_cast<int>(c) + 1;
}

// Step 1: border, walk map, footprints of the other characters.
void buildgrid(Grid& grid, int character, const Rroom& room) {
  for (int x = 0; x <= 193; ++x) {
    grid.set(x, 0, 1);
    grid.set(x, 97, 1);
  }
  for (int y = 0; y <= 97; ++y) {
    grid.set(0, y, 1);
    grid.set(193, y, 1);
  }
  // Only the inside comes from the walk map; the ring beyond the border stays free. Footprints
  // must follow this loop, or it would overwrite them.
  for (int x = 1; x <= 192; ++x) {
    for (int y = 1; y <= 96; ++y) grid.set(x, y, room.walkmap[x][y].blocked ? 1 : 0);
  }
  for (int j = 1; j <= 300; ++j) {
    const Rroomchar& other = std::as_const(g.roomchars)[j];
    if (other.instance.empty()) continue;
    if (other.sourcenum >= 1 && other.sourcenum <= 300 && g.characters[other.sourcenum].ghost) continue;
    if (other.iswhere != room.name) continue;
    if (j == character) continue;
    const double size = room.doppelwalkmap ? g.finecell : g.coarsecell;
    const int cx = positioncell(other.position.x, size), cy = positioncell(other.position.y, size);
    for (int x = cx - 1; x <= cx + 1; ++x) grid.set(x, cy, 1);
    if (room.doppelwalkmap) {
      for (int x = cx - 3; x <= cx + 3; ++x) grid.set(x, cy, 1);
      for (int x = cx - 2; x <= cx + 2; ++x) {
        grid.set(x, cy - 1, 1);
        grid.set(x, cy + 1, 1);
      }
    }
  }
}

// One move of a ray from p towards (dx, dy): slides vertically, else
// horizontally, where the cell ahead is blocked; false when both slides
// fail (the ray enters the obstacle or, for a blocking ray, stops).
bool slide(const Grid& grid, TPoint p, int& dx, int& dy) {
  if (!grid.blocked(p.x + dx, p.y + dy)) return true;
  // Without dy != 0 a level ray would test its own free cell, "slide" by (0, 0) and never end. As
  // it is, each move brings the ray nearer to its goal on at least one axis.
  if (!grid.blocked(p.x, p.y + dy) && dy != 0) {
    dx = 0;
    return true;
  }
  if (!grid.blocked(p.x + dx, p.y) && dx != 0) {
    dy = 0;
    return true;
  }
  return false;
}

}  // namespace

void findpath(int character, int startx, int starty, int room, TPoint target) {
  if (character < 1 || character > 300 || room < 1 || room > 1000) return;
  Rroomchar& rc = g.roomchars[character];
  const Rroom& r = std::as_const(g.rooms)[room];
  Grid grid;
  buildgrid(grid, character, r);

  // Step 2.
  target.x = std::max(-2, std::min(197, target.x));
  target.y = std::max(-2, std::min(99, target.y));
  // Read before the start cell is freed, so a target on a blocked start still counts as blocked.
  const bool targetblocked = grid.blocked(target.x, target.y);
  grid.set(startx, starty, 0);
  rc.stepcount = 1;
  rc.steps[1] = target;

  TPoint start{startx, starty};
  // start is captured by reference: after some waypoints this sends the character to the last one
  // found, not to where the search began.
  auto giveup = [&](int lookto) {
    rc.lookto = lookto;
    rc.walkto = start;
    rc.steps[1] = start;
    rc.stepcount = 1;
  };
  // Must precede the first ray, whose subtraction could overflow for a start at the limits of int.
  if (!grid.inside(startx, starty)) {
    giveup(999);
    return;
  }

  for (;;) {
    // 3.1
    std::vector<Exit> exits;
    bool hashit = false;
    Exit firsthit;
    TPoint candidate{-1, -1};

    // 3.2
    ++counts().rays;
    TPoint p = start;
    bool inobstacle = false;
    for (;;) {
      int dx = sgn(target.x - p.x), dy = sgn(target.y - p.y);
      if (dx == 0 && dy == 0) break;
      if (!slide(grid, p, dx, dy)) {
        if (!hashit) {
          hashit = true;
          int d = dirof(dx, dy);
          // Followers need a straight direction, which is an odd number, so diagonals go one step
          // clockwise: 2 becomes 3, and 8 becomes 9 and then 1.
          if (d % 2 == 0) d = d + 1;
          if (d == 9) d = 1;
          firsthit = {p, d};
        }
        inobstacle = true;
      }
      p.x += dx;
      p.y += dy;
      if (inobstacle && !grid.blocked(p.x, p.y)) {
        // Looks back at the obstacle just left: a ray going right (3) gives -1, then 7, which is
        // left.
        int d = dirof(dx, dy) - 4;
        if (d < 1) d += 8;
        if (d % 2 == 0) d = d + 1;
        if (d == 9) d = 1;
        exits.push_back({p, d});
        inobstacle = false;
        if (exits.size() > 500) {
          giveup(999);
          return;
        }
      }
    }

    // 3.3
    if (targetblocked) {
      rc.lookto = 999;
      if (!exits.empty()) {
        rc.walkto = exits.back().cell;
      } else if (hashit) {
        rc.walkto = firsthit.cell;
      } else {
        rc.walkto = start;
      }
      rc.steps[1] = rc.walkto;
      rc.stepcount = 1;
      return;
    }

    // 3.4
    if (exits.empty()) {
      // Waypoints were added in walking order from steps[2]; reversing them puts the next one
      // last. Target, A, B becomes target, B, A.
      for (int i = 2, j = rc.stepcount; i < j; ++i, --j) std::swap(rc.steps[i], rc.steps[j]);
      rc.lastwalkto = rc.steps[1];
      return;
    }

    // 3.5
    for (Exit& e : exits) {
      const int x = e.cell.x, y = e.cell.y;
      // An exit that touches the obstacle only at a corner moves beside it: from (5, 5) with (6,
      // 6) blocked and both side cells free, it goes to (5, 6).
      if (grid.blocked(x + 1, y + 1) && !grid.blocked(x + 1, y) && !grid.blocked(x, y + 1)) {
        e.cell.y = y + 1;
      } else if (grid.blocked(x + 1, y - 1) && !grid.blocked(x + 1, y) && !grid.blocked(x, y - 1)) {
        e.cell.y = y - 1;
      } else if (grid.blocked(x - 1, y - 1) && !grid.blocked(x - 1, y) && !grid.blocked(x, y - 1)) {
        e.cell.y = y - 1;
      } else if (grid.blocked(x - 1, y + 1) && !grid.blocked(x - 1, y) && !grid.blocked(x, y + 1)) {
        e.cell.y = y + 1;
      }
    }

    // 3.6 and 3.7
    int exitinuse = static_cast<int>(exits.size());
    std::vector<TPoint> joined;
    int outcome = 0;  // 1 met, 2 give up, 3 give up facing the start direction
    while (outcome == 0) {
      Trail trails[5];
      const Exit& ex = exits[static_cast<std::size_t>(exitinuse - 1)];
      for (int i = 1; i <= 4; ++i) {
        const Exit& from = i <= 2 ? ex : firsthit;
        trails[i].head = from.cell;
        trails[i].direction = from.direction;
        trails[i].turn = 999;
        // Each starting cell gets two followers with opposite turning senses, so they go round the
        // wall both ways.
        trails[i].t = (i == 1 || i == 3) ? 2 : -2;
      }
      // One move; false to give up.
      auto move = [&](Trail& tr) {
        ++counts().trailmoves;
        // Four attempts look in all four straight directions, so a follower walled in on every
        // side ends here with false.
        for (int attempt = 1; attempt <= 10; ++attempt) {
          const int d = tr.direction;
          int sx = 0, sy = 0;
          bool stepped = false;
          if (!grid.blocked(tr.head.x + tabledx[d], tr.head.y + tabledy[d])) {
            sx = tabledx[d];
            sy = tabledy[d];
            // The wall ended at a corner, so the follower turns after it. With t = 2, a step right
            // (3) leaves it facing up (1). Circling an obstacle from outside brings turn to -4,
            // and circling inside an enclosure to +4.
            tr.direction = wrap(d - tr.t);
            if (tr.turn != 999) tr.turn -= tr.t / 2;
            stepped = true;
          } else if (!grid.blocked(tr.head.x + tabledx[wrap(d + tr.t)], tr.head.y + tabledy[wrap(d + tr.t)])) {
            sx = tabledx[wrap(d + tr.t)];
            sy = tabledy[wrap(d + tr.t)];
            stepped = true;
          } else {
            tr.direction = wrap(d + tr.t);
            if (tr.turn != 999) tr.turn += tr.t / 2;
          }
          if (stepped) {
            tr.head.x += sx;
            tr.head.y += sy;
            if (tr.turn == 999) tr.turn = 0;
            tr.cells.push_back(tr.head);
            if (tr.cells.size() > 5000) return false;
            if (tr.cells.size() == 1) tr.firstdirection = tr.direction;
            return true;
          }
        }
        return false;
      };
      auto circles = [](const Trail& tr) {
        // The cell alone is not enough, since a narrow passage can be walked through twice, facing
        // different walls.
        return tr.cells.size() > 1 && tr.head == tr.cells[0] && tr.direction == tr.firstdirection;
      };
      auto meeting = [&]() {
        for (int e = 2; e >= 1; --e) {
          for (int h = 4; h >= 3; --h) {
            if (trails[e].head == trails[h].head) {
              // Trails leave out their starting cells, so the first hit is added here. The exit's
              // trail is then read backwards, which makes the list run from the hit towards the
              // exit.
              joined.push_back(firsthit.cell);
              for (const TPoint& c : trails[h].cells) joined.push_back(c);
              for (auto it = trails[e].cells.rbegin(); it != trails[e].cells.rend(); ++it) joined.push_back(*it);
              return true;
            }
          }
        }
        return false;
      };
      bool restart = false;
      while (!restart && outcome == 0) {
        if (!move(trails[1])) {
          outcome = 2;
          break;
        }
        if (circles(trails[1])) {
          // A positive turn means the last exit lies inside an enclosure, which ends the search.
          // In other cases the exit before it is tried with four new trails.
          if (trails[1].turn > 0 && exitinuse == static_cast<int>(exits.size())) {
            outcome = 2;
          } else {
            exitinuse = exitinuse - 1;
            if (exitinuse < 1) {
              outcome = 2;
            } else {
              restart = true;
            }
          }
          continue;
        }
        if (!move(trails[2])) {
          outcome = 2;
          break;
        }
        if (meeting()) {
          outcome = 1;
          break;
        }
        if (!move(trails[3])) {
          outcome = 2;
          break;
        }
        // Here the first hit itself is enclosed, so the start cannot get out.
        if (circles(trails[3]) && trails[3].turn > 0) {
          outcome = 3;
          break;
        }
        if (!move(trails[4])) {
          outcome = 2;
          break;
        }
        if (meeting()) outcome = 1;
      }
    }
    if (outcome == 2) {
      giveup(999);
      return;
    }
    if (outcome == 3) {
      giveup(rc.startdirection);
      return;
    }

    // 3.8: every joined cell in order; the last one a blocking ray reaches.
    for (const TPoint& c : joined) {
      ++counts().rays;
      TPoint q = start;
      bool reached = false;
      for (;;) {
        int dx = sgn(c.x - q.x), dy = sgn(c.y - q.y);
        if (dx == 0 && dy == 0) {
          reached = true;
          break;
        }
        if (!slide(grid, q, dx, dy)) break;
        q.x += dx;
        q.y += dy;
      }
      // No break here: later cells overwrite earlier ones, so the waypoint is the furthest along
      // the way round.
      if (reached) candidate = c;
    }
    if (candidate.x == -1 && candidate.y == -1) {
      giveup(999);
      return;
    }
    // A waypoint equal to the start would repeat the same round forever, and the count may not
    // pass 255.
    if (candidate == start || rc.stepcount == 255) {
      giveup(999);
      return;
    }
    rc.stepcount = rc.stepcount + 1;
    rc.steps[rc.stepcount] = candidate;
    start = candidate;
  }
}

}  // namespace vm::reference
