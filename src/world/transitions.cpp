// Rooms in the step: the overlay fades (subroom, coin room, menu, text-scene
// box), slide-in offsets, the taskbar slide, following the focus character
// to its room, and the room transitions. Not built yet: each item leaves
// the state as it is.
#include "world/world_local.h"

namespace vm {

void overlayfades() {}
void slideoffsets() {}
void taskbarslide() {}
void followfocusroom() {}
void roomtransitions() {}

}  // namespace vm
