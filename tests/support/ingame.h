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

}  // namespace vm
