// Characters and animation frames in the step, on a world built in memory.
#include <gtest/gtest.h>

#include <cmath>

#include "script/script.h"
#include "core/clock.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "world/walking.h"
#include "world/world_local.h"

namespace vm {
namespace {

// The fixture writes its world straight into the global g: one hall of 640 by 480 and one hero
// standing in it. Since g outlives a test, resetglobals runs both before and after. SetUp can also
// be called again inside a test, and the table-driven tests use this to give a case a fresh world.
class CharacterStep : public ::testing::Test {
 protected:
  void SetUp() override {
    resetglobals();
    randomize(3);
    g.gamewidth = 640;
    g.gameheight = 480;
    // A coarse cell of 20 pixels divides the 640 by 480 room into 32 columns and 24 rows, which
    // are the bounds of the loop below. Cells count from 1.
    g.coarsecell = 20;
    g.finecell = 10;
    g.roomcount = 1;
    g.rooms[1].name = "hall";
    g.rooms[1].width = 640;
    g.rooms[1].height = 480;
    for (int x = 1; x <= 32; ++x) {
      // Only the outer ring of cells is blocked, so a walk inside the room meets no obstacle.
      for (int y = 1; y <= 24; ++y) g.rooms[1].walkmap[x][y].blocked = x == 1 || y == 1 || x == 32 || y == 24;
    }
    g.characters[1].name = "hero";
    g.characters[1].walkspeed = 10;
    Rroomchar& c = g.roomchars[1];
    c.instance = "hero";
    c.source = "hero";
    c.sourcenum = 1;
    c.iswhere = "hall";
    c.moveable = true;
    c.zoom = 1;
    // Cell n begins at (n - 1) x 20, so x 70 is the middle of column 4 and y 380 the top of row
    // 20. The walk target below is that same cell, so the hero rests until a test names another.
    c.position = TPoint2{70, 380};
    c.walkto = TPoint{4, 20};
    c.startdirection = 1;
    c.aktion = 1;
    c.lookto = 999;
    g.activeroom = 1;
    g.fadestate = Tfadestate::voll;
  }
  void TearDown() override { resetglobals(); }
  static Rroomchar& hero() { return g.roomchars[1]; }
};

// The walk speed is the number of steps a cell takes, so a smaller value is faster: 20 / 10 gives
// 2 pixels a step and 20 / 5 gives 4. Zoom multiplies that, and running makes it 1.75 times as
// much, hence 3.5.
TEST_F(CharacterStep, SlideSpeedFollowsWalkSpeedZoomAndRunning) {
  struct Case {
    int walkspeed;
    double zoom;
    bool running;
    double pixels;  // covered in the first step of a cell
  } cases[] = {{10, 1, false, 2}, {10, 1, true, 3.5}, {5, 1, false, 4}, {10, 0.5, false, 1},
               {0, 1, false, 20},  // no walk speed: a cell a step, never an infinite slide
               {-3, 1, false, 20}};
  for (const Case& c : cases) {
    // Each case needs a fresh world, because the step before it has changed walkpixel and
    // walkrest.
    SetUp();
    g.characters[1].walkspeed = c.walkspeed;
    hero().zoom = c.zoom;
    hero().isrunning = c.running;
    // A whole cell is still to be slid while the position is already on the target, so the step
    // only slides and enters no new cell.
    hero().walkpixel = TPoint2{20, 0};
    characterstep();
    // The distance left is walkpixel plus walkrest. For the running case the two must add up to
    // 16.5, however they are split.
    EXPECT_FLOAT_EQ(20 - hero().walkpixel.x - hero().walkrest.x, static_cast<float>(c.pixels)) << c.walkspeed;
    EXPECT_TRUE(std::isfinite(hero().walkpixel.x));
  }
}

// A walk first moves the position a whole cell ahead and then works off the difference in
// walkpixel. One step enters the cell and ten more slide 2 pixels each, so standing is reached on
// the eleventh call.
TEST_F(CharacterStep, ACellWalkTakesTenStepsAndEndsStanding) {
  hero().walkto = TPoint{5, 20};
  characterstep();
  EXPECT_EQ(hero().position.x, 90);
  // The position went from 70 to 90 at once, and these 20 pixels are the part of the move still to
  // be slid.
  EXPECT_EQ(hero().walkpixel.x, 20);
  EXPECT_EQ(hero().aktion, 4);  // still facing down: the turn follows the step
  characterstep();
  // Heading right is direction 3. Its walking state is 6, as direction 1 had 4: the direction plus
  // 3.
  EXPECT_EQ(hero().startdirection, 3);
  EXPECT_EQ(hero().aktion, 6);
  // The call before left 18 pixels, and eight more take off 16.
  for (int i = 0; i < 8; ++i) characterstep();
  EXPECT_EQ(hero().walkpixel.x, 2);
  characterstep();
  EXPECT_EQ(hero().walkpixel.x, 0);
  // With the slide used up the state falls back from 6 to 3, the standing state of the same
  // direction.
  EXPECT_EQ(hero().aktion, 3);
}

TEST_F(CharacterStep, ACharacterInNoRoomOrLinkedBeyondObjectHundredIsHandled) {
  hero().iswhere = "nowhere";
  hero().walkto = TPoint{9, 9};
  characterstep();
  // A room name that matches no room leaves the walk target without effect.
  EXPECT_EQ(hero().position.x, 70);
  followfocusroom();  // the focus character's room does not exist: nothing to load
  // followfocusroom runs once before the test names a focus character and once with a hero whose
  // room cannot be found. Neither call may move the view away from room 1.
  g.focuschar = "hero";
  followfocusroom();
  EXPECT_EQ(g.activeroom, 1);

  hero().iswhere = "hall";
  Rroomobj& raft = g.rooms[1].objekt[150];
  raft.instance = "raft";
  raft.position = TPoint2{100, 100};
  // maxobj has to reach the raft's slot, as the objects are counted up to it.
  g.rooms[1].maxobj = 150;
  // The raft was written directly into the table, so the index has to be dropped before linkchar
  // looks it up by name.
  forgetobjectindex();
  docommand("linkchar(hero;raft)");
  // The raft moves by +30 and -10, and the linked hero must make the same move: 70 to 100 and 380
  // to 370.
  raft.position = TPoint2{130, 90};
  characterstep();
  EXPECT_EQ(hero().position.x, 100);
  EXPECT_EQ(hero().position.y, 370);
}

// A released character stays on the cell it stands on, also when it stands
// exactly on a cell edge (on either side of a half: cells 4 and 5 of 20
// pixels begin at 60 and 80), with coarse and fine cells.
TEST_F(CharacterStep, AReleasedCharacterStaysWhereItStands) {
  struct Case {
    float x, y;
    bool fine;
  } cases[] = {{60, 380, false}, {80, 380, false}, {60, 400, false}, {80, 400, false}, {70, 390, false},
               {100, 200, true},  {110, 210, true},  {105, 200, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << (c.fine ? " fine" : ""));
    SetUp();
    g.rooms[1].doppelwalkmap = c.fine;
    // The cell size has to match the map in use, 10 for the fine one and 20 for the coarse, or the
    // expected cell below would be wrong.
    const double cs = c.fine ? 10 : 20;
    hero().position = TPoint2{c.x, c.y};
    hero().islinked = true;
    // The far target and the leftover rest are there to be overwritten. If unlinkchar kept either,
    // the steps below would carry the hero off its place.
    hero().walkto = TPoint{9, 9};
    hero().walkrest = TPoint2{3, 4};
    docommand("unlinkchar(hero)");
    EXPECT_FALSE(hero().islinked);
    // With fine cells x 105 lies in cell 11, which runs from 100 to 110. With coarse cells x 60 is
    // the first pixel of cell 4, not the last of cell 3.
    EXPECT_EQ(hero().walkto, (TPoint{positioncell(c.x, cs), positioncell(c.y, cs)}));
    EXPECT_EQ(hero().walkrest, (TPoint2{0, 0}));
    // Walking one cell takes eleven steps at this speed, so twenty are enough for an unwanted move
    // to show.
    for (int i = 0; i < 20; ++i) characterstep();
    EXPECT_EQ(hero().position, (TPoint2{c.x, c.y}));
  }
}

// Cell scripts must be queued for a character even while activeroom is -1. Entering the cell adds
// three entries, of which the first and the last carry the character's number.
TEST_F(CharacterStep, WalkCellScriptsWithNoRoomShown) {
  g.rooms[1].walkmap[5][20].hasscript = true;
  g.rooms[1].cellscript(5, 20).Add("setnum(x;1)");
  g.activeroom = -1;
  hero().position = TPoint2{90, 380};
  characterstep();
  ASSERT_EQ(g.enterexitqueue.Count(), 3);
  EXPECT_EQ(g.enterexitqueue[0], "c1(1)");
  EXPECT_EQ(g.enterexitqueue[2], "c2(1)");
  characterstep();
  EXPECT_EQ(g.enterexitqueue.Count(), 3);  // once per entered cell
}

TEST_F(CharacterStep, OppositeStates) {
  // Frames lie in one flat table with 30 places to a state, so the first picture of state 8 is at
  // 7 x 30 + 1 = 211. This picture is what lets state 1 in mode 5 answer 8, while state 2 falls
  // back to 1.
  g.characters[1].frame[(8 - 1) * 30 + 1].image1 = "talkup";
  struct Case {
    bool useleft;
    int state, mode, opposite;
  } cases[] = {{false, 1, 0, 2},  {false, 3, 0, 3},  {true, 3, 0, 33},  {true, 33, 0, 3}, {false, 16, 0, 16},
               {false, 20, 0, 2}, {true, 20, 0, 2},  {false, 1, 5, 8},  {false, 2, 5, 1}, {false, 4, 5, 2},
               {true, 6, 0, 34},  {true, 12, 0, 36}, {false, 12, 0, 12}};
  for (const Case& c : cases) {
    // With useleft set, 3 and 33 are each other's opposite. Without it 3 has no counterpart and
    // stays 3.
    g.characters[1].useleft = c.useleft;
    EXPECT_EQ(oppositestate(c.state, 1, c.mode), c.opposite) << c.state << " " << c.useleft << " " << c.mode;
  }
}

TEST_F(CharacterStep, FramesAdvanceAndQueuedStatesFollow) {
  Rcharacter& def = g.characters[1];
  // A picture of state 1 stays for 3 steps, so the three calls below move anipos from 1 to 2.
  def.animspeed[1] = 3;
  def.ani_count[1] = 2;
  def.animspeed[17] = 1;
  def.ani_count[17] = 1;
  // setchar's state 1 is stored as state 17, an offset of 16. The state needs a picture here, or
  // the command would be refused like the last one in this test.
  def.frame[(17 - 1) * 30 + 1].image1 = "wave";
  def.frame[(17 - 1) * 30 + 1].skriptzeile = "setnum(waved;+1)";
  hero().anistep[1] = 1;
  hero().anipos[1] = 1;
  for (int i = 0; i < 3; ++i) animationframes();
  EXPECT_EQ(hero().anipos[1], 2);
  docommand("setchar(hero;1;1)");
  EXPECT_EQ(hero().aktion, 17);
  // The state before is kept, because the character returns to it when the queue has run out.
  EXPECT_EQ(hero().aktionbackup, 1);
  animationframes();  // one frame of one step: the queued state follows
  EXPECT_EQ(hero().aktion, 17);
  // The second 1 of the command has been taken from the queue and played as 17 again, which leaves
  // its slot at 0.
  EXPECT_EQ(hero().zustandspeicher[1], 0);
  animationframes();
  EXPECT_EQ(hero().aktion, 1);  // then back to the state before
  docommand("setchar(hero;5)");  // no pictures: nothing changes
  EXPECT_EQ(hero().aktion, 1);
}

// After step n the fade is the smallest of n, the font's 3 and the time left, 10 - n. Step 2 gives
// 2, step 5 gives 3 and step 9 gives 1, so the fade out ends exactly with the speech.
TEST_F(CharacterStep, SpeechFadesInAndOutOverTheFontsFadeSteps) {
  g.fontlist[2].fading = 3;
  hero().speakfont = 2;
  hero().speaktime = 10;
  const int expected[] = {1, 2, 3, 3, 3, 3, 3, 2, 1, 0};
  for (int f : expected) {
    speechtiming();
    EXPECT_EQ(hero().fadetime, f) << hero().speaktime;
  }
  EXPECT_EQ(hero().speaktime, 0);
  // A further step with no time left must not take the counters below zero.
  speechtiming();
  EXPECT_EQ(hero().fadetime, 0);
}

TEST_F(CharacterStep, TransitionsTakeTheirStylesNumberOfSteps) {
  struct Case {
    int style, fadein, fadeout;  // steps to "voll" from the loader's start, to "leer" from 270
  } cases[] = {{0, 1, 1}, {1, 36, 26}, {2, 36, 26}, {3, 56, 40}, {4, 56, 61}, {5, 56, 40}, {6, 35, 7}, {7, 90, 7}};
  for (const Case& c : cases) {
    g.screenchange = c.style;
    // The fade out of the case before left activeroom at -1, so it is set again.
    g.activeroom = 1;
    g.fadestate = Tfadestate::fadein;
    // The start value depends on the style: 90 for style 4, -10 for 6 and 7, and -130 for the
    // rest.
    g.fadeprogress = c.style == 4 ? 90 : c.style > 5 ? -10 : -130;
    int n = 0;
    // The limit of 1000 turns a transition that never ends into a failed count instead of a hang.
    while (g.fadestate == Tfadestate::fadein && n < 1000) {
      roomtransitions();
      ++n;
    }
    EXPECT_EQ(n, c.fadein) << c.style;
    g.fadestate = Tfadestate::fadeout;
    g.fadeprogress = 270;
    g.pendingcommand = "loadroom (hall)";
    n = 0;
    while (g.fadestate == Tfadestate::fadeout && n < 1000) {
      roomtransitions();
      ++n;
    }
    EXPECT_EQ(n, c.fadeout) << c.style;
    EXPECT_EQ(g.activeroom, -1);
    // The room command does not run within the fade. It stays pending behind a countdown that
    // starts at 5.
    EXPECT_EQ(g.pendingcountdown, 5);
  }
  // A blend towards anything but a room falls by 5 a step.
  g.screenchange = 6;
  g.fadestate = Tfadestate::fadeout;
  g.fadeprogress = 270;
  g.pendingcommand = "setnum(x;1)";
  int n = 0;
  while (g.fadestate == Tfadestate::fadeout && n < 1000) {
    roomtransitions();
    ++n;
  }
  // 54 steps of 5 bring 270 down to 0, and the fade ends with the step after that.
  EXPECT_EQ(n, 55);
}

// The step visits only objects that are awake, and an object whose values have all reached their
// targets drops out. The test checks both ways back in: a command that sets a new target, and
// forgetobjectindex.
TEST_F(CharacterStep, SettledObjectsWakeForNewTargetsAndAfterAReload) {
  Rroomobj& lamp = g.rooms[1].objekt[1];
  lamp.instance = "lamp";
  g.rooms[1].maxobj = 1;
  lamp.lightist[1] = lamp.lightsoll[1] = 255;
  forgetobjectindex();
  lightfades();
  motionstep();
  EXPECT_TRUE(awakeobjects().empty());  // settled: asleep
  docommand("setobjlight(lamp;200;255;255;fade)");
  lightfades();
  // Light moves by 7 a step towards its target, so 255 becomes 248 on the way to 200.
  EXPECT_EQ(lamp.lightist[1], 248);
  docommand("moveobj(lamp;+14;+0;7)");
  motionstep();
  EXPECT_EQ(lamp.position.x, 6);
  // Objects replaced wholesale (a game or save loaded) are all awake again.
  for (int i = 0; i < 40; ++i) {  // 0 to 255 in steps of 7
    lightfades();
    motionstep();
  }
  EXPECT_TRUE(awakeobjects().empty());
  // A target written directly wakes nothing, so it is forgetobjectindex that makes the fade below
  // move from 0 to 7.
  lamp.alphasoll = 100;
  forgetobjectindex();
  lightfades();
  EXPECT_EQ(lamp.alphaist, 7);
}

}  // namespace
}  // namespace vm
