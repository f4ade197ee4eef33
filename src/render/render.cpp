#include "render/render.h"

namespace vm {

void renderworld() {}

void renderinterface() {}

void finalrender() {}

}  // namespace vm
