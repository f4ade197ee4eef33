// Audio in the step: slow motion, the timer speed and the channels' pitch,
// speech activity and music ducking, music volume and crossfade. Not built
// yet: each item leaves the state as it is.
#include "world/world_local.h"

namespace vm {

void speedandpitch() {}
void speechducking() {}
void musicvolume() {}

}  // namespace vm
