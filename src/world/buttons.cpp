// Mouse buttons and wheel: the built-in menu, dialogue rows, verbs, walking
// and the click events of the target under the mouse. Not built yet: the
// state stays as it is.
#include "world/world_local.h"

namespace vm {

void handlemousedown(const std::string&, Tshiftstate, int, int) {}
void handlemouseup(const std::string&, Tshiftstate, int, int) {}
void handlewheeldown() {}
void handlewheelup() {}

}  // namespace vm
