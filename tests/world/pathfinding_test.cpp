// The path search: golden plans on small drawn rooms, agreement with the
// literal implementation on thousands of random rooms, the direction
// helpers, and searches on bad input that must stay inside the grid and end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "state/mainvars.h"
#include "world/pathfinding_reference.h"
#include "world/walking.h"
#include "world/walkmapfixture.h"

namespace vm {
namespace {

using namespace walkfixture;

struct Rtwoplans {
  Rplan literal, ours;
};

// Both searches from the same state.
Rtwoplans plantwice(TPoint start, TPoint target) {
  Rtwoplans p;
  clearplan(walker);
  reference::findpath(walker, start.x, start.y, 1, target);
  p.literal = planof(walker);
  clearplan(walker);
  findpath(walker, start.x, start.y, 1, target);
  p.ours = planof(walker);
  return p;
}

// The engine's plan, after checking that the literal one is the same.
Rplan planboth(TPoint start, TPoint target) {
  const Rtwoplans p = plantwice(start, target);
  EXPECT_EQ(text(p.ours), text(p.literal));
  return p.ours;
}

// A room drawn with walkmapfixture's letters and the plan found in it:
// steps[1..stepcount] (the final cell first, the next waypoint last),
// stepcount, walkto, lastwalkto, lookto.
struct Rgolden {
  const char* name;
  bool doppel;  // fine cells: wider footprints
  std::vector<std::string> rows;
  TPoint target;  // {0, 0}: the drawn one
  Rplan plan;
};

constexpr int keep = -7;  // a field the search leaves alone (see clearplan)

// clang-format off
const std::vector<Rgolden> goldens = {
    {"OpenFloor", false,
     {"..........",
      ".S........",
      "..........",
      "........T.",
      ".........."},
     {0, 0}, {{{9, 4}}, 1, {keep, keep}, {9, 4}, keep}},
    {"ConvexObstacle", false,
     {"..............",
      "..............",
      ".S....##......",
      ".....####...T.",
      "......##......",
      "..............",
      ".............."},
     {0, 0}, {{{13, 4}, {9, 6}}, 2, {keep, keep}, {13, 4}, keep}},
    {"TwoObstacles", false,
     {"....................",
      ".....#.......#......",
      ".S...#.......#....T.",
      ".....#.......#......",
      "...................."},
     {0, 0}, {{{19, 3}, {15, 5}, {7, 5}}, 3, {keep, keep}, {19, 3}, keep}},
    {"UShape", false,
     {"..............",
      "..#######.....",
      "........#.....",
      ".S......#..T..",
      "........#.....",
      "..#######.....",
      ".............."},
     {0, 0}, {{{12, 4}, {10, 7}, {2, 7}}, 3, {keep, keep}, {12, 4}, keep}},
    {"Comb", false,
     {"........................",
      ".######################.",
      ".#.#.#.#.#.#.#.#.#.#.#..",
      ".#.#.#.#.#.#.#.#.#.#.#..",
      ".#.#.#.#.#.#.#.#.#.#.#..",
      "S.....................#T"},
     {0, 0}, {{{24, 6}, {24, 1}}, 2, {keep, keep}, {24, 6}, keep}},
    {"BlockedTarget", false,
     {"............",
      ".S....###...",
      "......#X#...",
      "......###...",
      "............"},
     {0, 0}, {{{6, 3}}, 1, {6, 3}, {keep, keep}, 999}},
    {"TargetBeyondTheBorder", false,
     {"..........",
      "...S......",
      ".........."},
     {-5, 2}, {{{4, 2}}, 1, {4, 2}, {keep, keep}, 3}},
    {"PersonInTheWay", false,
     {"............",
      "............",
      ".S....c...T.",
      "............",
      "............"},
     {0, 0}, {{{11, 3}, {9, 4}}, 2, {keep, keep}, {11, 3}, keep}},
    {"PersonInTheWayWithFineCells", true,
     {"..................",
      "..................",
      "..................",
      ".S.......c......T.",
      "..................",
      "..................",
      ".................."},
     {0, 0}, {{{17, 4}, {13, 6}}, 2, {keep, keep}, {17, 4}, keep}},
    {"GhostIgnored", false,
     {"............",
      ".S....h...T.",
      "............"},
     {0, 0}, {{{11, 2}}, 1, {keep, keep}, {11, 2}, keep}},
    {"StartInsideAnObstacle", false,
     {"..........",
      ".###......",
      ".#S#....T.",
      ".###......",
      ".........."},
     {0, 0}, {{{3, 3}}, 1, {3, 3}, {keep, keep}, 999}},
};
// clang-format on

TEST(FindpathTest, GoldenPlans) {
  for (const Rgolden& c : goldens) {
    SCOPED_TRACE(c.name);
    freshstate(c.doppel);
    const Rdrawn d = draw(c.rows);
    const TPoint target = c.target == TPoint{0, 0} ? d.target : c.target;
    EXPECT_EQ(text(planboth(d.start, target)), text(c.plan));
  }
}

TEST(FindpathTest, DirectionsAndUnitSteps) {
  struct Rcase {
    int direction;
    TPoint delta;
  };
  const Rcase cases[] = {{1, {0, -1}},   {2, {1, -1}},  {3, {1, 0}},   {4, {1, 1}},  {5, {0, 1}},
                         {6, {-1, 1}},   {7, {-1, 0}},  {8, {-1, -1}}, {9, {0, -1}}, {0, {-1, -1}},
                         {16, {-1, -1}}, {-7, {0, -1}}, {17, {5, 5}},  {-8, {5, 5}}};
  for (const Rcase& c : cases) {
    SCOPED_TRACE(c.direction);
    TPoint d{5, 5};  // untouched when the direction stays outside 1..8
    dirtodelta(c.direction, d.x, d.y);
    EXPECT_EQ(d, c.delta);
    if (c.direction >= 1 && c.direction <= 8) {
      EXPECT_EQ(deltatodir(d.x, d.y, 0), c.direction);
    }
  }
  EXPECT_EQ(deltatodir(2, 0, 5), 5);
  EXPECT_EQ(deltatodir(0, 0, 999), 999);
}

TEST(FindpathTest, OnlyOtherCharactersOfTheRoomBlock) {
  freshstate(false);
  const Rdrawn d = draw({"............", ".S........T.", "............"});
  addcharacter(2, {6, 2}, "cellar");
  g.roomchars[walker].position = {100, 30};  // itself, on the line
  EXPECT_EQ(text(planboth(d.start, d.target)), "{{{11, 2}}, 1, {-7, -7}, {11, 2}, -7}");
}

TEST(FindpathTest, AnEnclosedTargetGivesUp) {
  freshstate(false);
  // clang-format off
  const Rdrawn d = draw({"............",
                         ".S...#####..",
                         ".....#...#..",
                         ".....#.T.#..",
                         ".....#####..",
                         "............"});
  // clang-format on
  EXPECT_EQ(text(planboth(d.start, d.target)), "{{{2, 2}}, 1, {2, 2}, {-7, -7}, 999}");
}

// A changed walk map is searched as it now is, though the grid of the room is kept.
TEST(FindpathTest, AChangedWalkMapIsSeen) {
  freshstate(false);
  const Rdrawn d = draw({"............", ".S........T.", "............"});
  planboth(d.start, d.target);
  setcell(6, 2, true);
  const Rplan around = planboth(d.start, d.target);
  EXPECT_EQ(around.stepcount, 2);
  setcell(6, 2, false);
  EXPECT_EQ(planboth(d.start, d.target).stepcount, 1);
}

// A footprint in the free ring outside the border stays only for its search.
TEST(FindpathTest, FootprintsInTheOuterRingLastOneSearch) {
  freshstate(false);
  const Rdrawn d = draw({"..........", ".S......T.", ".........."});
  const int other = addcharacter(2, {195, 5});
  findpath(walker, d.start.x, d.start.y, 1, d.target);
  EXPECT_EQ(g.pathgrid[194][5], 1);
  EXPECT_EQ(g.pathgrid[196][5], 1);
  g.roomchars[other].iswhere = "cellar";
  findpath(walker, d.start.x, d.start.y, 1, d.target);
  EXPECT_EQ(g.pathgrid[194][5], 0);
  EXPECT_EQ(g.pathgrid[196][5], 0);
  EXPECT_EQ(g.pathgrid[193][5], 1);  // the border
}

// A search whose waypoints go round in circles: when steps can hold no
// more, it gives up instead of writing past them.
TEST(FindpathTest, WaypointsWithoutEndGiveUp) {
  freshstate(false);
  // clang-format off
  draw({
         "#..........###..#.....#..#........",
         "...####.#.........................",
         "..#...#..###.......##.#....#......",
         "#.........#.#...#........#.#.#..#.",
         "....##.....#.............#........",
         ".....................#.#....######",
         "....#######............#....######",
         "############....#..##.#.....######",
         "############...........#..#.######",
         "###########..#........############",
         "..#########.#.........############",
         "....#######...#.....#.############",
         "....#######..#.#......#########.#.",
         "....###########.....#.#########...",
         "....###########....#.###########..",
         "..###.....#####.###..##........#..",
         "..#.###########.#....#.#.....#.#..",
         "....#.....####...#...#.........#..",
         "#.######..#.#.#...#..#.........#..",
         "..###...............##...#.....#..",
         "#.###........#.#...#.##...#.#..#..",
         "..####....#.....######..#.#....#..",
         "..###....##.#...#....###########..",
         "..###.......##.##.......#.........",
         "..###.......######...#......#....#",
         ".####........#####...............#",
         "..####.#.....#####...##........#.#"}, false);
  // clang-format on
  for (TPoint c : {TPoint{8, 1}, {28, -1}, {20, 20}, {11, 25}}) addcharacter(2, c);
  const auto rays = pathstats().rays;
  // The character goes to the last waypoint found.
  EXPECT_EQ(text(planboth({9, 17}, {14, -1})), "{{{9, 18}}, 1, {9, 18}, {-7, -7}, 999}");
  EXPECT_GT(pathstats().rays - rays, 2 * 254);  // a sliding and a blocking ray at least, per waypoint
}

// From the border, no cell of the followers' path can be reached by a
// blocking ray: the search gives up rather than walk to no cell.
TEST(FindpathTest, NoReachableWaypointGivesUp) {
  freshstate(false);
  draw({}, false);
  const auto rays = pathstats().rays;
  EXPECT_EQ(text(planboth({0, 4}, {44, -1})), "{{{0, 4}}, 1, {0, 4}, {-7, -7}, 999}");
  EXPECT_GT(pathstats().rays - rays, 2);  // blocking rays were cast
}

// Positions, starts and targets far outside the room: the search stays in
// its grid (the sanitizer builds watch), and ends.
TEST(FindpathTest, FarOutsideStaysInTheGrid) {
  freshstate(true);
  const Rdrawn d = draw({"..........", ".S......T.", ".........."}, false);
  const float far = 3e9f, nan = std::numeric_limits<float>::quiet_NaN();
  for (TPoint2 p : {TPoint2{far, far}, TPoint2{-far, 10}, TPoint2{nan, nan}, TPoint2{1960, 990}, TPoint2{-15, -15}}) {
    const int slot = addcharacter(2, {1, 1});
    g.roomchars[slot].position = p;
  }
  planboth(d.start, {100000, -100000});
  planboth(d.start, {-2, 99});
  const TPoint outside[] = {
      {-3, 5}, {198, 5}, {5, 100}, {5, -3}, {std::numeric_limits<int>::min(), 0}, {0, std::numeric_limits<int>::max()}};
  for (TPoint start : outside) {
    const Rplan p = planboth(start, d.target);
    EXPECT_EQ(p.walkto, start);
    EXPECT_EQ(p.stepcount, 1);
  }
  clearplan(walker);
  findpath(0, 2, 2, 1, d.target);
  findpath(walker, 2, 2, 1001, d.target);
  EXPECT_EQ(planof(walker).stepcount, 0);
}

// A random room: a drawn area of random size (walls around it, or the
// whole map floor), rectangles and scattered walls, people and ghosts;
// starts anywhere in or near it (also on walls), targets also beyond the
// border. One in twenty is a whole-map maze of walls hanging from the top
// and standing on the bottom, whose followers meet after thousands of
// moves, waypoint after waypoint.
void randomroom(std::mt19937& rng, TPoint& start, TPoint& target) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  freshstate(pick(0, 1) == 1);
  if (pick(0, 19) == 0) {
    draw({}, false);
    const int gap = pick(1, 12), spacing = pick(2, 7);
    for (int x = pick(2, 10); x <= 190; x += spacing + pick(0, 2)) {
      const bool top = pick(0, 1) == 0;
      for (int y = top ? 1 : 1 + gap; y <= (top ? 96 - gap : 96); ++y) setcell(x, y, true);
    }
    start = {pick(1, 20), pick(1, 96)};
    target = {pick(170, 192), pick(1, 96)};
    return;
  }
  const bool whole = pick(0, 9) == 0;
  const int w = whole ? 192 : pick(4, 70), h = whole ? 96 : pick(3, 40);
  std::vector<std::string> rows(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
  const int density = pick(0, 30);
  for (auto& row : rows) {
    for (char& ch : row) {
      if (pick(0, 99) < density) ch = '#';
    }
  }
  for (int k = pick(0, 12); k > 0; --k) {
    const int x = pick(0, w - 1), y = pick(0, h - 1), rw = pick(1, 12), rh = pick(1, 12);
    const bool hollow = pick(0, 3) == 0;
    for (int yy = y; yy < std::min(h, y + rh); ++yy) {
      for (int xx = x; xx < std::min(w, x + rw); ++xx) {
        const bool edge = yy == y || yy == y + rh - 1 || xx == x || xx == x + rw - 1;
        if (!hollow || edge) rows[static_cast<std::size_t>(yy)][static_cast<std::size_t>(xx)] = '#';
      }
    }
  }
  draw(rows, !whole && pick(0, 3) != 0);
  for (int k = pick(0, 8); k > 0; --k) addcharacter(pick(2, 3), {pick(-2, w + 3), pick(-2, h + 3)});
  start = {pick(-1, w + 2), pick(-1, h + 2)};
  target = pick(0, 7) == 0 ? TPoint{pick(-9, 205), pick(-9, 105)} : TPoint{pick(-1, w + 2), pick(-1, h + 2)};
}

TEST(FindpathTest, AgreesWithTheLiteralSearchOnRandomRooms) {
  std::mt19937 rng(20261212);
  int differ = 0;
  for (int i = 0; i < 3000 && differ < 5; ++i) {
    TPoint start, target;
    randomroom(rng, start, target);
    const Rtwoplans p = plantwice(start, target);
    if (!(p.ours == p.literal)) {
      ++differ;
      ADD_FAILURE() << "room " << i << " from (" << start.x << ", " << start.y << ") to (" << target.x << ", "
                    << target.y << "): " << text(p.ours) << " instead of " << text(p.literal);
    }
  }
}

}  // namespace
}  // namespace vm
