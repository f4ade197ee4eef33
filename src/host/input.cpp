// The window's input as the window and the scenarios pass it on alike.
#include "host/host.h"

namespace vm {

int typedcontrol(int key) { return key == 8 || key == 9 || key == 13 || key == 27 ? key : -1; }

}  // namespace vm
