// The busy room of the world's benchmark and its golden-state test: 127
// characters, 40 of them walking round pillars and walls, 200 objects moving
// and animating, and a loop1 block of number statements.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "core/clock.h"
#include "script/script.h"
#include "state/globals.h"

namespace vm::busyroom {

// A 640 x 480 game in game, its main script at the start, the generator
// seeded: on the globals as they are (a fresh state).
inline void baseworld() {
  g.gamewidth = 640;
  g.gameheight = 480;
  g.coarsecell = 20;
  g.finecell = 10;
  g.gamestate = Tgamestate::ingame;
  g.mainpos = Rlinecol{0, 1};
  for (int i = 1; i <= 106; ++i) g.ctxcolumn[i] = 1;
  randomize(11);
}

// The room, loaded and fading in: its first step is the caller's. The loop1
// block holds looplines number statements, then the extra lines.
inline void build(int looplines, const std::vector<std::string>& extra = {}) {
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
  // holds, then the extra lines.
  room.skript.Add("on(loop1) {");
  for (int i = 0; i < looplines; ++i) room.skript.Add("  setnum(v" + std::to_string(i % 50) + ";+1)");
  for (const std::string& line : extra) room.skript.Add(line);
  room.skript.Add("}");
  g.fadestate = Tfadestate::leer;
  docommand("loadroom(busy)");
  g.pendingcountdown = 0;
  g.fadestate = Tfadestate::fadein;
  g.screenchange = 0;
}

// New targets for walkers that arrived, new moves for objects that
// stopped: the room never settles.
inline void keepbusy(int step) {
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

}  // namespace vm::busyroom
