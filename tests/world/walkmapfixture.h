// Rooms for the walking tests and the path benchmark: a walk map drawn as
// text rows, the characters standing in it, and the plan fields of the
// walking character, so that two path searches can be compared.
#pragma once

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "state/globals.h"
#include "world/walking.h"

namespace vm {
inline void PrintTo(const TPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
}  // namespace vm

namespace vm::walkfixture {

constexpr int walker = 1;    // the roomchars slot that walks
constexpr int coarse = 20;   // coarsecell
constexpr double fine = 10;  // finecell

// What a drawing placed besides walls: the start (S) and the target (T
// free, X blocked); (-1, -1) when it has none.
struct Rdrawn {
  TPoint start{-1, -1};
  TPoint target{-1, -1};
};

// A fresh state with one room (rooms[1], "hall") and the walker standing
// in it; character definitions 1 "walker", 2 "person", 3 "ghost" (a ghost).
inline void freshstate(bool doppel) {
  resetglobals();
  forgetpathgrids();
  g.coarsecell = coarse;
  g.finecell = fine;
  g.roomcount = 1;
  g.rooms[1].name = "hall";
  g.rooms[1].doppelwalkmap = doppel;
  const char* names[] = {"walker", "person", "ghost"};
  for (int i = 1; i <= 3; ++i) g.characters[i].name = names[i - 1];
  g.characters[3].ghost = true;
  g.roomcharcount = 1;
  Rroomchar& w = g.roomchars[walker];
  w.instance = "walker";
  w.source = "walker";
  w.sourcenum = 1;
  w.iswhere = "hall";
  w.startdirection = 3;
  w.lookto = 999;
}

inline double cellsize() { return g.rooms[1].doppelwalkmap ? fine : coarse; }

// Places a character of definition def (2 person, 3 ghost) in the middle of a cell.
inline int addcharacter(int def, TPoint cell, const std::string& room = "hall") {
  const int slot = ++g.roomcharcount;
  Rroomchar& c = g.roomchars[slot];
  c.instance = "other" + std::to_string(slot);
  c.source = g.characters[def].name;
  c.sourcenum = def;
  c.iswhere = room;
  c.position = {static_cast<Single>((cell.x - 0.5) * cellsize()), static_cast<Single>((cell.y - 0.5) * cellsize())};
  return slot;
}

inline void setcell(int x, int y, bool blocked) {
  Rwalkcell& c = g.rooms[1].walkmap[x][y];
  c.blocked = blocked;
}

// Draws rows into the walk map from cell (1, 1): "#" wall, "." floor,
// "S" start, "T" target, "X" target on a wall, "c" a person, "h" a ghost.
// The cells outside the drawing are walls when rest is true, else floor.
inline Rdrawn draw(const std::vector<std::string>& rows, bool rest = true) {
  Rdrawn d;
  // The whole map first, a column at a time: the random-room tests draw
  // thousands of rooms.
  Rwalkmap& map = g.rooms[1].walkmap;
  for (int x = 1; x <= 192; ++x) {
    auto& column = map[x];
    for (int y = 1; y <= 96; ++y) column[y].blocked = rest;
  }
  for (int y = 1; y <= static_cast<int>(rows.size()); ++y) {
    const std::string& row = rows[static_cast<std::size_t>(y - 1)];
    for (int x = 1; x <= static_cast<int>(row.size()); ++x) {
      const char ch = row[static_cast<std::size_t>(x - 1)];
      setcell(x, y, ch == '#' || ch == 'X');
      if (ch == 'S') d.start = {x, y};
      if (ch == 'T' || ch == 'X') d.target = {x, y};
      if (ch == 'c') addcharacter(2, {x, y});
      if (ch == 'h') addcharacter(3, {x, y});
    }
  }
  return d;
}

// The plan fields of a character, comparable as a whole.
struct Rplan {
  std::vector<TPoint> steps;  // steps[1..stepcount]
  int stepcount = 0;
  TPoint walkto, lastwalkto;
  int lookto = 0;
  friend bool operator==(const Rplan&, const Rplan&) = default;
};

inline Rplan planof(int slot) {
  const Rroomchar& c = g.roomchars[slot];
  Rplan p;
  p.stepcount = c.stepcount;
  for (int i = 1; i <= c.stepcount && i <= 255; ++i) p.steps.push_back(c.steps[i]);
  p.walkto = c.walkto;
  p.lastwalkto = c.lastwalkto;
  p.lookto = c.lookto;
  return p;
}

// Sets the plan fields to values no search writes, so that a field left
// alone shows as such.
inline void clearplan(int slot) {
  Rroomchar& c = g.roomchars[slot];
  c.stepcount = 0;
  c.steps.fill({-7, -7});
  c.walkto = {-7, -7};
  c.lastwalkto = {-7, -7};
  c.lookto = -7;
}

inline std::string text(const Rplan& p) {
  auto cell = [](TPoint c) { return "{" + std::to_string(c.x) + ", " + std::to_string(c.y) + "}"; };
  std::string s = "{{";
  for (std::size_t i = 0; i < p.steps.size(); ++i) s += (i ? ", " : "") + cell(p.steps[i]);
  s += "}, " + std::to_string(p.stepcount) + ", " + cell(p.walkto) + ", " + cell(p.lastwalkto) + ", " +
       std::to_string(p.lookto) + "}";
  return s;
}

}  // namespace vm::walkfixture
