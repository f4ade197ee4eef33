// The sound streams: every effect sound, speech voice and looping sound
// plays through one of three fixed pools of channels (effects 1..40, speech
// 1..20, loops 1..10). A slot holds a decoder and a playback stream fed by
// soundstreamproc: the decoded sound, then eight seconds of silence, then
// the end. A slot's whole life (load, restart, pitch, stop) is done here;
// the script, world and loader layers above call it directly.
#pragma once

#include <cstdint>
#include <string>

#include "sys/audio.h"

namespace vm::sound {

// The three pools of channels.
enum class Tpool { effect, speech, loop };

// Loads sound (a name of the sound table, matched in lower case; the file is
// the name as given plus the entry's lower-cased extension) into the pool
// speaknum chooses: -1 the effect pool (slot nextsoundslot, which then
// advances), 0..20 the speech pool (speechslot advances first, after 20
// comes 1), above 20 the looping pool (nextloopslot advances first, after
// 10 comes 1; loopnames records the name); below -1 nothing. The file is
// taken out of data/sfx.dat when the temp game folder lacks it. The slot's
// old streams are freed, a decoder and a playback stream are made (not
// started), the slot's silence is set to 8 seconds and its frequency
// follows the frame timer's speed (capped at 125). A file that does not
// decode leaves the slot empty (handles 0), the counters moved.
// False, with every pool as it was, for a sound that is not in the table,
// names no plain file, or cannot be found.
bool loadsound(const std::string& sound, int speaknum);

// Sets a loaded slot (effects 1..40, speech 1..20, loops 1..10) back to the
// start of its sound with its eight seconds of silence armed again. With
// loadsound this is the only writer of a slot's silence counter besides the
// mixer thread's stream procedure, which uses it up.
void rewindslot(Tpool pool, int slot);

// Stops the playback stream of every speech and effect slot; looping sounds
// and music play on.
void stopspeechandeffects();

// Sets a channel's frequency from its base frequency (Hz at timer speed 50)
// and the timer speed; the pitch stops at speed 125 (2.5 times the base).
void setpitch(audio::handle channel, float base, double speed);
// setpitch at the host's present timer speed.
void followspeed(audio::handle channel, float base);
// Sets the pitch of every pool slot that has a channel (effects, then
// speech, then loops) for the timer speed.
void pitchpools(double speed);

// The stream procedure of every pool slot (the mixer thread calls it): the
// slot's decoded bytes while its decoder delivers; then zeros from the
// slot's silence counter; once that is used up, the end flag alone. A
// stream of no slot ends at once. Touches only the pools' handles and
// counters (atomically) and the layer's read-only calls.
std::uint32_t soundstreamproc(audio::handle stream, void* buffer, std::uint32_t length, void* user);

}  // namespace vm::sound
