// Developer mode in the step: the developer key, the frame-time graph, the
// burst guard, the quit request and the live script update. Only the
// developer key is built yet: the other items leave the state as they are.
#include <limits>

#include "world/world_local.h"

namespace vm {

// Steps the developer key has been held while developer mode is off; its
// release starts developer mode after more than 100 (keyboard.cpp).
void devkeycount() {
  if (g.developermode) return;
  if (!g.devkeyheld)
    g.devkeysteps = 0;
  else if (g.devkeysteps < std::numeric_limits<Integer>::max())
    ++g.devkeysteps;
}
void fpsgraphvalue() {}
bool burstguard() { return false; }
void quitandupdate() {}

}  // namespace vm
