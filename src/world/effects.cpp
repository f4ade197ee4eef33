// The screen-effect counters in the step. Not built yet: the item leaves the
// state as it is.
#include "world/world_local.h"

namespace vm {

void effectcounters() {}

}  // namespace vm
