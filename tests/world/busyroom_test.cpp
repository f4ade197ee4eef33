// The busy room of the world benchmark (127 characters, 40 of them walking
// round pillars and walls, 200 objects moving and animating, a long loop1
// block of number statements): its whole state after some hundred steps
// equals the golden dump, so a faster step must leave every value as it was.
// VM_WRITE_GOLDEN=1 writes the golden instead of comparing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "script/script.h"
#include "state/globals.h"
#include "support/enginefixture.h"
#include "world/world.h"

namespace vm {
namespace {

class BusyRoom : public Tenginetest {
 protected:
  void SetUp() override {
    g.gamewidth = 640;
    g.gameheight = 480;
    g.coarsecell = 20;
    g.finecell = 10;
    g.gamestate = Tgamestate::ingame;
    g.mainpos = Rlinecol{0, 1};
    for (int i = 1; i <= 106; ++i) g.ctxcolumn[i] = 1;
    randomize(11);
    g.roomcount = 1;
    Rroom& room = g.rooms[1];
    room.name = "busy";
    room.width = 1920;
    room.height = 960;
    room.doppelwalkmap = true;
    for (int x = 1; x <= 192; ++x) {
      for (int y = 1; y <= 96; ++y) {
        const bool border = x == 1 || y == 1 || x == 192 || y == 96;
        const bool pillar = x % 24 >= 10 && x % 24 <= 13 && y % 20 >= 8 && y % 20 <= 11;
        const bool wall = (x == 64 && y < 70) || (x == 128 && y > 26);
        room.walkmap[x][y].blocked = border || pillar || wall;
      }
    }
    g.characters[1].name = "walker";
    g.characters[1].walkspeed = 6;
    for (int k : {1, 4, 5, 6, 3}) {
      g.characters[1].animspeed[k] = 3;
      g.characters[1].ani_count[k] = 8;
    }
    for (int j = 1; j <= 127; ++j) {
      Rroomchar& c = g.roomchars[j];
      c.instance = "c" + std::to_string(j);
      c.source = "walker";
      c.sourcenum = 1;
      c.iswhere = "busy";
      c.zoom = 1;
      c.lookto = 999;
      c.startdirection = 1;
      c.aktion = 1;
      c.moveable = j <= 40;
      int x = 0;
      int y = 0;
      do {
        x = 2 + random(189);
        y = 2 + random(93);
      } while (room.walkmap[x][y].blocked);
      c.position = TPoint2{static_cast<Single>(x * 10 - 5), static_cast<Single>(y * 10 - 5)};
      c.walkto = TPoint{x, y};
      c.lastpos = c.walkto;
    }
    g.objects[1].name = "spinner";
    for (int s = 1; s <= 2; ++s) {
      g.objects[1].animspeed[s] = 2;
      g.objects[1].ani_count[s] = 12;
    }
    room.maxobj = 200;
    for (int o = 1; o <= 200; ++o) {
      Rroomobj& ob = room.objekt[o];
      ob.instance = "o" + std::to_string(o);
      ob.sourcenum = 1;
      ob.zustand = 1 + o % 2;
      ob.position = TPoint2{static_cast<Single>(o * 9), static_cast<Single>(o * 4)};
      ob.sollpos = TPoint{o * 9, o * 4};
      for (int q = 1; q <= 10; ++q) {
        ob.ani_step[q] = 1;
        ob.ani_pos[q] = 1;
        ob.zustand_speicher[q] = 255;
      }
    }
    // Number statements over more variables than the recent-number cache
    // holds, relative and absolute, with a condition and a placeholder.
    room.skript.Add("on(loop1) {");
    for (int i = 0; i < 300; ++i) room.skript.Add("  setnum(v" + std::to_string(i % 50) + ";+1)");
    room.skript.Add("  if_num(v1;>100) setnum(big;[v2])");
    room.skript.Add("  setnum(V7;-2)");
    room.skript.Add("}");
    g.fadestate = Tfadestate::leer;
    docommand("loadroom(busy)");
    g.pendingcountdown = 0;
    g.fadestate = Tfadestate::fadein;
    g.screenchange = 0;
    gamestep();
  }

  // New targets for walkers that arrived, new moves for objects that
  // stopped: the room never settles.
  static void keepbusy(int step) {
    for (int j = 1; j <= 40; ++j) {
      Rroomchar& c = g.roomchars[j];
      if (c.walkpixel.x == 0 && c.walkpixel.y == 0 && std::abs(c.walkto.x * 10 - 5 - c.position.x) < 1 &&
          std::abs(c.walkto.y * 10 - 5 - c.position.y) < 1) {
        c.walkto = TPoint{2 + random(189), 2 + random(93)};
      }
    }
    if (step % 25 == 0) {
      for (int o = 1; o <= 200; ++o) {
        docommand("moveobj(o" + std::to_string(o) + ";" + std::to_string(random(1800)) + ";" +
                  std::to_string(random(900)) + ";" + std::to_string(1 + random(9)) + ")");
      }
    }
  }
};

TEST_F(BusyRoom, ItsStateAfterFourHundredStepsIsTheGoldenOne) {
  for (int step = 1; step <= 400; ++step) {
    keepbusy(step);
    gamestep();
  }
  // Every kind of the game's state: not the trace (the statements of the
  // last step alone) nor the seams (the engine's layers, not the game's).
  std::string state;
  {
    std::istringstream all(dump("all"));
    for (std::string l; std::getline(all, l);) {
      if (l.rfind("trace", 0) != 0 && l.rfind("seam ", 0) != 0) state += l + "\n";
    }
  }
  const std::filesystem::path golden = std::filesystem::path(VM_WORLD_GOLDEN_DIR) / "busyroom.txt";
  if (std::getenv("VM_WRITE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << state;
    GTEST_SKIP() << "wrote " << golden;
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  std::stringstream want;
  want << in.rdbuf();
  // Line by line, so that a difference names its key.
  std::istringstream a(state), b(want.str());
  std::string got, expected;
  int line = 0;
  while (std::getline(b, expected)) {
    ++line;
    ASSERT_TRUE(std::getline(a, got)) << "the dump ends before line " << line << ": " << expected;
    ASSERT_EQ(got, expected) << "line " << line;
  }
  EXPECT_FALSE(std::getline(a, got)) << "more lines than the golden: " << got;
}

}  // namespace
}  // namespace vm
