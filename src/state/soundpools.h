// The three pools of audio channels every sound plays through (effect sounds
// 1..40, speech 1..20, looping sounds 1..10): loading a sound into the next
// slot of a pool, and the stream procedure that feeds a slot's playback
// stream with the decoded sound followed by eight seconds of silence.
#pragma once

#include <cstdint>
#include <string>

#include "sys/audio.h"

namespace vm {

// Loads sound (a name of the sound table, matched in lower case; the file is
// the name as given plus the entry's lower-cased extension) into the pool
// speaknum chooses: -1 the effect pool (slot nextsoundslot, which then
// advances), 0..20 the speech pool (speechslot advances first, after 20
// comes 1), above 20 the looping pool (nextloopslot advances first, after
// 10 comes 1; loopnames records the name); below -1 nothing. The file is
// taken out of data/sfx.dat when the temp game folder lacks it. The slot's
// old streams are freed, a decoder and a playback stream fed by
// soundstreamproc are made (not started), the slot's silence is set to 8
// seconds and its frequency follows the frame timer's speed (capped at 125).
// False, with every pool as it was, for a sound that is not in the table,
// names no plain file, or cannot be found.
using Tsoundloader = bool (*)(const std::string& sound, int speaknum);
bool builtinloadsound(const std::string& sound, int speaknum);
// The loader in use; the sound subsystem may put its own in place.
inline Tsoundloader soundloader = builtinloadsound;
inline bool loadsound(const std::string& sound, int speaknum) { return soundloader(sound, speaknum); }

// The stream procedure of every pool slot (the mixer thread calls it): the
// slot's decoded bytes while its decoder delivers; then zeros from the
// slot's silence counter; once that is used up, the end flag alone. A
// stream of no slot ends at once. Touches only the pools' handles and
// counters (atomically) and the layer's read-only calls.
std::uint32_t soundstreamproc(audio::handle stream, void* buffer, std::uint32_t length, void* user);

// The byte length of 8 seconds of silence on a playback stream (0 for none),
// the padding each slot starts from when its sound (re)starts.
std::int64_t silencebytes(audio::handle stream);

// Stops the playback stream of every speech and effect slot; looping sounds
// and music play on.
void stopspeechandeffects();

}  // namespace vm
