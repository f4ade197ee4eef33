// The mouse handlers: hover, presses and releases. Not built yet: they
// leave the state as it is.
#include "world/world_local.h"

namespace vm {

void handlemousemove(Tshiftstate, int, int) {}
void handlemousedown(const std::string&, Tshiftstate, int, int) {}
void handlemouseup(const std::string&, Tshiftstate, int, int) {}

}  // namespace vm
