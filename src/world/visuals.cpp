// Visual state in the step: the image-sequence animation, text lines and
// their fades, particles, lightning, light and alpha fades, screen shake and
// the motion of text lines and room objects. Not built yet: each item
// leaves the state as it is.
#include "world/world_local.h"

namespace vm {

void sequenceanimation() {}
void textrefresh() {}
void textfades() {}
void particlestep() {}
void boltstep() {}
void lightfades() { worldfades(); }
void shakestep() {}
void motionstep() { objectmotion(); }

}  // namespace vm
