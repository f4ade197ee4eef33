// The walk step: unit steps bent around walls and footprints, two unit steps
// combined into one, re-planning when the way is blocked, and characters
// without a room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/mainvars.h"
#include "world/walking.h"
#include "world/walkmapfixture.h"

namespace vm {
namespace {

using namespace walkfixture;

// The walker standing on start with a plan straight to target (no search
// needed until a step is blocked).
void plannedwalk(TPoint target) {
  Rroomchar& w = g.roomchars[walker];
  w.walkto = target;
  w.lastwalkto = target;
  w.stepcount = 1;
  w.steps[1] = target;
}

struct Rstepcase {
  const char* name;
  bool doppel;
  std::vector<std::string> rows;  // S the walker, T its waypoint, c people
  TPoint step;
  bool plans;  // the step was refused and a new plan made
};

TEST(WalkstepTest, BendsCombinesAndRefuses) {
  const std::vector<Rstepcase> cases = {
      {"DiagonalThenStraight", false, {".......", ".S.....", "...T..."}, {2, 1}, false},
      {"StraightTwice", false, {".......", ".S...T.", "......."}, {1, 0}, false},
      {"DiagonalTwice", false, {".......", ".S.....", ".......", ".......", ".....T."}, {1, 1}, false},
      // Bent to a straight step, then a diagonal one: both cells in
      // between are tested, so the sum is reported.
      {"StraightThenDiagonal", false, {".......", ".S.....", ".##....", ".....T."}, {2, 1}, false},
      {"DownThenDiagonal", false, {".......", ".S.....", "..#....", ".......", "....T.."}, {1, 2}, false},
      {"DiagonalBlockedGoesDown", false, {".......", ".S.....", "..#....", ".##T..."}, {0, 1}, false},
      {"DiagonalAndDownBlockedGoesRight", false, {".......", ".S.....", ".##....", "..T...."}, {1, 0}, false},
      {"AllThreeBlockedPlans", false, {".......", ".S#....", ".##....", "....T.."}, {0, 0}, true},
      {"PersonTwoCellsRight", false, {".........", ".S.c...T.", "........."}, {0, 0}, true},
      {"PersonThreeCellsRight", false, {".........", ".S..c..T.", "........."}, {1, 0}, false},
      {"PersonThreeCellsRightFine", true, {".........", ".S..c..T.", "........."}, {0, 0}, true},
      // The search blocks three cells either side of a person on the fine
      // grid, the walk step two: the cell next to the walker stays free.
      {"PersonFourCellsRightFine", true, {"..........", ".S...c..T.", ".........."}, {1, 0}, false},
      {"GhostInTheWay", false, {".........", ".Sh....T.", "........."}, {1, 0}, false},
  };
  for (const Rstepcase& c : cases) {
    SCOPED_TRACE(c.name);
    freshstate(c.doppel);
    const Rdrawn d = draw(c.rows, false);
    plannedwalk(d.target);
    const auto searches = pathstats().searches;
    EXPECT_EQ(walkstep(walker, d.start.x, d.start.y, d.target), c.step);
    EXPECT_EQ(pathstats().searches - searches, c.plans ? 1 : 0);
  }
}

// Follows its steps cell by cell, as the character step would.
std::vector<TPoint> walk(TPoint from, TPoint target, int limit = 60) {
  std::vector<TPoint> cells{from};
  g.roomchars[walker].walkto = target;
  for (int i = 0; i < limit && !(cells.back() == target); ++i) {
    const TPoint s = walkstep(walker, cells.back().x, cells.back().y, target);
    if (s == TPoint{0, 0}) continue;
    cells.push_back({cells.back().x + s.x, cells.back().y + s.y});
  }
  return cells;
}

TEST(WalkstepTest, WalksAroundAPersonThatBlocksTheWay) {
  freshstate(false);
  const Rdrawn d = draw({"..............", "..............", ".S..........T.", "..............", ".............."});
  plannedwalk(d.target);
  const int person = addcharacter(2, {8, 3});
  const auto cells = walk(d.start, d.target);
  EXPECT_EQ(cells.back(), d.target);
  for (TPoint c : cells) EXPECT_FALSE(c.y == 3 && c.x >= 7 && c.x <= 9) << c.x << ", " << c.y;
  // Gone again: the walk back is straight.
  g.roomchars[person].iswhere = "cellar";
  EXPECT_EQ(walk(d.target, d.start).size(), 12u);
}

TEST(WalkstepTest, PlansOnlyWhenNeeded) {
  freshstate(false);
  const Rdrawn d = draw({"..........", ".S......T.", ".........."}, false);
  Rroomchar& w = g.roomchars[walker];
  auto searches = pathstats().searches;
  // On its target: nothing to do.
  plannedwalk(d.start);
  EXPECT_EQ(walkstep(walker, d.start.x, d.start.y, d.start), (TPoint{0, 0}));
  EXPECT_EQ(pathstats().searches, searches);
  // A new target is planned, once.
  w.walkto = d.target;
  EXPECT_EQ(walkstep(walker, d.start.x, d.start.y, d.target), (TPoint{1, 0}));
  EXPECT_EQ(pathstats().searches, searches + 1);
  EXPECT_EQ(w.lastwalkto, d.target);
  EXPECT_EQ(walkstep(walker, 3, 2, d.target), (TPoint{1, 0}));
  EXPECT_EQ(pathstats().searches, searches + 1);
  // A waypoint reached is consumed before the next direction is taken.
  w.stepcount = 2;
  w.steps[2] = {4, 2};
  w.steps[1] = {4, 5};
  w.walkto = w.lastwalkto = {4, 5};
  EXPECT_EQ(walkstep(walker, 4, 2, {4, 5}), (TPoint{0, 1}));
  EXPECT_EQ(w.stepcount, 1);
  // Out of waypoints short of the target: planned again.
  searches = pathstats().searches;
  w.stepcount = 0;
  EXPECT_EQ(walkstep(walker, 4, 3, {4, 5}), (TPoint{0, 1}));
  EXPECT_EQ(pathstats().searches, searches + 1);
}

TEST(WalkstepTest, ACharacterInNoRoomDoesNotPlan) {
  freshstate(false);
  const Rdrawn d = draw({"..........", ".S......T.", ".........."});
  g.rooms[2].name = "attic";  // beyond roomcount
  for (const char* room : {"nowhere", "attic", ""}) {
    SCOPED_TRACE(room);
    g.roomchars[walker].iswhere = room;
    clearplan(walker);
    g.roomchars[walker].walkto = d.target;
    const auto searches = pathstats().searches;
    EXPECT_EQ(walkstep(walker, d.start.x, d.start.y, d.target), (TPoint{0, 0}));
    EXPECT_EQ(pathstats().searches, searches);
    EXPECT_EQ(g.roomchars[walker].stepcount, 0);
  }
  EXPECT_EQ(walkstep(0, 1, 1, {5, 5}), (TPoint{0, 0}));
  EXPECT_EQ(walkstep(301, 1, 1, {5, 5}), (TPoint{0, 0}));
}

// At the edge of the walk map and beyond: cells outside it are walls.
TEST(WalkstepTest, TheMapEdgeIsAWall) {
  freshstate(false);
  draw({}, false);
  plannedwalk({-2, 1});
  EXPECT_EQ(walkstep(walker, 1, 1, {-2, 1}), (TPoint{0, 0}));
  plannedwalk({194, 97});
  EXPECT_EQ(walkstep(walker, 192, 96, {194, 97}), (TPoint{0, 0}));
  plannedwalk({190, 96});
  EXPECT_EQ(walkstep(walker, 192, 96, {190, 96}), (TPoint{-1, 0}));
}

}  // namespace
}  // namespace vm
