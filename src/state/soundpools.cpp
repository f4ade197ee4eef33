// The sound pools as the layers below the sound subsystem see them.
#include "state/soundpools.h"

#include <algorithm>

#include "state/globals.h"

namespace vm {

std::int64_t silencebytes(audio::handle stream) {
  return std::max<std::int64_t>(audio::audiolayer().channelseconds2bytes(stream, 8.0), 0);
}

void stopspeechandeffects() {
  audio::Taudiolayer& layer = audio::audiolayer();
  for (int k = 1; k <= 20; ++k) {
    if (g.speechchannels[k] != 0) layer.channelstop(g.speechchannels[k]);
  }
  for (int k = 1; k <= 40; ++k) {
    if (g.soundchannels[k] != 0) layer.channelstop(g.soundchannels[k]);
  }
}

}  // namespace vm
