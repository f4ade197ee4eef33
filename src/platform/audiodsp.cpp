// The five channel effects: freeverb, echo, chorus, distortion, phaser.
// Units and ranges are in audiodsp.h. Each effect owns its delay lines; no
// allocation happens while processing except when a parameter change
// needs a longer line.
#include "platform/audiodsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vm::audio {

namespace {

// NaN keeps the old value; anything else is clamped into [lo, hi].
void setclamped(float& field, float value, float lo, float hi) {
  // The test has to come first: both comparisons inside std::clamp are false for NaN, so it would
  // hand NaN straight through to the field.
  if (std::isnan(value)) return;
  field = std::clamp(value, lo, hi);
}

// A circular delay line of one side.
class Tdelayline {
 public:
  // Any change of length silences the line and starts it over. At least one slot is kept, so
  // oldest() and push() have an element to work on even for a length of 0.
  void resize(std::size_t length) {
    buffer_.assign(std::max<std::size_t>(length, 1), 0.0f);
    pos_ = 0;
  }
  void clear() { std::fill(buffer_.begin(), buffer_.end(), 0.0f); }
  std::size_t size() const { return buffer_.size(); }
  // The sample written size() frames ago.
  float oldest() const { return buffer_[pos_]; }
  // The sample written delay frames ago (1 <= delay <= size), interpolated.
  float tap(double delay) const {
    // pos_ is the next slot to write, so the sample of delay frames ago lies that far behind it.
    // With 8 slots, pos_ 2 and delay 3.5, at is -1.5 and wraps to 6.5: halfway between slot 6 (4
    // frames old) and slot 7 (3 frames old).
    double at = static_cast<double>(pos_) - delay;
    const auto n = static_cast<double>(buffer_.size());
    if (at < 0) at += n;
    // A tiny negative at plus n can round to n itself, which would index one past the end.
    if (at >= n) at -= n;  // rounding of at + n
    const auto i = static_cast<std::size_t>(at);
    const auto frac = static_cast<float>(at - static_cast<double>(i));
    const float a = buffer_[i];
    // The neighbour of the last slot is slot 0. A delay below 1 would blend the newest sample with
    // the oldest, hence the lower bound on delay.
    const float b = buffer_[i + 1 < buffer_.size() ? i + 1 : 0];
    return a + (b - a) * frac;
  }
  // Overwrites the sample that oldest() returns, so a caller that needs it must read it before
  // pushing.
  void push(float x) {
    buffer_[pos_] = x;
    if (++pos_ == buffer_.size()) pos_ = 0;
  }
  // For a run of frames that does not pass the end of the buffer: the
  // oldest sample and what follows it, then the position moved on by the run.
  float* run() { return buffer_.data() + pos_; }
  // At least 1, since push() and advance() wrap pos_ as soon as it reaches the end; a loop over
  // runs therefore moves forward each time.
  std::size_t room() const { return buffer_.size() - pos_; }
  // frames must not exceed room(): the wrap tests for equality, so a larger step would leave pos_
  // outside the buffer.
  void advance(std::size_t frames) {
    pos_ += frames;
    if (pos_ == buffer_.size()) pos_ = 0;
  }

 private:
  std::vector<float> buffer_{0.0f};
  std::size_t pos_ = 0;
};

// ---- freeverb ----------------------------------------------------------------------------
// Jezar's public-domain design: tunings in frames at 44100 Hz, scaled to the rate.
constexpr int combtuning[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int allpasstuning[4] = {556, 441, 341, 225};
// Added to the right side's tunings, so that the two sides, fed the same mono input, ring
// differently and the tail sounds wide.
constexpr int stereospread = 23;
constexpr float fixedgain = 0.015f;

// The reverb feeds a mono sum of the input to both sides. On each side eight damped combs run in
// parallel and their sum passes through four allpasses in series; the wet gains then blend the two
// sides. Line lengths depend on the rate alone, so a parameter change recomputes gains without
// disturbing the tail.
class Tfreeverb : public Teffect {
 public:
  explicit Tfreeverb(double rate) {
    const double scale = rate / 44100.0;
    for (int side = 0; side < 2; ++side) {
      for (int k = 0; k < 8; ++k) {
        combs_[side][k].line.resize(tuned(combtuning[k] + side * stereospread, scale));
      }
      for (int k = 0; k < 4; ++k) {
        allpasses_[side][k].resize(tuned(allpasstuning[k] + side * stereospread, scale));
      }
    }
    // The wet gains start at 0 and would stay there until the first setparameters() without this.
    update();
  }
  Tfxkind kind() const override { return Tfxkind::freeverb; }
  Tfxparams parameters() const override { return p_; }
  bool setparameters(const Tfxparams& params) override {
    // get_if gives null when the variant holds another effect's parameters; they are refused
    // before any field is touched.
    const auto* q = std::get_if<Tfreeverbparams>(&params);
    if (!q) return false;
    setclamped(p_.fDryMix, q->fDryMix, -2, 2);
    setclamped(p_.fWetMix, q->fWetMix, -2, 2);
    setclamped(p_.fRoomSize, q->fRoomSize, 0, 1);
    setclamped(p_.fDamp, q->fDamp, 0, 1);
    setclamped(p_.fWidth, q->fWidth, 0, 1);
    p_.lMode = q->lMode != 0 ? 1 : 0;
    update();
    return true;
  }
  // Silences the tail but keeps the parameters and the gains derived from them.
  void reset() override {
    for (auto& side : combs_) {
      for (auto& c : side) {
        c.line.clear();
        c.store = 0;
      }
    }
    for (auto& side : allpasses_) {
      for (auto& a : side) a.clear();
    }
  }
  // Four effects in a busy scene cost as much as the resampling of seventy
  // sounds when the 24 lines were stepped one sample at a time through
  // their objects: the lines' positions and the combs' states now live in
  // locals for a run of frames in which no line wraps. Same arithmetic in
  // the same order, so the same samples.
  void process(float* frames, std::size_t count) override {
    for (std::size_t i = 0; i < count;) {
      std::size_t n = count - i;
      float* comb[2][8];
      float* pass[2][4];
      float store[2][8];
      for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < 8; ++k) {
          n = std::min(n, combs_[side][k].line.room());
          comb[side][k] = combs_[side][k].line.run();
          store[side][k] = combs_[side][k].store;
        }
        for (int k = 0; k < 4; ++k) {
          n = std::min(n, allpasses_[side][k].room());
          pass[side][k] = allpasses_[side][k].run();
        }
      }
      float* f = frames + 2 * i;
      for (std::size_t j = 0; j < n; ++j) {
        // Both inputs are copied before the outputs overwrite them in place, because the right
        // output is computed after the left has been stored.
        const float inl = f[2 * j], inr = f[2 * j + 1];
        const float input = (inl + inr) * gain_;
        float out[2];
        for (int side = 0; side < 2; ++side) {
          float acc = 0;
          for (int k = 0; k < 8; ++k) {
            // The oldest sample is the comb's output. A one-pole low-pass smooths it before it is
            // fed back into the same slot, so high frequencies die away sooner than low ones.
            const float y = comb[side][k][j];
            store[side][k] = y * damp2_ + store[side][k] * damp1_;
            comb[side][k][j] = input + store[side][k] * feedback_;
            acc += y;
          }
          for (int k = 0; k < 4; ++k) {
            // The allpass stores its input plus half the delayed sample and passes on the delayed
            // sample minus the input, which becomes the next stage's input.
            const float buffered = pass[side][k][j];
            pass[side][k][j] = acc + buffered * 0.5f;
            acc = buffered - acc;
          }
          out[side] = acc;
        }
        f[2 * j] = inl * p_.fDryMix + out[0] * wet1_ + out[1] * wet2_;
        f[2 * j + 1] = inr * p_.fDryMix + out[1] * wet1_ + out[0] * wet2_;
      }
      // The locals go back to the objects here; without this the next run would start from old
      // positions and filter states.
      for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < 8; ++k) {
          combs_[side][k].line.advance(n);
          combs_[side][k].store = store[side][k];
        }
        for (int k = 0; k < 4; ++k) allpasses_[side][k].advance(n);
      }
      i += n;
    }
  }

 private:
  struct Tcomb {
    Tdelayline line;
    float store = 0;
  };
  // For example, 1116 frames at 48000 Hz become 1214.7, rounded to 1215. The floor of one frame
  // covers very low rates.
  static std::size_t tuned(int frames, double scale) {
    return static_cast<std::size_t>(std::max(1.0, std::round(frames * scale)));
  }
  void update() {
    const bool frozen = p_.lMode != 0;
    // A room size of 0.5 gives 0.84 and the largest gives 0.98, so the tail decays. Frozen mode
    // uses feedback 1, no damping and no input, so the combs recirculate what they hold unchanged.
    feedback_ = frozen ? 1.0f : p_.fRoomSize * 0.28f + 0.7f;
    damp1_ = frozen ? 0.0f : p_.fDamp * 0.4f;
    damp2_ = 1.0f - damp1_;
    gain_ = frozen ? 0.0f : fixedgain;
    // wet1_ weighs a side's own reverb and wet2_ the other side's; they add up to the wet mix.
    // Width 1 keeps the sides apart, width 0 gives each output half of both, which is mono.
    wet1_ = p_.fWetMix * (p_.fWidth / 2 + 0.5f);
    wet2_ = p_.fWetMix * ((1 - p_.fWidth) / 2);
  }

  Tfreeverbparams p_;
  Tcomb combs_[2][8];
  Tdelayline allpasses_[2][4];
  float feedback_ = 0, damp1_ = 0, damp2_ = 1, gain_ = fixedgain, wet1_ = 0, wet2_ = 0;
};

// ---- echo ----------------------------------------------------------------------------------
class Techo : public Teffect {
 public:
  // The lines are sized here from the default parameters, since process() relies on their length
  // being the delay itself.
  explicit Techo(double rate) : rate_(rate) { resize(); }
  Tfxkind kind() const override { return Tfxkind::echo; }
  Tfxparams parameters() const override { return p_; }
  bool setparameters(const Tfxparams& params) override {
    const auto* q = std::get_if<Techoparams>(&params);
    if (!q) return false;
    setclamped(p_.fDryMix, q->fDryMix, -2, 2);
    setclamped(p_.fWetMix, q->fWetMix, -2, 2);
    setclamped(p_.fFeedback, q->fFeedback, -1, 1);
    setclamped(p_.fDelay, q->fDelay, 0, 6);
    p_.bStereo = q->bStereo;
    resize();
    return true;
  }
  void reset() override {
    lines_[0].clear();
    lines_[1].clear();
  }
  void process(float* frames, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) {
      const float inl = frames[2 * i], inr = frames[2 * i + 1];
      // Both sides are read before either is pushed, because stereo mode feeds each line from the
      // other. With feedback 0.5, a click of 1 on the left repeats there after one delay at 1, on
      // the right after two at 0.5, and on the left after three at 0.25, before the wet mix.
      const float dl = lines_[0].oldest(), dr = lines_[1].oldest();
      lines_[0].push(inl + p_.fFeedback * (p_.bStereo ? dr : dl));
      lines_[1].push(inr + p_.fFeedback * (p_.bStereo ? dl : dr));
      frames[2 * i] = inl * p_.fDryMix + dl * p_.fWetMix;
      frames[2 * i + 1] = inr * p_.fDryMix + dr * p_.fWetMix;
    }
  }

 private:
  // A new delay empties the lines: the old repeats would come at the wrong time.
  void resize() {
    // Half a second at 48000 Hz is 24000 frames; a delay of 0 still takes one frame.
    const auto length = static_cast<std::size_t>(std::max(1.0, std::round(p_.fDelay * rate_)));
    // An unchanged length returns early, so altering the mixes or the feedback does not cut off
    // the repeats under way.
    if (length == lines_[0].size()) return;
    lines_[0].resize(length);
    lines_[1].resize(length);
  }
  double rate_;
  Techoparams p_;
  Tdelayline lines_[2];
};

// ---- chorus --------------------------------------------------------------------------------
class Tchorus : public Teffect {
 public:
  explicit Tchorus(double rate) : rate_(rate) { resize(); }
  Tfxkind kind() const override { return Tfxkind::chorus; }
  Tfxparams parameters() const override { return p_; }
  bool setparameters(const Tfxparams& params) override {
    const auto* q = std::get_if<Tchorusparams>(&params);
    if (!q) return false;
    setclamped(p_.fDryMix, q->fDryMix, -2, 2);
    setclamped(p_.fWetMix, q->fWetMix, -2, 2);
    setclamped(p_.fFeedback, q->fFeedback, -1, 1);
    setclamped(p_.fMinSweep, q->fMinSweep, 0, 6000);
    setclamped(p_.fMaxSweep, q->fMaxSweep, 0, 6000);
    setclamped(p_.fRate, q->fRate, 0, 1000);
    resize();
    return true;
  }
  void reset() override {
    lines_[0].clear();
    lines_[1].clear();
    phase_ = 0;
  }
  void process(float* frames, std::size_t count) override {
    // The sweep limits are milliseconds and may come in either order. From 10 to 30 ms at 48000
    // Hz, lo is 480 frames and range 960; an fRate of 20 then makes half a cycle per second.
    const double lo = std::min(p_.fMinSweep, p_.fMaxSweep) * rate_ / 1000.0;
    const double range = std::abs(p_.fMaxSweep - p_.fMinSweep) * rate_ / 1000.0;
    // A full triangle covers the range twice at fRate milliseconds per second.
    const double step = range > 0 ? p_.fRate / (2.0 * std::abs(p_.fMaxSweep - p_.fMinSweep)) / rate_ : 0.0;
    for (std::size_t i = 0; i < count; ++i) {
      for (int side = 0; side < 2; ++side) {
        // The right side runs half a cycle from the left, so one is at its longest delay while the
        // other is at its shortest. phase_ stays below 1, so a single subtraction is enough to
        // wrap ph.
        double ph = phase_ + 0.5 * side;
        if (ph >= 1) ph -= 1;
        const double tri = 1.0 - std::abs(2.0 * ph - 1.0);
        // tap() accepts delays from 1 to the line's size; a sweep that reaches down to 0 ms is
        // held at one frame.
        const double delay = std::clamp(lo + range * tri, 1.0, static_cast<double>(lines_[side].size()));
        const float x = frames[2 * i + side];
        const float d = lines_[side].tap(delay);
        lines_[side].push(x + p_.fFeedback * d);
        frames[2 * i + side] = x * p_.fDryMix + d * p_.fWetMix;
      }
      phase_ += step;
      // A narrow sweep with a high rate can step by more than a whole cycle per frame, so all
      // whole cycles are dropped, not just one.
      if (phase_ >= 1) phase_ -= std::floor(phase_);
    }
  }

 private:
  void resize() {
    const double longest = std::max(p_.fMinSweep, p_.fMaxSweep) * rate_ / 1000.0;
    const auto length = static_cast<std::size_t>(std::ceil(longest)) + 2;
    // The lines only grow. A shorter sweep reads nearer taps of the same line and keeps its sound,
    // while growing empties both sides. They share one length, so checking the first is enough.
    if (length <= lines_[0].size()) return;
    lines_[0].resize(length);
    lines_[1].resize(length);
  }
  double rate_;
  Tchorusparams p_;
  Tdelayline lines_[2];
  double phase_ = 0;
};

// ---- distortion ----------------------------------------------------------------------------
class Tdistortion : public Teffect {
 public:
  Tfxkind kind() const override { return Tfxkind::distortion; }
  Tfxparams parameters() const override { return p_; }
  bool setparameters(const Tfxparams& params) override {
    const auto* q = std::get_if<Tdistortionparams>(&params);
    if (!q) return false;
    setclamped(p_.fDrive, q->fDrive, 0, 5);
    setclamped(p_.fDryMix, q->fDryMix, -5, 5);
    setclamped(p_.fWetMix, q->fWetMix, -5, 5);
    setclamped(p_.fFeedback, q->fFeedback, -1, 1);
    setclamped(p_.fVolume, q->fVolume, 0, 2);
    return true;
  }
  void reset() override { last_[0] = last_[1] = 0; }
  void process(float* frames, std::size_t count) override {
    // Drive 0 makes k 0, and the shaper below then passes its input through unchanged.
    const float k = 20.0f * p_.fDrive;
    for (std::size_t i = 0; i < 2 * count; ++i) {
      // Samples are interleaved, so the low bit of the index picks the side and its feedback
      // memory.
      const int side = static_cast<int>(i & 1);
      const float x = frames[i];
      const float s = x + p_.fFeedback * last_[side];
      // A soft clipper that keeps 1 at 1 and lifts what is quieter: at drive 1, k is 20 and 0.1
      // becomes 2.1 / 3 = 0.7. For k above 0 the result stays within (1 + k) / k however large s
      // grows.
      const float w = (1 + k) * s / (1 + k * std::abs(s));
      last_[side] = w;
      frames[i] = p_.fVolume * (p_.fDryMix * x + p_.fWetMix * w);
    }
  }

 private:
  Tdistortionparams p_;
  float last_[2] = {0, 0};
};

// ---- phaser --------------------------------------------------------------------------------
constexpr int phaserstages = 6;
constexpr std::size_t phaserupdate = 32;  // frames between corner updates

// The phaser runs each side through six first-order allpasses in series, with the last output fed
// back to the first. Mixing this phase-shifted signal with the dry one makes notches, which move
// as corner() sweeps the coefficient both sides share.
class Tphaser : public Teffect {
 public:
  explicit Tphaser(double rate) : rate_(rate) {}
  Tfxkind kind() const override { return Tfxkind::phaser; }
  Tfxparams parameters() const override { return p_; }
  bool setparameters(const Tfxparams& params) override {
    const auto* q = std::get_if<Tphaserparams>(&params);
    if (!q) return false;
    setclamped(p_.fDryMix, q->fDryMix, -2, 2);
    setclamped(p_.fWetMix, q->fWetMix, -2, 2);
    setclamped(p_.fFeedback, q->fFeedback, -1, 1);
    setclamped(p_.fRate, q->fRate, 0, 10);
    setclamped(p_.fRange, q->fRange, 0, 10);
    setclamped(p_.fFreq, q->fFreq, 0, 1000);
    return true;
  }
  void reset() override {
    for (auto& side : state_) side = Tside{};
    phase_ = 0;
    countdown_ = 0;
  }
  void process(float* frames, std::size_t count) override {
    // The limit is applied here and not to the stored field, so parameters() still returns a
    // feedback of 1 as it was set. Allpasses do not reduce the level, so a loop gain of 1 would
    // not die away.
    const float feedback = std::clamp(p_.fFeedback, -0.99f, 0.99f);
    for (std::size_t i = 0; i < count; ++i) {
      // The countdown carries over between calls, so the sweep's speed does not depend on the
      // block size. New sweep parameters take effect at the next update, at most 32 frames later.
      if (countdown_ == 0) {
        corner();
        countdown_ = phaserupdate;
      }
      --countdown_;
      for (int side = 0; side < 2; ++side) {
        Tside& st = state_[side];
        const float x = frames[2 * i + side];
        float y = x + feedback * st.last;
        for (int k = 0; k < phaserstages; ++k) {
          // Each stage needs its own previous input and output, so both are stored before y moves
          // on to the next stage.
          const float out = coef_ * y + st.x1[k] - coef_ * st.y1[k];
          st.x1[k] = y;
          st.y1[k] = out;
          y = out;
        }
        st.last = y;
        frames[2 * i + side] = x * p_.fDryMix + y * p_.fWetMix;
      }
    }
    // A blown-up loop (never expected) must not poison the mix forever.
    if (!std::isfinite(state_[0].last) || !std::isfinite(state_[1].last)) reset();
  }

 private:
  struct Tside {
    float x1[phaserstages] = {};
    float y1[phaserstages] = {};
    float last = 0;
  };
  // Moves the sweep by one update period and sets the allpass coefficient.
  void corner() {
    // Runs smoothly from 0 to 1 and back over one cycle, so a sweep starts at its lowest corner
    // after a reset.
    const double lfo = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase_);
    // fRange counts octaves upward: a base of 100 Hz with range 2 sweeps from 100 to 400 Hz,
    // passing 200 Hz at the middle of the lfo. A base below 1 Hz is raised to 1.
    double f = std::max(1.0, static_cast<double>(p_.fFreq)) * std::exp2(p_.fRange * lfo);
    // The tangent below runs off to infinity at half the rate and is negative beyond it; staying
    // under that keeps t positive and the coefficient between -1 and 1.
    f = std::min(f, 0.45 * rate_);
    const double t = std::tan(std::numbers::pi * f / rate_);
    coef_ = static_cast<float>((t - 1) / (t + 1));
    // One update stands for 32 frames: at 0.5 cycles per second and 48000 Hz the phase moves by
    // about 0.00033.
    phase_ += p_.fRate * static_cast<double>(phaserupdate) / rate_;
    if (phase_ >= 1) phase_ -= std::floor(phase_);
  }
  double rate_;
  Tphaserparams p_;
  Tside state_[2];
  double phase_ = 0;
  // Zero makes the first frame call corner(), so the initial coef_ is replaced before any sample
  // is filtered.
  std::size_t countdown_ = 0;
  float coef_ = 0;
};

}  // namespace

// The caller owns the effect, which is tied to this rate: line lengths and sweep speeds are
// derived from it. Distortion has no timing and takes none.
std::unique_ptr<Teffect> makeeffect(Tfxkind kind, double rate) {
  switch (kind) {
    case Tfxkind::freeverb:
      return std::make_unique<Tfreeverb>(rate);
    case Tfxkind::echo:
      return std::make_unique<Techo>(rate);
    case Tfxkind::chorus:
      return std::make_unique<Tchorus>(rate);
    case Tfxkind::distortion:
      return std::make_unique<Tdistortion>();
    case Tfxkind::phaser:
      return std::make_unique<Tphaser>(rate);
  }
  // Reached for a kind value outside the five above, so the caller must expect null.
  return nullptr;
}

}  // namespace vm::audio
