// The hover target under the mouse, on a world built in memory: the hit
// tests' edges and drawing order, who is never a target, inventory grids,
// the interface rooms, dialogue rows, the built-in menu, the mouse and
// mouseout events of a target change, and input no game could make.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "script/script.h"
#include "state/globals.h"
#include "support/enginefixture.h"
#include "support/ingame.h"
#include "world/world.h"

namespace vm {
namespace {

// A world of three rooms with the hall active, one object definition, one character definition and
// three items. Tests place instances with object() and character(), send the mouse with move() and
// compare the target's name, which is a kind of three letters and a slot number, or "walk" for the
// bare floor.
class HoverTest : public Tenginetest {
 protected:
  // Again for each case of a table: the state from scratch.
  void SetUp() override {
    freshingame();
    // The records are written directly here, so an index built for an earlier case would describe
    // objects that are gone.
    forgetobjectindex();
    // A character's layer is its y divided by this cell size, so tests that change it move
    // characters between layers.
    g.coarsecell = 20;
    g.roomcount = 3;
    g.rooms[1].name = "hall";
    g.rooms[2].name = "bar";
    g.rooms[3].name = "side";
    g.activeroom = 1;
    g.objects[1].name = "box";
    g.objects[1].width = 40;
    g.objects[1].height = 30;
    Rcharacter& man = g.characters[1];
    man.name = "man";
    man.width[1] = 20;
    man.height[1] = 60;
    // The definition is filled at index 1 alone, matching the aktion of 1 that character() sets.
    man.middle[1] = TPoint{10, 10};
    Rfont& font = g.fontlist[1];
    font.patheight = 16;
    // With 8 pixels for each printable character, text widths can be worked out by counting
    // letters: "Really?" is 7 x 8 = 56.
    for (int b = 32; b <= 255; ++b) font.charwidths[b] = 8;
    g.fontcount = 1;
    const char* names[] = {"rope", "key", "coin"};
    // The item numbers follow from this order: rope is ite1, key is ite2 and coin is ite3 in the
    // expected targets.
    for (int i = 1; i <= 3; ++i) g.items[i].name = names[i - 1];
    g.itemcount = 3;
  }
  void TearDown() override { resetglobals(); }

  // Room object slot of a room at (x, y), 40 x 30, with mouse and mouseout
  // blocks that name it.
  static Rroomobj& object(int room, int slot, float x, float y, int viewstyle = 0, int middleplus = 0) {
    Rroom& r = g.rooms[room];
    // Raised but not lowered, so slots can be filled in any order and the slots skipped stay free.
    r.maxobj = std::max(r.maxobj, slot);
    Rroomobj& o = r.objekt[slot];
    const std::string name = "o" + std::to_string(room) + "_" + std::to_string(slot);
    o.instance = name;
    o.source = "box";
    o.sourcenum = 1;
    o.zustand = 1;
    // -1 means that no temporary state is in force; otherwise this holds the state to go back to.
    o.inst_zustand = -1;
    o.position = TPoint2{x, y};
    o.viewstyle = viewstyle;
    o.middleplus = middleplus;
    // An object without a script is no target, so the blocks are needed for the hit tests as well
    // as for the event tests.
    o.skript = {"on(mouse){in(" + name + ")} on(mouseout){out(" + name + ")}"};
    return o;
  }
  // Room character slot in the hall, 20 x 60 about its middle (10, 10):
  // its box spans x - 10 .. x + 10 and y - 10 .. y + 50.
  static Rroomchar& character(int slot, float x, float y) {
    Rroomchar& c = g.roomchars[slot];
    c.instance = "c" + std::to_string(slot);
    c.source = "man";
    c.sourcenum = 1;
    // Characters are in one list for all rooms; this name decides in which room the character
    // stands.
    c.iswhere = "hall";
    c.aktion = 1;
    c.zoom = 1;
    c.startdirection = 1;
    c.position = TPoint2{x, y};
    c.charskript = {"on(mouse){in(" + c.instance + ")}"};
    return c;
  }
  // One 40 x 40 cell at (30, 5) of the room, showing the global inventory's "key".
  static void onecellgrid(int room) {
    Rroom& r = g.rooms[room];
    r.has_itemmap = true;
    r.itemmap = TRect{0, 0, 1, 1};
    // The factor 0.8 gives the cell its 40 pixels.
    r.itemwidth = r.itemheight = 0.8;
    g.globalinventory[1] = {"key"};
    g.globalinventorypos[1] = 1;
  }
  static std::string move(int x, int y) {
    // The target stays in g between moves. If the handler leaves it alone, move() returns the one
    // from before, which some tests rely on.
    handlemousemove(0, x, y);
    return g.hovertarget;
  }
  static std::vector<std::string> queue() { return g.eventqueue.lines(); }
};

TEST_F(HoverTest, ObjectEdgesAreOutsideAndTheRoomScrollAndSideBarMoveTheBox) {
  // The box is 100..140 by 50..80 and its border does not count, so the hits run from 101 to 139
  // and from 51 to 79. Scrolled by (30, 10) with a side bar of 20, it starts at 100 - 30 + 20 = 90
  // and 50 - 10 = 40: x 90 is its edge and (91, 41) the first point inside.
  struct Case {
    const char* name;
    int scrollx, scrolly, wx;
    int x, y;
    const char* target;
  } cases[] = {
      {"left edge", 0, 0, 0, 100, 60, "walk"},
      {"just inside left", 0, 0, 0, 101, 60, "obj1"},
      {"right edge", 0, 0, 0, 140, 60, "walk"},
      {"just inside bottom right", 0, 0, 0, 139, 79, "obj1"},
      {"top edge", 0, 0, 0, 120, 50, "walk"},
      {"bottom edge", 0, 0, 0, 120, 80, "walk"},
      {"scrolled, old place", 30, 10, 20, 135, 75, "walk"},
      {"scrolled left edge", 30, 10, 20, 90, 45, "walk"},
      {"scrolled inside", 30, 10, 20, 91, 41, "obj1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new world; gtest itself calls SetUp only once for the whole test.
    SetUp();
    object(1, 1, 100, 50);
    g.rooms[1].position = TPoint{c.scrollx, c.scrolly};
    g.rooms[1].wx = c.wx;
    EXPECT_EQ(move(c.x, c.y), c.target);
  }
}

TEST_F(HoverTest, TheTargetIsWhatIsDrawnOnTop) {
  // Every object covers (120, 60); a character at (120, 40) does too, its
  // layer 40 / cell rounded.
  struct Obj {
    // Style 0 lies at the back, 2 at the front, and 1 goes among the characters on the layer given
    // by middleplus.
    int viewstyle, middleplus;
  };
  // The character stands at y 40. With a cell of 40 it is on layer 1 and wins over an object on
  // layer 1; with a cell of 2 it is on layer 20 and loses to an object on layer 21. An object on
  // layer 49 is no target at all.
  struct Case {
    const char* name;
    std::vector<Obj> objects;
    int cell;  // 0: no character
    const char* target;
  } cases[] = {
      {"later slot", {{0, 0}, {0, 0}}, 0, "obj2"},
      {"front over back", {{2, 0}, {0, 0}}, 0, "obj1"},
      {"higher layer", {{1, 5}, {1, 3}}, 0, "obj1"},
      {"character over an object on its layer", {{0, 0}, {1, 1}}, 40, "chr1"},
      {"object on a nearer layer over a character", {{1, 21}}, 2, "obj1"},
      {"character over the background", {{0, 0}}, 40, "chr1"},
      {"front object over a character", {{2, 0}}, 40, "obj1"},
      {"layer beyond 48", {{1, 49}}, 0, "walk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    int slot = 0;
    // Slots are given out in list order, so "obj2" is the second entry of the case.
    for (const Obj& o : c.objects) object(1, ++slot, 100, 50, o.viewstyle, o.middleplus);
    if (c.cell > 0) {
      g.coarsecell = c.cell;
      character(1, 120, 40);
    }
    EXPECT_EQ(move(120, 60), c.target);
  }
}

TEST_F(HoverTest, HiddenScriptlessAndControlledThingsAreNeverTargets) {
  struct Case {
    const char* name;
    // Applied after both things have been hit once, so that the change alone can explain the miss.
    // The lambdas capture nothing, which lets them convert to a plain function pointer. For the
    // last case a cell of 2 puts the character at y 100 on layer 50.
    void (*change)();
    int x, y;  // where the object or character was
  } cases[] = {
      {"state 0", [] { g.rooms[1].objekt[1].zustand = 0; }, 120, 60},
      {"empty script", [] { g.rooms[1].objekt[1].skript.Clear(); }, 120, 60},
      {"free slot", [] { g.rooms[1].objekt[1].instance.clear(); }, 120, 60},
      {"unknown definition", [] { g.rooms[1].objekt[1].sourcenum = -1; }, 120, 60},
      {"controlled character", [] { g.focuschar = "c1"; }, 300, 100},
      {"character elsewhere", [] { g.roomchars[1].iswhere = "bar"; }, 300, 100},
      {"character state outside the table", [] { g.roomchars[1].aktion = 37; }, 300, 100},
      {"character beyond layer 48", [] { g.coarsecell = 2; }, 300, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    object(1, 1, 100, 50);
    character(1, 300, 100);
    // If a thing were not a target to begin with, the check after the change would prove nothing.
    ASSERT_EQ(move(120, 60), "obj1");
    ASSERT_EQ(move(300, 100), "chr1");
    c.change();
    EXPECT_EQ(move(c.x, c.y), "walk");
  }
}

TEST_F(HoverTest, ACharacterBoxFollowsZoomFacingAndTheSideBar) {
  // Middle x 5: the box spans x - 5 .. x + 15, facing left x - 15 .. x + 5.
  struct Case {
    const char* name;
    int direction;
    bool useleft;
    double zoom;
    int wx;
    int x;
    bool hit;
  } cases[] = {
      {"right of the middle", 1, false, 1, 0, 212, true},
      {"left of the box", 1, false, 1, 0, 187, false},
      {"facing left: mirrored", 4, false, 1, 0, 187, true},
      {"facing left: right side gone", 4, false, 1, 0, 212, false},
      {"drawn for the left", 4, true, 1, 0, 212, true},
      {"twice as large", 1, false, 2, 0, 228, true},
      {"side bar moves it right", 1, false, 1, 50, 262, true},
      {"side bar: old place", 1, false, 1, 50, 196, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    g.characters[1].middle[1].x = 5;
    // Pictures already drawn for the left are not mirrored, so the box stays as it is for the
    // right.
    g.characters[1].useleft = c.useleft;
    g.rooms[1].wx = c.wx;
    Rroomchar& ch = character(1, 200, 100);
    ch.startdirection = static_cast<Byte>(c.direction);
    ch.zoom = c.zoom;
    EXPECT_EQ(move(c.x, 120), c.hit ? "chr1" : "walk");
  }
}

TEST_F(HoverTest, InventoryCellsShowItemsAndAnEmptyCellIsNoItem) {
  // A bottom taskbar 100 high with a picture; five cells of 40 with gaps of
  // 10 from x 30, the row from y 385 (taskbar top 380 + 5 + the map's top).
  struct Case {
    const char* name;
    int maptop, position;
    bool focus;
    int x, y;
    const char* target;
  } cases[] = {
      {"first cell", 0, 1, false, 50, 400, "ite2"},
      {"second cell", 0, 1, false, 100, 400, "ite3"},
      {"cell edge", 0, 1, false, 70, 400, ""},
      {"empty cell below the world", 0, 1, false, 200, 400, ""},
      {"empty cell in the world band", -60, 1, false, 200, 340, "walk"},
      {"scrolled by one", 0, 2, false, 50, 400, "ite3"},
      {"controlled character's inventory", 0, 1, true, 50, 400, "ite1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    g.taskbaron = true;
    g.taskbarroom = 2;
    g.taskbary = 100;
    Rroom& bar = g.rooms[2];
    bar.mainimage = "bar";
    bar.has_itemmap = true;
    bar.itemmap = TRect{0, c.maptop, 5, 1};
    bar.itemwidth = bar.itemheight = 0.8;
    bar.itemspacing = 10;
    g.globalinventory[1] = {"key", "coin", "rope"};
    // The first item shown: at 2 the list starts with "coin", so the first cell gives ite3.
    g.globalinventorypos[1] = static_cast<Word>(c.position);
    if (c.focus) {
      // The controlled character stands far from the tested cells, so only its inventory can
      // matter.
      Rroomchar& hero = character(5, 600, 100);
      g.focuschar = hero.instance;
      hero.inventory[1] = {"rope"};
      hero.inventory_pos[1] = 1;
    }
    EXPECT_EQ(move(c.x, c.y), c.target);
  }
}

TEST_F(HoverTest, InterfaceRoomsHaveTheirOwnTargets) {
  // Each kind of room gives its targets its own prefix: any, bed, sub or coi. The slot numbers
  // count within that room.
  struct Case {
    const char* name;
    void (*setup)();
    int x, y;
    const char* target;
  } cases[] = {
      {"always-present room",
       [] {
         g.anyroomname = "side";
         g.anyroom = 3;
         object(3, 1, 100, 50);
       },
       120, 60, "any1"},
      {"always-present room over the world",
       [] {
         g.anyroomname = "side";
         g.anyroom = 3;
         object(1, 1, 100, 50);
         // Slot 2 differs from the world object's slot 1, so the number also shows which room won.
         object(3, 2, 100, 50);
       },
       120, 60, "any2"},
      {"taskbar object, shown 380 down",
       [] {
         g.taskbaron = true;
         g.taskbarroom = 2;
         g.taskbary = 100;
         // The bar's top is at 480 - 100 = 380, so the object is on screen at y 400..430.
         object(2, 1, 10, 20);
       },
       30, 410, "bed1"},
      {"no taskbar targets while the room is not shown",
       [] {
         g.taskbaron = true;
         g.taskbarroom = 2;
         g.taskbary = 100;
         g.fadestate = Tfadestate::leer;
         object(2, 1, 10, 20);
       },
       30, 410, ""},
      {"subroom hides the world",
       [] {
         g.subroomopen = true;
         g.subroomindex = 3;
         // The object lies right under the mouse, yet an open subroom takes the whole screen and
         // no "walk" is left either.
         object(1, 1, 100, 50);
       },
       120, 60, ""},
      {"subroom object",
       [] {
         g.subroomopen = true;
         g.subroomindex = 3;
         object(3, 1, 100, 50);
       },
       120, 60, "sub1"},
      {"coin object at the coin, its room's side bar not counted",
       [] {
         g.coinactive = true;
         g.coinroom = 3;
         g.coinpos = TPoint{200, 100};
         // The box is 210..250 by 110..140, and the mouse is one pixel inside its corner. Counting
         // the side bar would start it at 240 and miss.
         g.rooms[3].wx = 30;
         object(3, 1, 10, 10);
       },
       211, 111, "coi1"},
      {"subroom grid, where the subroom is drawn",
       [] {
         g.subroomopen = true;
         g.subroomindex = 3;
         onecellgrid(3);
       },
       50, 20, "ite2"},
      {"coin grid, moved by the coin position and the game height as drawn",
       [] {
         g.coinactive = true;
         g.coinroom = 3;
         // The cell moves to x 30 + 100 = 130 and y 5 - 400 + 480 = 85, so (150, 100) is inside
         // it. Without the game height it would lie far above the screen.
         g.coinpos = TPoint{100, -400};
         onecellgrid(3);
       },
       150, 100, "ite2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setup();
    EXPECT_EQ(move(c.x, c.y), c.target);
  }
}

TEST_F(HoverTest, FlipAndMirrorTurnTheWorldButNotTheAlwaysPresentRoom) {
  object(1, 1, 100, 50);
  // A mirrored x is taken as 640 - x, so 520 reads as 120. Flipping does the same with 480, and
  // 420 reads as 60.
  g.effects.mirror = true;
  EXPECT_EQ(move(120, 60), "walk");
  EXPECT_EQ(move(520, 60), "obj1");
  g.effects.flip = true;
  EXPECT_EQ(move(520, 420), "obj1");
  g.anyroomname = "side";
  g.anyroom = 3;
  object(3, 1, 100, 50);
  // At (120, 60) the turned world has only floor, so this hit comes from coordinates that were not
  // turned.
  EXPECT_EQ(move(120, 60), "any1");
}

TEST_F(HoverTest, MouseoutOfTheOldTargetThenMouseOfTheNew) {
  object(1, 3, 100, 50);
  object(1, 5, 300, 50);
  move(120, 60);
  // A queued line is the block's body with its opening brace and without the closing one.
  EXPECT_EQ(queue(), std::vector<std::string>{"{in(o1_3)"});
  g.eventqueue.Clear();
  // No step runs in this test, so the queue and its flag are emptied by hand between moves.
  g.hoverqueued = false;
  EXPECT_EQ(move(320, 60), "obj5");
  EXPECT_EQ(queue(), (std::vector<std::string>{"{out(o1_3)", "{in(o1_5)"}));
  EXPECT_TRUE(g.hoverqueued);
  g.eventqueue.Clear();
  move(330, 70);
  EXPECT_TRUE(queue().empty());
  // In a cutscene the target still changes, with no on(mouse) and so no
  // mouseout after it.
  g.cutmode.incutscene = true;
  EXPECT_EQ(move(500, 300), "walk");
  // This object got its mouse event before the cutscene began, so its mouseout is still owed. The
  // next one entered gets none and therefore owes nothing when left.
  EXPECT_EQ(queue(), std::vector<std::string>{"{out(o1_5)"});
  EXPECT_EQ(g.lasthovertarget, "");
  g.eventqueue.Clear();
  EXPECT_EQ(move(120, 60), "obj3");
  EXPECT_EQ(move(500, 300), "walk");
  EXPECT_TRUE(queue().empty());
}

TEST_F(HoverTest, MouseoutGoesToTheRoomThatGotTheMouse) {
  object(1, 1, 100, 50);
  // The same slot as in the hall, with a script of its own. Looking up "obj1" in the room now
  // active would queue out(other); the room has to be remembered with the target.
  object(2, 1, 100, 50).skript = {"on(mouseout){out(other)}"};
  move(120, 60);
  g.eventqueue.Clear();
  g.activeroom = 2;
  g.rooms[2].objekt[1].zustand = 0;  // nothing under the mouse in the new room
  EXPECT_EQ(move(120, 60), "walk");
  EXPECT_EQ(queue(), std::vector<std::string>{"{out(o1_1)"});
}

TEST_F(HoverTest, ATargetChangeResetsInfoTextCursorAndCommand) {
  // The command is dropped when the cursor is intelligent or does nothing, unless the walking slot
  // is chosen or an item is being held or given. The info text and the temporary cursor are reset
  // in every case.
  struct Case {
    const char* name;
    bool intelligent, donothing;
    int befehl;
    const char* command;
    bool reset;
  } cases[] = {
      {"intelligent cursor", true, false, 3, "look", true}, {"do-nothing cursor", false, true, 2, "look", true},
      {"plain cursor", false, false, 3, "look", false},     {"walking slot", true, false, 1, "look", false},
      {"holding an item", true, false, 3, "link", false},   {"giving an item", true, false, 3, "givelink", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    object(1, 1, 100, 50);
    Rmouse& m = g.mousedata;
    m.intelligent = c.intelligent;
    m.donothing = c.donothing;
    m.rightclick = 1;
    m.currentbefehl = c.befehl;
    m.instmouse = 4;
    g.currentcommand = c.command;
    g.infotext = "1box";
    move(120, 60);
    EXPECT_EQ(g.infotext, "");
    EXPECT_EQ(m.instmouse, 0);
    EXPECT_EQ(g.commandreset, c.reset);
    EXPECT_EQ(g.currentcommand, c.reset ? "" : c.command);
    g.infotext = "1box";
    move(121, 61);  // the same target: nothing is reset
    EXPECT_EQ(g.infotext, "1box");
  }
}

TEST_F(HoverTest, ATargetChangeRestoresTemporaryStatesInEveryRoom) {
  Rroomobj& lamp = object(2, 4, 0, 0);
  // Renamed before the first move, so that the index built there knows it by the name the command
  // uses.
  lamp.instance = "lamp";
  object(1, 1, 100, 50);
  move(500, 300);  // the list of temporary states is known from here on
  // The command shows state 3 and keeps the old state 1 in inst_zustand. The list already exists
  // at this point, so the command has to add the lamp to it.
  docommand("instobj(lamp;3)");
  ASSERT_EQ(lamp.zustand, 3);
  ASSERT_EQ(lamp.inst_zustand, 1);
  move(501, 300);  // the same target: the state stays
  EXPECT_EQ(lamp.zustand, 3);
  // The lamp is in room 2 while the hall is active, so the restoring cannot be limited to the room
  // on screen.
  move(120, 60);
  EXPECT_EQ(lamp.zustand, 1);
  EXPECT_EQ(lamp.inst_zustand, -1);
  for (int q = 1; q <= 10; ++q) EXPECT_EQ(lamp.zustand_speicher[q], 255);
  // Records replaced wholesale (a save loaded) are looked at anew.
  lamp.zustand = 7;
  lamp.inst_zustand = 2;
  // These fields were set without the command, so the list does not hold the lamp; forgetting it
  // makes the next move search the rooms again.
  forgetobjectindex();
  move(500, 300);
  EXPECT_EQ(lamp.zustand, 2);
  EXPECT_EQ(lamp.inst_zustand, -1);
}

TEST_F(HoverTest, TheReallyQuestionsMiddleColumnIsNo) {
  // "Really?" is 56 wide in font 1, 16 high: yes 282..320, no 320..358,
  // rows 240..259.
  g.menuopen = g.menuconfirm = true;
  // Both columns reach 38 pixels from the middle of the screen at 320. The pixel 320 itself
  // belongs to "no", while 282, 358 and rows 240 and 259 still count, unlike an object's border.
  struct Case {
    int x, y;
    const char* answer;
  } cases[] = {{320, 240, "no"}, {319, 240, "yes"}, {282, 259, "yes"}, {281, 250, ""},
               {358, 250, "no"}, {359, 250, ""},    {320, 260, ""},    {320, 239, ""}};
  for (const Case& c : cases) {
    move(c.x, c.y);
    EXPECT_EQ(g.confirmbutton, c.answer) << c.x << "," << c.y;
  }
  EXPECT_EQ(g.hovertarget, "walk");  // the world is still looked at
}

TEST_F(HoverTest, MenuButtonsAndSlotsUnderTheMouse) {
  g.menuopen = true;
  // Works out the boxes of the buttons, so it has to run before the first move.
  menulayout();
  // Set by hand to a target that the empty world could not give, so a new search would show.
  g.hovertarget = "obj7";
  // The same point (300, 380) appears twice: the button for switching text exists only while
  // menutextbutton is set.
  struct Case {
    int x, y;
    bool textbutton;
    const char* button;
  } cases[] = {
      {101, 51, false, "slot1"},   {101, 66, false, "slot1"},     {101, 67, false, "slot2"},
      {319, 219, false, "slot10"}, {100, 60, false, ""},          {101, 220, false, ""},
      {450, 80, false, "load"},    {450, 66, false, ""},          {489, 110, false, "save"},
      {401, 160, false, "new"},    {450, 200, false, "quit"},     {300, 355, false, "textspeed"},
      {300, 380, false, ""},       {300, 380, true, "textonoff"},
  };
  for (const Case& c : cases) {
    g.menutextbutton = c.textbutton;
    move(c.x, c.y);
    EXPECT_EQ(g.menubutton, c.button) << c.x << "," << c.y;
  }
  EXPECT_EQ(g.hovertarget, "obj7");  // kept while the menu is open
}

TEST_F(HoverTest, DialogueRowsUnderTheMouse) {
  g.textmode.intextscene = true;
  g.textmode.rowcount = 3;
  // The first character is a mark in front of the item's name, so these rows are rope, item 1, and
  // key, item 2.
  g.textchoices[1] = "1rope";
  g.textchoices[2] = "1key";
  // At 320 wide, x 70 is 60 pixels right of the rows' left edge at 10 and gives row 2. At 640 wide
  // the cells are twice as large: x 45 is in the first one, and y 440 is inside the item band,
  // which it misses at 320.
  struct Case {
    const char* name;
    bool items;
    int width;
    int x, y;
    int row;
    const char* target;
  } cases[] = {
      {"320 wide: 30-pixel cells", true, 320, 70, 460, 2, "ite2"},
      {"640 wide: 60-pixel cells", true, 640, 45, 440, 1, "ite1"},
      {"above the item band", true, 320, 45, 440, -1, ""},
      {"beyond the rows", true, 640, 200, 440, -1, ""},
      {"bottom text row", false, 640, 20, 479, 3, ""},
      {"middle text row", false, 640, 20, 460, 2, ""},
      {"above the text rows", false, 640, 20, 420, -1, ""},
      {"left of the text rows", false, 640, 5, 479, -1, ""},
  };
  // The state is not rebuilt between these cases, so a miss has to clear the row and the target
  // left by the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.textsceneitems = c.items;
    g.gamewidth = c.width;
    g.textmode.x = 10;
    move(c.x, c.y);
    EXPECT_EQ(g.textmode.mouseover, c.row);
    std::string target = c.target;
    // The table uses the item's usual name; in a dialogue the same number comes with the prefix
    // "tsi".
    if (!target.empty()) target.replace(0, 3, "tsi");
    EXPECT_EQ(g.hovertarget, target);
  }
}

TEST_F(HoverTest, TheTaskbarPopsNearItsEdgeAndClosesWhenLeft) {
  g.taskbaron = g.taskbarauto = true;
  g.taskbary = 100;
  // The rows are one path and their order matters. The bar opens within 12 pixels of the screen's
  // edge, at 480 - 12 = 468, and then stays open up to 32 pixels beyond its own top, 380 - 32 =
  // 348. So 400 counts as popped only because the bar is already open.
  const struct {
    int y;
    bool popped;
  } bottom[] = {{467, false}, {468, true}, {400, true}, {348, true}, {347, false}};
  for (const auto& c : bottom) {
    move(300, c.y);
    EXPECT_EQ(g.taskbarpopped, c.popped) << "bottom, y " << c.y;
  }
  g.taskbarattop = true;
  g.taskbarheight = 50;
  // At the top the same distances give 12 for opening and 50 + 32 = 82 for staying open.
  const struct {
    int y;
    bool popped;
  } top[] = {{13, false}, {12, true}, {82, true}, {83, false}};
  for (const auto& c : top) {
    move(300, c.y);
    EXPECT_EQ(g.taskbarpopped, c.popped) << "top, y " << c.y;
  }
}

// The world lies above a bottom taskbar's shown part and below a top one's,
// by as much more as the bar has slid out; a bar whose room has no picture
// takes no room from the world's things. A taskbar 60 high: taskbary 60 at
// the bottom, 2 x 480 - 60 at the top. The world's object o1_1 covers
// 10..50 x 0..478; the top bar's object o2_1 sits in the bar's picture at
// 415 (the bar's picture is a screen high, the bar at its foot), on screen
// at -5..25, over the world's object.
TEST_F(HoverTest, TheWorldLiesBesideTheTaskbarsShownPart) {
  struct Case {
    const char* name;
    bool top, picture;
    int offset, x, y;
    const char* target;
  } cases[] = {
      {"bottom: above the bar", false, true, 0, 300, 419, "walk"},
      {"bottom: the bar's top row", false, true, 0, 300, 420, ""},
      {"bottom: object above the bar", false, true, 0, 30, 419, "obj1"},
      {"bottom: object behind the bar", false, true, 0, 30, 420, ""},
      {"bottom: slid out by 40", false, true, 40, 300, 459, "walk"},
      {"bottom: slid out by 40, the bar", false, true, 40, 300, 460, ""},
      {"top: the bar's last row", true, true, 0, 300, 59, ""},
      {"top: below the bar", true, true, 0, 300, 60, "walk"},
      {"top: far below the bar", true, true, 0, 300, 479, "walk"},
      {"top: object below the bar", true, true, 0, 30, 60, "obj1"},
      {"top: object behind the bar", true, true, 0, 30, 59, ""},
      {"top: the bar's object over the world", true, true, 0, 30, 20, "bed1"},
      {"top: below the bar's object, still the bar", true, true, 0, 30, 25, ""},
      {"top: slid out by 40", true, true, -40, 300, 20, "walk"},
      {"top: slid out by 40, the bar", true, true, -40, 300, 19, ""},
      {"top: slid out by 40, its object gone up", true, true, -40, 30, 5, ""},
      {"top: hidden whole", true, true, -60, 300, 0, "walk"},
      {"top: no picture, the world's object", true, false, 0, 30, 20, "obj1"},
      {"top: no picture, the floor still beside the bar", true, false, 0, 300, 20, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    g.taskbaron = true;
    g.taskbarattop = c.top;
    g.taskbarheight = 60;
    // At the top the value is 960 - 60 = 900 and not the height itself.
    g.taskbary = c.top ? 2 * 480 - 60 : 60;
    g.taskbaroffset = c.offset;
    g.taskbarroom = 2;
    g.objects[2].name = "tall";
    g.objects[2].width = 40;
    g.objects[2].height = 480;
    // A box's border does not count, so starting at -1 makes screen row 0 a hit.
    Rroomobj& tall = object(1, 1, 10, -1);
    tall.source = "tall";
    tall.sourcenum = 2;
    if (c.picture) g.rooms[2].mainimage = "bar";
    // The bar's picture hangs 480 - 60 = 420 above its place at the foot, so 415 comes out at -5.
    // Slid out by 40 more, the object is at -45..-15, off the screen, while the bar still covers
    // rows 0..19.
    if (c.top && c.picture) object(2, 1, 10, 415);
    EXPECT_EQ(move(c.x, c.y), c.target);
  }
}

TEST_F(HoverTest, TheViewportScalesWindowPixelsWithHalvesToEven) {
  g.viewport = TRect{100, 20, 1380, 980};  // twice the game size
  move(101, 21);
  EXPECT_EQ(g.mousexy, (TPoint{0, 0}));  // 0.5
  move(103, 23);
  EXPECT_EQ(g.mousexy, (TPoint{2, 2}));  // 1.5
  move(1379, 979);
  // Rounding can give 640 or 480, one past the last pixel, so code that uses the position must
  // expect it.
  EXPECT_EQ(g.mousexy, (TPoint{640, 480}));  // 639.5, 479.5
  g.viewport = TRect{};                      // no window: game coordinates
  move(7, 9);
  EXPECT_EQ(g.mousexy, (TPoint{7, 9}));
}

TEST_F(HoverTest, NothingOutsideTheGameAndNoFaultOnAnyInput) {
  g.gamestate = Tgamestate::loadingdone;
  g.hovertarget = "before";
  move(120, 60);
  EXPECT_EQ(g.hovertarget, "before");
  // Outside the game not even the mouse position is stored.
  EXPECT_EQ(g.mousexy, TPoint{});

  // Every index the search follows points outside its table.
  g.gamestate = Tgamestate::ingame;
  object(1, 1, 100, 50);
  character(1, 120, 40);
  g.roomchars[1].sourcenum = 400;
  // From here on the room, the character's definition, the item list, the font and the last target
  // all point nowhere. The object and character were placed first so that the search has something
  // to follow.
  g.activeroom = 5000;
  g.taskbaron = true;
  g.taskbarroom = 0;
  g.anyroomname = "x";
  g.anyroom = 1001;
  g.currentinventory = 9;
  g.lasthovertarget = "obj99999";
  g.lasthoverroom = 77777;
  g.textmode.intextscene = true;
  g.textsceneitems = true;
  g.textmode.rowcount = 50;
  g.mainfont = 0;
  // The extremes matter because the viewport's origin is subtracted: INT_MIN - 100 does not fit an
  // int. The viewport of one pixel then scales what is left by 640 and 480.
  const int values[] = {INT_MIN, -100000, -1, 0, 1, 479, 480, 100000, INT_MAX};
  for (const TRect viewport : {TRect{}, TRect{100, 20, 1380, 980}, TRect{0, 0, 1, 1}}) {
    g.viewport = viewport;
    for (const int x : values) {
      for (const int y : values) EXPECT_NO_THROW(handlemousemove(0, x, y)) << x << "," << y;
    }
  }
  g.textsceneitems = false;
  // Last targets with a negative number, none, one beyond the table or no digits at all, and kinds
  // whose rooms are not open.
  for (const char* last : {"chr-3", "ite", "tsi5000", "sub1", "coi1", "bed1", "any1", "walk", "objx"}) {
    g.lasthovertarget = last;
    g.hovernamefor = "different";
    EXPECT_NO_THROW(move(1, 1)) << last;
  }
}

}  // namespace
}  // namespace vm
