// Band-limited resampling for the mixer: a Kaiser-windowed sinc read from
// polyphase tables, whose step (source frames per output frame) follows the
// frequency attribute smoothly, ramped across each block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vm::audio {

// Source frames of one channel of the mixer, kept planar (one or two
// channels) with the history the kernel reads before the read position.
//
// The kernel is a sinc with its cutoff at 0.94 of the lower rate's Nyquist
// frequency, 24 zero crossings a side (48 taps), under a Kaiser window
// (beta 8: images and aliases about 80 dB down; flat to 0.1 dB up to 0.8 of
// the band). When the step exceeds 1 (pitch up, or a source rate above the
// mixing rate) the kernel is widened by the step, quantised upwards in
// sixteenths of an octave, so the cutoff follows the output's Nyquist
// frequency; beyond a step of 16 it stays at 16 (what lies above then
// aliases; no game sound plays 16 times above the mixing rate). Blocks with
// nothing but silence under the kernel (a padded sound's rest) cost next
// to nothing.
class Tresampler {
 public:
  static constexpr std::size_t history = 24 * 16;  // frames before the read position: the widest kernel's half

  // Empty, of nch channels (1 or 2): silence before the first frame, the
  // read position at it.
  void reset(unsigned nch);

  // Frames after the read position that n output frames need when the step
  // ramps from `from` to `to`.
  std::size_t lookahead(std::size_t n, double from, double to) const;
  // Frames held from the read position on.
  std::size_t ahead() const { return fill_ - ipos_; }
  // Room for count frames at the end; write channel c's samples at
  // tail(c)[0 .. count), then commit them. Samples must be finite. Room is
  // made for every channel at once, so the pointers of one count stay valid
  // together.
  float* tail(unsigned c, std::size_t count);
  void commit(std::size_t count);
  // Appends count frames of silence.
  void silence(std::size_t count);

  // Renders n frames as interleaved stereo (a mono source on both sides),
  // the step ramping linearly from `from` (the step of the last block) to
  // `to` over the block; the frames must be there (lookahead). Returns how
  // many of them were read before the frame `limit` (counted from the read
  // position at the call): the frames that carry the source.
  std::size_t render(float* out, std::size_t n, double from, double to, std::size_t limit);

 private:
  void compact();
  unsigned nch_ = 1;
  std::vector<float> buf_[2];
  std::size_t fill_ = 0, ipos_ = 0;  // frames held; the read position's whole part
  double frac_ = 0;                  // and its fraction
  std::size_t quiet_ = 0;            // frames of silence at the end (a padded sound's rest costs nothing)
};

}  // namespace vm::audio
