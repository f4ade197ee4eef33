// The five channel effects of the audio layer (reverb, echo, chorus,
// distortion, phaser): our own DSP over interleaved stereo float frames at
// the mixing rate, with the parameter records of platform/audio.h.
//
// Common to every record: fDryMix and fWetMix are linear gains (negative
// values invert), output = fDryMix x input + fWetMix x effect signal.
// Values outside a field's range are clamped; NaN leaves the field as it was.
//
// Tfreeverbparams (Jezar's freeverb: 8 damped combs and 4 allpasses a side)
//   fDryMix   -2..2     default 1
//   fWetMix   -2..2     default 0.5   (1 gives about unity loudness for the tail)
//   fRoomSize  0..1     default 0.5   (comb feedback 0.70..0.98: tail length)
//   fDamp      0..1     default 0.5   (high-frequency loss in the tail)
//   fWidth     0..1     default 1     (0 mono tail, 1 full stereo spread)
//   lMode      0 or 1   default 0     (1 freezes: the tail holds and input is muted)
// Techoparams (one delay line a side with feedback)
//   fDryMix   -2..2     default 1
//   fWetMix   -2..2     default 0.5
//   fFeedback -1..1     default 0.5   (share of each repeat fed back)
//   fDelay     0..6     default 0.5   seconds between repeats (at least one frame)
//   bStereo            default false  (true: each side's repeat feeds the other, ping-pong)
// Tchorusparams (a delay swept by a triangle; the right side half a cycle apart)
//   fDryMix   -2..2     default 1
//   fWetMix   -2..2     default 0.5
//   fFeedback -1..1     default 0.25
//   fMinSweep  0..6000  default 1     milliseconds, the shortest delay
//   fMaxSweep  0..6000  default 3     milliseconds, the longest delay (swapped when below fMinSweep)
//   fRate      0..1000  default 1     milliseconds of delay change per second (0 holds fMinSweep)
// Tdistortionparams (a normalised soft clipper: w = (1+k)s / (1+k|s|), k = 20 x fDrive,
// s = input + fFeedback x previous w; output = fVolume x (dry x input + wet x w))
//   fDrive     0..5     default 1     (0 passes the signal unchanged)
//   fDryMix   -5..5     default 0
//   fWetMix   -5..5     default 1
//   fFeedback -1..1     default 0
//   fVolume    0..2     default 1
// Tphaserparams (6 first-order allpasses a side, their corner swept by a sine)
//   fDryMix   -2..2     default 1
//   fWetMix   -2..2     default 1
//   fFeedback -1..1     default 0     (used up to +-0.99, so the loop stays stable)
//   fRate      0..10    default 1     Hz, sweep rate
//   fRange     0..10    default 4     octaves swept above fFreq
//   fFreq      0..1000  default 100   Hz, the lowest corner frequency (at least 1; the
//                                     top is kept below 0.45 x the mixing rate)
#pragma once

#include <cstddef>
#include <memory>

#include "sys/audio.h"

namespace vm::audio {

class Teffect {
 public:
  virtual ~Teffect() = default;
  virtual Tfxkind kind() const = 0;
  // Processes count interleaved stereo frames in place.
  virtual void process(float* frames, std::size_t count) = 0;
  // Clears every tail and sweep (the channel restarts).
  virtual void reset() = 0;
  virtual Tfxparams parameters() const = 0;
  // False (and nothing changed) when the record is of another kind.
  virtual bool setparameters(const Tfxparams& params) = 0;
};

// A new effect with its default parameters, at rate frames per second.
std::unique_ptr<Teffect> makeeffect(Tfxkind kind, double rate);

}  // namespace vm::audio
