// The action line: what it says for the command, the hover info text, the
// held item and the walk to an action, where it stands, and when it is empty.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "state/globals.h"
#include "support/ingame.h"
#include "world/world.h"

namespace vm {
namespace {

// Checks composeactionline, which builds the line's text and position from the shared globals in
// g, returns them and also stores the text in g.currentactiontext. The fixture gives it a small
// known world: one font with fixed widths, a walk word and two commands. Each test then changes a
// few globals, composes again and compares, so the order of assignments matters within a test.
class ActionLine : public ::testing::Test {
 protected:
  void SetUp() override {
    freshingame();
    g.fontcount = 1;
    g.fontlist[1].patheight = 20;
    g.fontlist[1].charwidths.fill(10);  // every character 10 pixels wide
    g.walkword = "Walk to";
    g.commandtable[1] = Rcommand{"look", "Look at", "Look at"};
    g.commandtable[2] = Rcommand{"use", "Use", "Use"};
    g.showactiontext = true;
    g.actiontextvisible = true;
  }
  void TearDown() override { resetglobals(); }
};

TEST_F(ActionLine, ComposesTheCommandAndTheHoverTextOrTheActionInHand) {
  struct Rcase {
    const char* name;
    std::function<void()> set;
    const char* text;
  };
  // The text is a lead plus the hover text. The lead is the walk word when no command is set, else
  // the command's table entry, with a later entry of the same id winning. An id without an entry
  // adds nothing, linktext goes in front of the hover text, and clickactiontext replaces the whole
  // line.
  const Rcase cases[] = {
      {"walking", [] {}, "Walk to door"},
      {"command", [] { g.currentcommand = "look"; }, "Look at door"},
      {"last entry with the id",
       [] {
         g.currentcommand = "look";
         g.commandtable[5] = Rcommand{"look", "Examine", "Examine"};
       },
       "Examine door"},
      {"id without entry", [] { g.currentcommand = "link"; }, "door"},
      {"held item",
       [] {
         g.currentcommand = "link";
         g.linktext = "Use key with ";
       },
       "Use key with door"},
      {"walking to act",
       [] {
         g.currentcommand = "use";
         g.linktext = "Use key with ";
         g.clickactiontext = "Use key with gate";
       },
       "Use key with gate"},
      {"nothing under the mouse", [] { g.infotext.clear(); }, "Walk to "},
      {"flag only", [] { g.infotext = "0"; }, "Walk to "},
  };
  for (const Rcase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from fresh globals, since the case before may have left a command, link
    // text or table entry behind.
    SetUp();
    // The first character is a flag and is not displayed, so "1door" reads "door" and "0" reads as
    // nothing. Set before c.set() so that a case can override it.
    g.infotext = "1door";
    c.set();
    const Ractionline line = composeactionline();
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(g.currentactiontext, c.text);
    // Centred on x 320: "Walk to door" has 12 characters, 120 pixels, so it starts at 260.
    EXPECT_EQ(line.x, 320 - static_cast<int>(std::string(c.text).size()) * 10 / 2);
    EXPECT_EQ(line.y, 460);
    EXPECT_TRUE(line.shown);
  }
}

TEST_F(ActionLine, IsEmptyUnlessTheRoomIsFullyShownOutsideCutscenesAndDialogues) {
  const std::function<void()> cases[] = {
      [] { g.fadestate = Tfadestate::fadein; },
      [] { g.cutmode.incutscene = true; },
      [] { g.textmode.intextscene = true; },
  };
  for (const auto& set : cases) {
    SetUp();
    // A leftover text, to prove that composing clears it.
    g.currentactiontext = "Walk to door";
    set();
    const Ractionline line = composeactionline();
    EXPECT_EQ(g.currentactiontext, "");
    EXPECT_FALSE(line.shown);
  }
  // Outside "ingame" no frame draws the interface: the text stays.
  SetUp();
  g.gamestate = Tgamestate::loadingdone;
  g.currentactiontext = "Walk to door";
  composeactionline();
  EXPECT_EQ(g.currentactiontext, "Walk to door");
}

TEST_F(ActionLine, StandsAboveOrBelowANamedTaskbarAndHidesBehindTheMenus) {
  g.taskbaron = true;
  g.taskbary = 60;
  g.taskbarheight = 60;
  g.taskbaroffset = 5;
  g.actiontexty = 3;
  EXPECT_EQ(composeactionline().y, 460 - 3) << "a taskbar without a room does not count";
  g.taskbarroomname = "bar";
  // 402: the line's bottom edge rests on the bar, shifted by the offset. actiontexty moves it up
  // here, but down once the bar is at the top.
  EXPECT_EQ(composeactionline().y, 480 - 20 - 60 + 5 - 3);
  g.taskbarattop = true;
  EXPECT_EQ(composeactionline().y, 60 + 5 + 3);
  g.taskbaron = false;
  // With the bar off, taskbarattop still keeps the line at the top edge.
  EXPECT_EQ(composeactionline().y, 3);

  EXPECT_TRUE(composeactionline().shown);
  g.menuopen = true;
  EXPECT_FALSE(composeactionline().shown);
  g.menuopen = false;
  g.menuroomopen = true;
  EXPECT_FALSE(composeactionline().shown);
  g.menuroomopen = false;
  g.actiontextvisible = false;
  EXPECT_FALSE(composeactionline().shown);
  EXPECT_EQ(g.currentactiontext, "Walk to ") << "composed even when not shown, for [actiontext]";
}

}  // namespace
}  // namespace vm
