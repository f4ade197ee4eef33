// Animation frames in the step: the cursor, and the frames of characters,
// items, particles and room objects with their frame scripts. Not built
// yet: each item leaves the state as it is.
#include "world/world_local.h"

namespace vm {

void animatecursor() {}
void animationframes() {}

}  // namespace vm
