// The keyboard: text entry, the developer console, Escape, the menu's slot
// names and the key states that scripts test. Not built yet: the state
// stays as it is.
#include "world/world_local.h"

namespace vm {

void handlekeydown(int, Tshiftstate) {}
void handlekeypress(char) {}
void handlekeyup(int) {}

}  // namespace vm
