// A state from scratch in game, with a room fully shown, for the tests and
// benchmarks that set up the world by hand.
#pragma once

#include "state/globals.h"

namespace vm {

inline void freshingame(int width = 640, int height = 480) {
  resetglobals();
  g.gamestate = Tgamestate::ingame;
  g.fadestate = Tfadestate::voll;
  g.gamewidth = width;
  g.gameheight = height;
}

// The built-in menu's layout values, which the loader computes, set by
// hand: the box (100, 50)-(500, 400), widths 80 and 200, spacing 20.
inline void menulayout() {
  g.menuleft = 100;
  g.menutop = 50;
  g.menuright = 500;
  g.menubottom = 400;
  g.menuwidth1 = 80;
  g.menuwidth2 = 200;
  g.menuspacing = 20;
}

}  // namespace vm
