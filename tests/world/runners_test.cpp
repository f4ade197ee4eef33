// The script items of the logic step on a state set up directly: the
// statement budget of a runner, what holds the event queue and loop2,
// walk-then-act, the command block after a right click, and dialogue rows.
// (The runner order, timers, waits, functions and cutscenes run as
// scenarios on built games, tests/scenarios.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/globals.h"
#include "support/enginefixture.h"
#include "world/world.h"

namespace vm {
namespace {

// Tests here fill the global state g by hand, call gamestep() once per simulated step and read the
// result back out of g. Scripts leave their trace through setnum, and num() looks the variable up
// afterwards. The base SetUp resets g and builds a minimal ingame room; the two derived fixtures
// call it first, then add a hero with a recorded action or a dialogue script. Table tests call
// SetUp again inside their loop, since g would otherwise carry one case into the next.
class RunnerStepTest : public Tenginetest {
 protected:
  // Again for each case of a table: the state from scratch.
  void SetUp() override {
    resetglobals();
    g.gamestate = Tgamestate::ingame;
    g.fadestate = Tfadestate::voll;
    g.rooms[1].name = "hall";
    g.activeroom = 1;
    g.coarsecell = 20;
    for (int i = 1; i <= 106; ++i) g.ctxcolumn[i] = 1;
  }
  static int num(const std::string& name) {
    for (const Rgameint& v : g.gameints) {
      if (v.name == name) return v.wert;
    }
    // Stands for "never set", so a statement that did not run differs from one that stored 0 or 1.
    return -999;
  }
};

TEST_F(RunnerStepTest, AQueueBeyondTheStatementBudgetWaitsForTheNextStep) {
  constexpr int extra = 5;
  // One statement per line, so the variable counts the statements run: 1,000,000 in the first
  // step, and the 5 left in the queue bring it to 1,000,005 in the second.
  g.eventqueue.lines().assign(1'000'000 + extra, "{setnum(a;+1)}");
  gamestep();
  EXPECT_EQ(num("a"), 1'000'000);
  ASSERT_FALSE(g.console.liste.empty());
  EXPECT_EQ(g.console.liste[g.console.liste.Count() - 1].rfind("\xA6Script stopped", 0), 0u);
  gamestep();
  EXPECT_EQ(num("a"), 1'000'000 + extra);
  EXPECT_TRUE(g.eventqueue.empty());
}

TEST_F(RunnerStepTest, AWaitHoldsTheEventQueueOnlyInADialogueOrMinicut) {
  struct Case {
    const char* name;
    bool textscene, minicut, runs;
  };
  for (const Case& c :
       {Case{"plain", false, false, true}, Case{"dialogue", true, false, false}, Case{"minicut", false, true, false}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    g.scripts[1].name = "talk";
    g.scripts[1].skript.Add("level(1){row(1;Hello;true)}");
    g.textmode.intextscene = c.textscene;
    g.textmode.name_of_scene = "talk";
    g.textmode.phase = 2;  // rows shown
    g.cutmode.fakecut = g.cutmode.incutscene = c.minicut;
    g.waitcut = 5;
    g.eventqueue.Add("{setnum(e;1)}");
    gamestep();
    // A held queue leaves e unset, so num gives -999 and the comparison is false. The wait itself
    // counts down by one in all three cases.
    EXPECT_EQ(num("e") == 1, c.runs);
    EXPECT_EQ(g.waitcut, 4);
  }
}

TEST_F(RunnerStepTest, ADialogueRestartsLoop2AndLeavesLoop1WhereItIs) {
  g.loop1queue.Add("{setnum(a;+1) wait(1) setnum(b;+1)}");
  g.loop2queue.Add("{setnum(c;+1) wait(1) setnum(d;+1)}");
  gamestep();
  ASSERT_EQ(num("a"), 1);
  ASSERT_EQ(num("c"), 1);
  // Both waits are ended by hand, so either loop could go on in the next step; what differs
  // afterwards comes from the dialogue.
  g.waitloop1 = g.waitloop2 = 0;
  g.textmode.intextscene = true;
  g.textmode.phase = 2;
  g.scripts[1].name = g.textmode.name_of_scene = "talk";
  g.scripts[1].skript.Add("level(1){row(1;Hello;true)}");
  gamestep();
  EXPECT_EQ(num("b"), 1);  // loop1 went on after its wait
  EXPECT_EQ(g.ctxline[3], 0);
  EXPECT_EQ(g.ctxcolumn[3], 1);
  g.textmode.intextscene = false;
  gamestep();
  EXPECT_EQ(num("c"), 2);  // loop2 started again from its top
  EXPECT_EQ(num("d"), -999);
}

// ---- walk-then-act --------------------------------------------------------------------------

class WalkThenActTest : public RunnerStepTest {
 protected:
  void SetUp() override {
    RunnerStepTest::SetUp();
    Rroomchar& hero = g.roomchars[1];
    hero.instance = "hero";
    hero.lookto = 999;
    // Cells count from 1: 110 / 20 = 5.5 lies in column 6 and 90 / 20 = 4.5 in row 5, so the hero
    // starts on his target.
    hero.walkto = TPoint{6, 5};
    hero.position = TPoint2{110, 90};  // cell (6, 5) of 20 pixels
    g.focuschar = "hero";
    g.pendingaction = "{setnum(acted;1)";  // as a click records it
    // No cell recorded yet; the first step copies the walk target here.
    g.actioncell = TPoint{-1, -1};
    g.currentcommand = "look";
    g.commandtable[1] = Rcommand{"look", "Look at", "Look at"};
    // The first character is left out of the click text ("Look at Door") but stays in
    // linkitemname.
    g.infotext = "xDoor";
  }
  // Accepts both outcomes of a released action: still waiting in the queue, or already run within
  // the same step.
  static bool queued() { return g.eventqueue.IndexOf("{setnum(acted;1)") != -1 || num("acted") == 1; }
};

TEST_F(WalkThenActTest, TheBlockRunsWhenTheCharacterStandsOnItsTarget) {
  g.roomchars[1].position = TPoint2{50, 90};  // still walking
  g.roomchars[1].walkpixel = TPoint2{4, 0};
  gamestep();
  EXPECT_FALSE(queued());
  EXPECT_EQ(g.clickactiontext, "Look at Door");
  EXPECT_EQ(g.actioncell, (TPoint{6, 5}));
  g.roomchars[1].position = TPoint2{110, 90};
  gamestep();
  EXPECT_FALSE(queued()) << "still sliding between cells";
  g.roomchars[1].walkpixel = TPoint2{};
  g.roomchars[1].lookto = 3;
  gamestep();
  EXPECT_FALSE(queued()) << "still turning";
  g.roomchars[1].lookto = 999;
  gamestep();
  EXPECT_TRUE(queued());
  EXPECT_TRUE(g.pendingaction.empty());
  EXPECT_TRUE(g.currentcommand.empty());  // back to walking
  EXPECT_EQ(g.linkitemname, "xDoor");
}

// The first step ties the action to cell (6, 5). A walk target of (2, 5) no longer matches and
// drops it for good: returning to (6, 5) does not bring it back.
TEST_F(WalkThenActTest, ANewWalkTargetDropsTheAction) {
  g.roomchars[1].position = TPoint2{50, 90};
  g.linkitem = "key";
  gamestep();
  g.roomchars[1].walkto = TPoint{2, 5};
  gamestep();
  EXPECT_TRUE(g.pendingaction.empty());
  EXPECT_TRUE(g.linkitem.empty());
  g.roomchars[1].position = TPoint2{110, 90};
  g.roomchars[1].walkto = TPoint{6, 5};
  gamestep();
  EXPECT_FALSE(queued());
}

TEST_F(WalkThenActTest, WithoutAFocusCharacterTheBlockRunsAtOnce) {
  g.focuschar = "\"none\"";
  gamestep();
  EXPECT_TRUE(queued());
}

TEST_F(WalkThenActTest, ARightClickLooksUpTheCommandBlockOfTheTargetThenTheCantBlocks) {
  struct Case {
    const char* name;
    std::vector<std::string> object, hero;
    std::string expected;
  };
  // The order of search is the target's on(look), then the hero's cantlook, then cantall. In the
  // second case cantall is written first and still loses, so the name decides and not the
  // position.
  const std::vector<Case> cases = {
      {"the target's block", {"on(look){setnum(x;1)}"}, {"on(cantlook){setnum(x;2)}"}, "{setnum(x;1)"},
      {"cant + command",
       {"on(use){setnum(x;1)}"},
       {"on(cantall){setnum(x;3)} on(cantlook){setnum(x;2)}"},
       "{setnum(x;2)"},
      {"cantall", {}, {"on(cantall){setnum(x;3)}"}, "{setnum(x;3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The fixture's recorded action would otherwise enter the queue too, and index 0 could not be
    // expected of the looked-up block.
    g.pendingaction.clear();
    g.rooms[1].objekt[1].skript.lines() = c.object;
    g.roomchars[1].charskript.lines() = c.hero;
    g.hovertarget = "obj1";
    g.rightclickhandled = true;
    gamestep();
    // The hero stands on his target: the block is queued at once.
    EXPECT_EQ(g.eventqueue.IndexOf(c.expected), 0);
    EXPECT_FALSE(g.rightclickhandled);
  }
}

// ---- dialogue rows -----------------------------------------------------------------------------

class DialogueRowsTest : public RunnerStepTest {
 protected:
  void SetUp() override {
    RunnerStepTest::SetUp();
    g.scripts[7].name = "talk";
    g.scripts[7].skript.lines() = {"level(1){row(1;Hello;true) row(2;Bye;false)", "  row(12;Odd;true) row(3;Ask;1)}",
                                   "level(2){row(1;Deeper;false)}"};
    Rtextmode& t = g.textmode;
    t.intextscene = true;
    t.name_of_scene = "talk";
    t.currentlevel = 1;
    t.phase = 1;
    // With -1 a row has no stored flag yet, and the step takes it from the script: row 2, written
    // as false, becomes 0.
    for (auto& level : t.rows[7]) {
      for (auto& row : level) row = -1;
    }
  }
};

TEST_F(DialogueRowsTest, RowsShownByTheirFlagWithTheirNumberInFront) {
  gamestep();
  EXPECT_EQ(g.textmode.phase, 2);
  EXPECT_EQ(g.textmode.rowcount, 2);
  EXPECT_EQ(g.textchoices[1], "1Hello");
  EXPECT_EQ(g.textchoices[2], "3Ask");
  EXPECT_EQ(g.textmode.rows[7][1][2], 0);
  // A flag once set stays for the scene, level and row.
  g.textmode.rows[7][1][2] = 1;
  // Phase 3 has the next step collect the rows again. Choices are packed without gaps, so Bye
  // takes place 2 and Ask moves to 3, while the digit in front remains the script's row number.
  g.textmode.phase = 3;
  gamestep();
  EXPECT_EQ(g.textmode.rowcount, 3);
  EXPECT_EQ(g.textchoices[2], "2Bye");
}

// Level 2 exists but its one row is hidden, so the first step merely switches to level 1 and the
// second shows the rows. A missing level is replaced within a single step.
TEST_F(DialogueRowsTest, ALevelWithoutRowsFallsBackToLevel1AndAnEmptyLevel1EndsTheScene) {
  g.textmode.currentlevel = 2;
  gamestep();
  EXPECT_EQ(g.textmode.currentlevel, 1);
  EXPECT_EQ(g.textmode.phase, 1);
  gamestep();
  EXPECT_EQ(g.textmode.phase, 2);

  g.textmode.currentlevel = 5;  // missing: level 1 instead
  g.textmode.phase = 1;
  gamestep();
  EXPECT_EQ(g.textmode.currentlevel, 1);
  EXPECT_EQ(g.textmode.rowcount, 2);

  // Stored zeros override the true flags in the script, which leaves level 1 with nothing to show.
  for (auto& row : g.textmode.rows[7][1]) row = 0;
  g.textmode.phase = 1;
  gamestep();
  EXPECT_FALSE(g.textmode.intextscene);
}

TEST_F(DialogueRowsTest, ASceneWithoutLevel1EndsInsteadOfSearchingForever) {
  g.scripts[7].skript.lines() = {"level(2){row(1;Deeper;true)}"};
  g.textmode.currentlevel = 3;
  gamestep();
  EXPECT_FALSE(g.textmode.intextscene);
}

// Slot 4 has no part in the scene, yet its speaking time holds the rows back; phase stays 1, so
// the next step tries again.
TEST_F(DialogueRowsTest, RowsWaitUntilNobodySpeaks) {
  g.roomchars[4].speaktime = 10;
  gamestep();
  EXPECT_EQ(g.textmode.phase, 1);
  g.roomchars[4].speaktime = 0;
  gamestep();
  EXPECT_EQ(g.textmode.phase, 2);
}

}  // namespace
}  // namespace vm
