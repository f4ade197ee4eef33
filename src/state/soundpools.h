// What the layers below the sound subsystem see of the three pools of audio
// channels (effect sounds 1..40, speech 1..20, looping sounds 1..10): the
// loader's seam, the silence a slot starts from, and stopping the pools.
#pragma once

#include <cstdint>
#include <string>

#include "sys/audio.h"

namespace vm {

// Loads a sound into the next slot of the pool speaknum chooses (-1 the
// effect pool, 0..20 the speech pool, above 20 the looping pool; below -1
// nothing); false, with every pool as it was, when nothing could be loaded.
// The sound subsystem (sound/sound.h) puts its loader here at start-up;
// unset, no sound loads.
using Tsoundloader = bool (*)(const std::string& sound, int speaknum);
inline Tsoundloader soundloader = nullptr;
inline bool loadsound(const std::string& sound, int speaknum) {
  return soundloader != nullptr && soundloader(sound, speaknum);
}

// The byte length of 8 seconds of silence on a playback stream (0 for none),
// the padding each slot starts from when its sound (re)starts.
std::int64_t silencebytes(audio::handle stream);

// Stops the playback stream of every speech and effect slot; looping sounds
// and music play on.
void stopspeechandeffects();

}  // namespace vm
