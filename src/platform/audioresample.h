// Band-limited resampling for the mixer: the SoX resampler (high quality,
// linear phase) while the frequency attribute holds still, our own
// windowed sinc while it moves, crossfaded where one hands over to the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct soxr;

namespace vm::audio {

// Source frames of one channel of the mixer, kept planar (one or two
// channels) with the history the kernels read before the read position.
//
// The step is source frames per output frame; a step of exactly 1 is a
// plain copy. While it holds still (the normal case: a sound at its own
// rate, or pitched by a constant frequency attribute) and is at most 4, a
// SoX resampler at its high-quality recipe (the one sox's rate -h uses)
// converts: flat to 0.913 of the lower rate's Nyquist frequency, at least
// 120 dB down from that frequency on, linear phase. It reads up to about
// 500 x max(1, step) source frames beyond the read position, so the source
// is pulled about that far ahead (and further on demand: at some steps it
// reads more). A step of exactly 1/2 (a 22,050 Hz sound at 44,100 Hz, most
// of a game's sounds) takes an exact half-band interpolator in its place,
// at a fraction of its cost: every other output frame is a source frame,
// the ones between a Kaiser-windowed sinc of 80 taps, flat to 0.913 of the
// source's Nyquist frequency and at least 103 dB down from 1.087 of it on
// (the images of the band's top 9 % fall between, partly suppressed); it
// reads 40 frames ahead. Beyond a step of 4, while the step moves, and
// until a new step has held for a third of a second (slow motion and game
// speed move every channel's step every 20 ms, and a converter costs about
// as much to build as a second of its work), the sinc below renders; so it
// does from the start of a sound that starts while the mix's steps move,
// and wherever the converter is not yet made (see Tpolicy).
//
// The sinc has its cutoff at 0.94 of the lower rate's Nyquist frequency, 24
// zero crossings a side (48 taps), under a Kaiser window (beta 8: images
// and aliases about 80 dB down; flat to 0.1 dB up to 0.8 of the band). When
// the step exceeds 1 the kernel is widened by the step, quantised upwards
// in sixteenths of an octave, so the cutoff follows the output's Nyquist
// frequency; beyond a step of 16 it stays at 16 (what lies above then
// aliases; no game sound plays 16 times above the mixing rate). A new step
// ramps linearly across the block that asks for it. Where the SoX resampler
// stops or starts, the block is rendered by both on one timeline and
// crossfaded; a change of step that arrives while it runs takes effect one
// block later, after that handover. Blocks with nothing but silence under
// the kernel (a padded sound's rest) cost next to nothing.
class Tresampler {
 public:
  static constexpr std::size_t history = 24 * 16;  // frames before the read position: the widest kernel's half
  // Output frames a new step must hold before the SoX resampler takes over
  // from the sinc (a third of a second at 44100 Hz).
  static constexpr std::size_t settle = 16384;

  Tresampler();
  ~Tresampler();
  Tresampler(Tresampler&&) noexcept;
  Tresampler& operator=(Tresampler&&) noexcept;

  // Empty, of nch channels (1 or 2): silence before the first frame, the
  // read position at it, no step yet.
  void reset(unsigned nch);

  // Frames after the read position that the next n output frames need at
  // the step `to`.
  std::size_t lookahead(std::size_t n, double to) const;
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

  // Where render gets more source when the SoX resampler reads further
  // ahead than lookahead foresaw: more(count) appends at least count frames
  // (through tail and commit, or silence once the source has ended).
  class Tfeed {
   public:
    virtual void more(std::size_t count) = 0;

   protected:
    ~Tfeed() = default;
  };

  // Whether the steps of the mix are moving (slow motion, a change of game
  // speed): a sound that starts meanwhile begins on the sinc, since its
  // step will soon move too; otherwise on the SoX resampler at once.
  void moving(bool yes) { moving_ = yes; }

  // Where SoX converters come from. Making one (its filter designed, its
  // buffers allocated and first touched) costs up to a millisecond or two,
  // and seventy sounds that take a new pitch together would spend that in
  // one block: so a converter for a step that has held a while is ordered
  // from a thread of its own, made there, and taken over when the step has
  // settled. A converter no longer used is cleared there and kept for the
  // next sound at its step. With `patient` (offline rendering, where no
  // deadline is missed) a converter that is due but not ready is waited
  // for, or made on the spot: the output is then the same as if every one
  // had been made at once. Otherwise up to `budget` of them (a sound that
  // starts at a steady step) are made on the spot in a block; beyond that,
  // the sinc renders until the ordered one is ready.
  // The first blocks of a new converter cost several of its later ones, so
  // no more than `takeovers` converters start in one block; the others
  // keep the sinc a block or two longer.
  struct Tpolicy {
    bool patient = true;
    int* budget = nullptr;
    int* takeovers = nullptr;
  };
  // Before lookahead and render of each block, at the same step `to`.
  void prepare(double to, Tpolicy policy);
  // Builds the sinc's table for steps up to 1 (ahead of the first glide).
  static void warmup();

  // Renders n frames as interleaved stereo (a mono source on both sides) at
  // the step `to`, reached from the last block's step as described above;
  // the frames of lookahead must be there, and whatever the SoX resampler
  // reads beyond them comes from feed, so no output frame is ever starved.
  // Returns how many of them were read before the frame `limit` (counted
  // from the read position at the call): the frames that carry the source.
  std::size_t render(float* out, std::size_t n, double to, std::size_t limit, Tfeed& feed);

 private:
  struct Tplan {
    double from, to;  // the sinc's ramp
    bool sox;         // the SoX resampler renders (or hands over)
  };
  // A converter of the workshop, handed back to it when dropped.
  class Tconverter {
   public:
    Tconverter() = default;
    Tconverter(soxr* s, double step, unsigned nch) : s_(s), step_(step), nch_(nch) {}
    Tconverter(Tconverter&& o) noexcept : s_(std::exchange(o.s_, nullptr)), step_(o.step_), nch_(o.nch_) {}
    Tconverter& operator=(Tconverter&& o) noexcept;
    ~Tconverter() { reset(); }
    void reset();
    soxr* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

   private:
    soxr* s_ = nullptr;
    double step_ = 0;
    unsigned nch_ = 1;
  };
  bool due() const { return (fresh_ && !moving_) || held_ >= settle || late_; }
  void unorder();
  Tplan plan(double to) const;
  bool silentfrom(std::size_t reach) const;
  std::size_t interpolate(float* out, std::size_t n, double from, double to, std::size_t limit);
  void startsox(double step);
  void convert(float* out, std::size_t n, Tfeed& feed);
  void compact();

  unsigned nch_ = 1;
  std::vector<float> buf_[2];
  std::size_t fill_ = 0, ipos_ = 0;  // frames held; the read position's whole part
  double frac_ = 0;                  // and its fraction
  std::size_t quiet_ = 0;            // frames of silence at the end (a padded sound's rest costs nothing)
  double step_ = -1;                 // the step the last block ended at; -1: none yet
  std::size_t held_ = 0;             // output frames since the step last moved
  bool fresh_ = true;                // nothing rendered since the reset
  bool moving_ = false;              // the mix's steps are moving
  Tconverter sox_;
  Tconverter ready_;      // taken for the step, for the takeover of this block
  double ordered_ = 0;    // the step a converter is ordered for; 0: none
  bool late_ = false;     // a start found none ready: take over once one is
  bool half_ = false;             // the exact 2:1 path renders in the SoX resampler's place
  double soxstep_ = 0;            // the step sox_ converts at
  std::size_t soxfed_ = 0;        // the next frame it reads
  std::size_t soxskip_ = 0;       // its outputs still to drop (those before the read position)
  std::vector<float> soxout_[2];  // its planar output, and the other renderer's for a crossfade
  std::vector<float> other_;
};

}  // namespace vm::audio
