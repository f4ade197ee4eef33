// Characters in the step: their pictures loaded and released, speech timing,
// and the per-character update (walking, turning, talking, idling, waits).
// The three items are not built yet and leave the state as it is.
#include "world/world_local.h"

namespace vm {

void characterimages() {}

bool anyonespeaks() {
  if (g.offspeechtime > 0) return true;
  for (int i = 1; i <= 127; ++i) {
    if (g.roomchars[i].speaktime > 0) return true;
  }
  return false;
}
void speechtiming() {}
void characterstep() {}

}  // namespace vm
