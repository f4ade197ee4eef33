// Scrolling and the camera in the step. Not built yet: the item leaves the
// state as it is.
#include "world/world_local.h"

namespace vm {

void scrollcamera() {}

}  // namespace vm
