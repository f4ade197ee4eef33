// Developer mode in the step: the developer key, the frame-time graph, the
// burst guard, the quit request and the live script update. Not built yet:
// each item leaves the state as it is.
#include "world/world_local.h"

namespace vm {

void devkeycount() {}
void fpsgraphvalue() {}
bool burstguard() { return false; }
void quitandupdate() {}

}  // namespace vm
