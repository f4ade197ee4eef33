// Mouse hover: the target under the mouse and its mouse and mouseout events.
// Not built yet: the state stays as it is.
#include "world/world_local.h"

namespace vm {

void handlemousemove(Tshiftstate, int, int) {}

}  // namespace vm
