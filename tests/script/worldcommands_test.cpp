// Room, object and character commands on a small world built in memory.
#include <chrono>

#include "script/script.h"
#include "script/scriptfixture.h"
#include "state/lookups.h"
#include "sys/host.h"

namespace vm {
namespace {

// Checks room, object, character and screen commands by running statements through docommand on
// three rooms written straight into the shared state g. No game is loaded and no logic step runs,
// so the tests see what a command stores: targets, speeds, waits and pending changes. Many case
// tables are chains in which a refused command must leave the value of the case before it.
class WorldCommands : public ScriptTest {
 protected:
  // Cart and crate lie 30;20 apart, which the group test relies on. The garden is larger than the
  // screen and the cellar smaller, for the scroll limits. Lamps stand twice in the hall and once
  // in the garden, to tell the first match from all matches.
  void SetUp() override {
    ScriptTest::SetUp();
    g.gamewidth = 640;
    g.gameheight = 480;
    g.coarsecell = 20;
    g.finecell = 10;
    g.roomcount = 3;
    room(1, "hall", 640, 480);
    room(2, "garden", 1280, 960);
    room(3, "cellar", 400, 300);
    object(1, 1, "lamp", 100, 50);
    object(1, 2, "cart", 120, 80);
    object(1, 3, "crate", 90, 60);
    object(1, 4, "lamp", 10, 10);  // a second lamp in the hall
    object(2, 1, "lamp", 300, 300);
    g.objects[1].name = "thing";
    // Objects written directly into the rooms bypass the commands, so the index used to find them
    // has to be dropped before the first lookup.
    forgetobjectindex();
    // With no room shown, loadroom changes the room at once instead of starting a fade.
    g.fadestate = Tfadestate::leer;
  }

  static void room(int r, const char* name, int w, int h) {
    g.rooms[r].name = name;
    g.rooms[r].width = w;
    g.rooms[r].height = h;
  }
  // Position and target are equal, so the object starts at rest. maxobj is raised to the highest
  // slot filled, whatever the order of the calls.
  static void object(int r, int o, const char* name, float x, float y) {
    Rroomobj& ob = g.rooms[r].objekt[o];
    ob.instance = name;
    ob.source = "thing";
    ob.sourcenum = 1;
    ob.position = TPoint2{x, y};
    ob.sollpos = TPoint{static_cast<int>(x), static_cast<int>(y)};
    ob.zustand = 1;
    g.rooms[r].maxobj = std::max<int>(g.rooms[r].maxobj, o);
  }
  static Rroomobj& obj(int r, int o) { return g.rooms[r].objekt[o]; }
};

// The cases run in order on one value. "5" follows style 7 and so proves that digits are accepted;
// the arguments after it are outside the styles or unknown and must leave 5 standing.
TEST_F(WorldCommands, TransitionArgumentsNameAStyleOrAreIgnored) {
  struct Case {
    const char* arg;
    int style;
  } cases[] = {{"direct", 0}, {"FadeBlack", 1}, {"rectangle", 2}, {"circle", 3}, {"shutters", 4},
               {"clock", 5},  {"blend", 6},     {"blendslow", 7}, {"5", 5},      {"8", 5},
               {"9", 5},      {"sparkle", 5},   {"x", 5}};
  g.screenchange = 4;
  for (const Case& c : cases) {
    docommand(std::string("setscreenchange(") + c.arg + ")");
    EXPECT_EQ(g.screenchange, c.style) << c.arg;
  }
}

// The blends draw the picture shown before the change over the next room:
// the snapshot is asked for when the change starts, from a shown room or
// with none shown, and not again when the pending command loads the room.
TEST_F(WorldCommands, BlendTransitionsTakeTheSnapshotWhenTheChangeStarts) {
  // The fifth case is the second half of a change: the pending command equals the one being run,
  // so the snapshot was already asked for at the start and must not be replaced.
  struct Case {
    const char* statement;
    Tfadestate fade;
    const char* pending;
    int snapshots;
  } cases[] = {{"loadroom(garden;blend)", Tfadestate::voll, "", 1},
               {"loadroom(garden;blendslow)", Tfadestate::fadein, "", 1},
               {"loadroom(garden;fadeblack)", Tfadestate::voll, "", 0},
               {"loadroom(garden;blend)", Tfadestate::leer, "", 1},
               {"loadroom(garden;blend)", Tfadestate::leer, "loadroom (garden)", 0},
               {"loadroom(garden;circle)", Tfadestate::leer, "", 0}};
  for (const Case& c : cases) {
    // All three values are set anew because a statement may change the room, the fade and the
    // pending command. The host's counter keeps running, hence the difference.
    g.activeroom = 1;
    g.fadestate = c.fade;
    g.pendingcommand = c.pending;
    const int before = headlesshost().snapshots;
    docommand(c.statement);
    EXPECT_EQ(headlesshost().snapshots - before, c.snapshots) << c.statement << " " << statetext(c.fade);
  }
}

// Up to 100 the number is the scroll step itself, held between 1 and 40, with the camera
// following. Above 100 following is off and the step is the number less 100, so 120 gives 20 and
// 250 gives 150.
TEST_F(WorldCommands, ScrollSpeedsAndScrollTargets) {
  struct Case {
    int v, step;
    bool follow;
  } speeds[] = {{0, 1, true}, {7, 7, true}, {50, 40, true}, {100, 40, true}, {120, 20, false}, {250, 150, false}};
  for (const Case& c : speeds) {
    docommand("scrollspeed(" + std::to_string(c.v) + ")");
    EXPECT_EQ(g.scrollstep, c.step) << c.v;
    EXPECT_EQ(g.camerafollow, c.follow) << c.v;
  }
  // Targets are cells of 20 pixels limited to what the room can scroll. In the garden 100 would be
  // 2000, but 1280 - 640 leaves 640 and 960 - 480 leaves 480. The cellar is smaller than the
  // screen and stays at 0;0.
  struct Pos {
    const char* statement;
    TPoint target;
  } positions[] = {{"setpos(garden;100;100)", {640, 480}}, {"setpos(garden;0;3)", {0, 60}},
                   {"setpos(cellar;10;10)", {0, 0}}};
  for (const Pos& p : positions) {
    docommand(p.statement);
    // The room's name starts after the seven characters of "setpos(", and both names used are six
    // characters long.
    const int r = findroom(std::string(p.statement).substr(7, 6) == "garden" ? "garden" : "cellar");
    EXPECT_EQ(g.rooms[r].sollpos.x, p.target.x) << p.statement;
    EXPECT_EQ(g.rooms[r].sollpos.y, p.target.y) << p.statement;
  }
  // With true the room is placed at once, cell 1 being pixel 20, and does not scroll there; "left"
  // adds a slide.
  docommand("setpos(garden;1;1;true;left)");
  EXPECT_EQ(g.rooms[2].position.x, 20);
  EXPECT_EQ(g.slidedistance.x, -240);
  EXPECT_EQ(g.slideoffset.x, -614);
}

// The last argument says whether the cells can be walked on, so false blocks them. The map ends at
// 192;96, and the part of the rectangle beyond that is dropped.
TEST_F(WorldCommands, WalkMapRectanglesStayOnTheMapAndHugeOnesEndAtOnce) {
  docommand("set_rect_walkmap(hall;190;95;200;120;false)");
  EXPECT_TRUE(std::as_const(g.rooms)[1].walkmap[192][96].blocked);
  EXPECT_TRUE(std::as_const(g.rooms)[1].walkmap[190][95].blocked);
  EXPECT_FALSE(std::as_const(g.rooms)[1].walkmap[189][96].blocked);
  const auto start = std::chrono::steady_clock::now();
  // The corners have to be limited before the loop: walking through four billion columns and
  // skipping those outside would break the one-second limit.
  docommand("set_rect_walkmap(hall;-2000000000;-5;2000000000;2000000000;0)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(std::as_const(g.rooms)[1].walkmap[1][1].blocked);
  docommand("setwalkmap(hall;1;1;true)");
  docommand("setwalkmap(hall;0;1;true)");
  // An unknown room must not fall back to the hall. Cell 2;1 lies in the rectangle and would be
  // free again if it did.
  docommand("set_rect_walkmap(nowhere;1;1;5;5;true)");
  EXPECT_FALSE(std::as_const(g.rooms)[1].walkmap[1][1].blocked);
  EXPECT_TRUE(std::as_const(g.rooms)[1].walkmap[2][1].blocked);
}

// Loading the room already shown starts no fade. Another room starts the fade-out and waits in
// pendingcommand, where a later loadroom replaces it, so the cellar wins over the garden.
TEST_F(WorldCommands, RoomLoadingDuringAFadeFollowsTheNewestRoom) {
  docommand("loadroom(hall)");
  EXPECT_EQ(g.activeroom, 1);
  EXPECT_EQ(g.pendingcountdown, 6);
  g.fadestate = Tfadestate::voll;
  docommand("loadroom(hall)");
  EXPECT_EQ(g.fadestate, Tfadestate::voll);
  docommand("loadroom(garden;blend)");
  EXPECT_EQ(g.fadestate, Tfadestate::fadeout);
  EXPECT_EQ(g.screenchange, 6);
  docommand("loadroom(cellar)");
  EXPECT_EQ(g.pendingcommand, "loadroom (cellar)");
  EXPECT_EQ(g.fadeprogress, 270);
  // Once the screen is empty a command takes effect directly. An unknown room leaves no active
  // room, and the old pending command is cleared with it.
  g.fadestate = Tfadestate::leer;
  docommand("loadroom(nowhere)");
  EXPECT_EQ(g.activeroom, -1);
  EXPECT_EQ(g.pendingcommand, "");
}

// A time is turned into steps of 20 ms: 500 ms is 25 steps, so 100 pixels need 4 a step, y gets
// the share 40 / 100, and the wait is 25 + 1. Speed digit 5 is 13 pixels a step, so 130 pixels
// take 10 steps and wait 11.
TEST_F(WorldCommands, MovesComputeSpeedShareAndWait) {
  struct Case {
    const char* statement;
    double speed;
    float sx, sy;
    int wait;
  } cases[] = {
      {"moveobj(cart;+100;+40;500ms;wait)", 4, 1, 0.4f, 26},
      {"moveobj(cart;+0;+130;5;wait)", 13, 0, 1, 11},
      {"moveobj(cart;+0;+0;500ms;wait)", 0, 1, 0, 26},      // no distance: no 0 / 0
      {"moveobj(cart;+10;+0;-500ms;wait)", 9999, 1, 0, 0},  // a negative time waits nothing
      {"moveobj(cart;+10;+0;0;wait)", 9999, 1, 0, 1},
  };
  for (const Case& c : cases) {
    // The object is put on its last target first, so that the relative offset of the next case is
    // exactly the distance to go.
    obj(1, 2).position = TPoint2{static_cast<Single>(obj(1, 2).sollpos.x), static_cast<Single>(obj(1, 2).sollpos.y)};
    g.waitcut = 0;
    docommand(c.statement);
    EXPECT_DOUBLE_EQ(obj(1, 2).movespeed, c.speed) << c.statement;
    EXPECT_FLOAT_EQ(obj(1, 2).speedxy.x, c.sx) << c.statement;
    EXPECT_FLOAT_EQ(obj(1, 2).speedxy.y, c.sy) << c.statement;
    EXPECT_EQ(g.waitcut, c.wait) << c.statement;
  }
}

// Members keep their distance to the first one named. The crate goes to 200;200 and the cart,
// 30;20 away from it, to 230;220. A relative move shifts them all by the same amount.
TEST_F(WorldCommands, GroupsMoveTogetherAndHoldTwentyMembers) {
  docommand("group(trio;crate;cart)");
  docommand("moveobj(trio;200;200;0)");
  EXPECT_EQ(obj(1, 3).sollpos.x, 200);
  EXPECT_EQ(obj(1, 3).sollpos.y, 200);
  EXPECT_EQ(obj(1, 2).sollpos.x, 230);
  EXPECT_EQ(obj(1, 2).sollpos.y, 220);
  docommand("moveobj(trio;+10;-5;0)");
  EXPECT_EQ(obj(1, 2).sollpos.x, 240);
  EXPECT_EQ(obj(1, 2).sollpos.y, 215);
  std::string big = "group(big";
  // Twenty names fill the group, so the cart added after them is one too many and m20 stays the
  // last member.
  for (int m = 1; m <= 20; ++m) big += ";m" + std::to_string(m);
  docommand(big + ";cart)");
  const int k = 2;
  EXPECT_EQ(g.groups[k].name, "big");
  EXPECT_EQ(g.groups[k].objs[20], "m20");
  // Groups 21..25 are groups for every command; a full table reuses slot 1.
  for (int i = 3; i <= 25; ++i) g.groups[i].name = "g" + std::to_string(i);
  // Written by hand with no offset, so the cart must land exactly on the position given for the
  // group.
  g.groups[25].objs[1] = "cart";
  g.groups[25].objxy[1] = TPoint{0, 0};
  docommand("moveobj(g25;7;8;0)");
  EXPECT_EQ(obj(1, 2).sollpos.x, 7);
  docommand("group(another;cart)");
  EXPECT_EQ(g.groups[1].name, "another");
}

// The cases build on each other. After state 3 the numbers 11, 0 and -5 change nothing, and +1
// then counts from 3 to 4. A queued state outside the table is stored as 255, while the state
// before it still applies.
TEST_F(WorldCommands, ObjectStatesOutsideTheTableAreRefused) {
  struct Case {
    const char* statement;
    int state;
    int queued1;
  } cases[] = {{"setobj(cart;3;2)", 3, 2},  {"setobj(cart;11)", 3, 2}, {"setobj(cart;0)", 3, 2},
               {"setobj(cart;-5)", 3, 2},   {"setobj(cart;+1;12)", 4, 255}, {"instobj(cart;20)", 4, 255},
               {"instobj(cart;2;5)", 2, 5}, {"setobj(nothing;2)", 2, 5}};
  for (const Case& c : cases) {
    docommand(c.statement);
    EXPECT_EQ(obj(1, 2).zustand, c.state) << c.statement;
    EXPECT_EQ(obj(1, 2).zustand_speicher[1], c.queued1) << c.statement;
  }
  // "-1" takes the name from every object of that name in each room.
  docommand("setobj(lamp;-1)");
  EXPECT_EQ(obj(1, 1).instance, "");
  EXPECT_EQ(obj(1, 4).instance, "");
  EXPECT_EQ(obj(2, 1).instance, "");
  // No object bears the name any more, so the state stays 1.
  docommand("setobj(lamp;2)");
  EXPECT_EQ(obj(2, 1).zustand, 1);
}

// Values wrap to a byte: 300 - 256 = 44. With fade the new value, 44 + 10 = 54, goes to the target
// and the current alpha waits for the fade steps.
TEST_F(WorldCommands, AlphaAndLightAreBytesOrFadeTargets) {
  docommand("setobjalpha(cart;300)");
  EXPECT_EQ(obj(1, 2).alphaist, 44);
  docommand("setobjalpha(cart;+10;fade)");
  EXPECT_EQ(obj(1, 2).alphasoll, 54);
  EXPECT_EQ(obj(1, 2).alphaist, 44);
  docommand("setobjlight(lamp;10;20;30)");
  EXPECT_EQ(obj(1, 1).lightist[3], 30);
  EXPECT_EQ(obj(1, 4).lightist[3], 0);  // the first lamp of each room only
  EXPECT_EQ(obj(2, 1).lightist[3], 30);
}

// One character stands in known cells, and ten statements with an unknown name, place or
// direction, or a meaningless pair, must leave it there.
TEST_F(WorldCommands, CharacterCommandsOnUnknownOrBadInputDoNothing) {
  g.roomchars[1].instance = "hero";
  g.roomchars[1].iswhere = "hall";
  g.roomchars[1].moveable = true;
  g.roomchars[1].position = TPoint2{70, 380};
  g.roomchars[1].walkto = TPoint{4, 20};
  const char* statements[] = {"walkto(nobody;3;3)",    "beamto(hero;nowhere;3;3)", "beamto(hero;hall;0;500)",
                              "lookto(hero;nobody)",   "stepto(hero;sideways)",    "follow(nobody;hero)",   "charzoom(nobody;50)",      "setfocus(nobody)",
                              "linkchar(hero;nothing)", "switchchar(hero;hero)"};
  for (const char* s : statements) docommand(s);
  EXPECT_EQ(g.roomchars[1].walkto.x, 4);
  EXPECT_EQ(g.roomchars[1].position.x, 70);
  EXPECT_FALSE(g.roomchars[1].islinked);
  EXPECT_EQ(g.focuschar, "\"none\"");
  // A character following itself picks a free cell beside itself.
  docommand("follow(hero;hero;dontwait)");
  EXPECT_EQ(g.roomchars[1].walkto.x, 8);
  EXPECT_EQ(g.roomchars[1].walkto.y, 20);
  // The column is limited to the map's last one, 192. The second argument is an expression and is
  // computed to -3.
  docommand("walkto(hero;500;0-3)");
  EXPECT_EQ(g.roomchars[1].walkto.x, 192);
  EXPECT_EQ(g.roomchars[1].walkto.y, -3);
}

// "last" swaps the current and the previous focus, so using it twice returns to npc. The run speed
// is a percentage held between 50 and 300: 20 becomes 0.5 and 400 becomes 3.0.
TEST_F(WorldCommands, FocusRunSpeedAndLinks) {
  g.roomchars[1].instance = "hero";
  g.roomchars[2].instance = "npc";
  docommand("setfocus(hero)");
  docommand("setfocus(npc)");
  docommand("setfocus(last)");
  EXPECT_EQ(g.focuschar, "hero");
  docommand("setfocus(last)");
  EXPECT_EQ(g.focuschar, "npc");
  for (auto [p, f] : {std::pair{20, 0.5}, {400, 3.0}, {175, 1.75}}) {
    docommand("runspeed(" + std::to_string(p) + ")");
    EXPECT_DOUBLE_EQ(g.runfactor, f);
  }
  // An object beyond slot 100 can be linked to.
  object(3, 150, "raft", 33, 44);
  forgetobjectindex();
  docommand("linkchar(npc;raft)");
  EXPECT_TRUE(g.roomchars[2].islinked);
  EXPECT_EQ(g.roomchars[2].linkx, 33);
}

// Opening puts the enter block into the queue, and 100 ms become a fade of 5 steps. return just
// hides the subroom; realreturn closes it and queues the exit block, which makes two entries.
TEST_F(WorldCommands, SubroomAndCoinOpenAndClose) {
  g.rooms[3].skript.Add("on(enter) {setnum(in;1)}");
  g.rooms[3].skript.Add("on(exit) {setnum(out;1)}");
  docommand("subroom(cellar;100)");
  EXPECT_TRUE(g.subroomopen);
  EXPECT_EQ(g.subroomindex, 3);
  EXPECT_EQ(g.subroomfadelen, 5);
  EXPECT_EQ(g.enterexitqueue.Count(), 1);
  docommand("return()");
  EXPECT_FALSE(g.subroomvisible);
  docommand("realreturn()");
  EXPECT_FALSE(g.subroomopen);
  EXPECT_EQ(g.enterexitqueue.Count(), 2);
  docommand("subroom(nowhere;100)");
  EXPECT_EQ(g.subroomindex, 1);
  // The coin stays on the screen.
  g.usecoin = true;
  g.coinroomidx = 3;
  g.coinrect = TRect{0, 0, 100, 80};
  // The mouse is near the lower right corner, where the coin of 100 by 80 would stick out. It is
  // moved back to 640 - 100 = 540 and 480 - 80 = 400.
  g.mousexy = TPoint{630, 470};
  docommand("popupcoin()");
  EXPECT_EQ(g.coinpos.x, 540);
  EXPECT_EQ(g.coinpos.y, 400);
  EXPECT_TRUE(g.coinactive);
}

}  // namespace
}  // namespace vm
