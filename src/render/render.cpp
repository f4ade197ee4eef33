#include "render/render.h"

namespace vm {

// The interface layer is drawn once the window takes input.
void renderinterface() {}

}  // namespace vm
