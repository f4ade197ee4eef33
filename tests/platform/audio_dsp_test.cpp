// The five effects on their own: what each does to a click, a tone or a
// burst, identity at dry 1 / wet 0, parameter ranges and stability.
#include <gtest/gtest.h>

#include <random>

#include "platform/audiodsp.h"
#include "platform/audiofixture.h"

namespace vm::audio {
namespace {

namespace fx = fixture;
using fixture::rate;

// Doubles each sample into an interleaved left and right pair, the layout that the effects and the
// measuring helpers work on. Sample indices below are therefore twice the frame number.
std::vector<float> stereo(const std::vector<float>& mono) {
  std::vector<float> st;
  st.reserve(2 * mono.size());
  for (float v : mono) st.insert(st.end(), {v, v});
  return st;
}

std::vector<float> silence(double seconds) { return std::vector<float>(2 * static_cast<std::size_t>(seconds * rate)); }

// Starts from the same seed at each call, so equal arguments give equal noise. Left and right get
// different values.
std::vector<float> noise(double seconds, float amp) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> d(-amp, amp);
  auto st = silence(seconds);
  for (auto& v : st) v = d(gen);
  return st;
}

// Feeds the signal in blocks of 512 frames, the last one shorter. The signal is taken by value, so
// the caller's input stays usable for comparison, while delay lines and tails stay in the effect
// and carry over into the next run until reset() is called.
std::vector<float> run(Teffect& e, std::vector<float> st) {
  for (std::size_t at = 0; at < st.size() / 2; at += 512)
    e.process(st.data() + 2 * at, std::min<std::size_t>(512, st.size() / 2 - at));
  return st;
}

TEST(Effects, DefaultsAreTheRecordDefaults) {
  EXPECT_EQ(std::get<Tfreeverbparams>(makeeffect(Tfxkind::freeverb, rate)->parameters()).fWetMix,
            Tfreeverbparams{}.fWetMix);
  EXPECT_EQ(std::get<Techoparams>(makeeffect(Tfxkind::echo, rate)->parameters()).fDelay, Techoparams{}.fDelay);
  EXPECT_EQ(std::get<Tchorusparams>(makeeffect(Tfxkind::chorus, rate)->parameters()).fMaxSweep,
            Tchorusparams{}.fMaxSweep);
  EXPECT_EQ(std::get<Tdistortionparams>(makeeffect(Tfxkind::distortion, rate)->parameters()).fDrive,
            Tdistortionparams{}.fDrive);
  EXPECT_EQ(std::get<Tphaserparams>(makeeffect(Tfxkind::phaser, rate)->parameters()).fFreq, Tphaserparams{}.fFreq);
  // Kinds run from 1 to 5; any other number gives no effect.
  EXPECT_EQ(makeeffect(static_cast<Tfxkind>(9), rate), nullptr);
}

TEST(Effects, DryOneWetZeroPassesTheSignal) {
  const auto in = noise(0.3, 0.5);
  // Each record has dry 1 and wet 0. In the distortion record drive comes first, so there they are
  // the second and third values.
  const Tfxparams identity[] = {Tfreeverbparams{1, 0, 0.5f, 0.5f, 1, 0}, Techoparams{1, 0, 0.5f, 0.1f, false},
                                Tchorusparams{1, 0, 0.5f, 1, 10, 20}, Tdistortionparams{3, 1, 0, 0, 1},
                                Tphaserparams{1, 0, 0.5f, 1, 4, 100}};
  for (const auto& p : identity) {
    // Relies on the variant listing its records in the order of the kinds: index 0 is kind 1, and
    // so on.
    auto e = makeeffect(static_cast<Tfxkind>(p.index() + 1), rate);
    ASSERT_TRUE(e->setparameters(p));
    const auto out = run(*e, in);
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_FLOAT_EQ(out[i], in[i]) << p.index() << " at " << i;
  }
  // Distortion with no drive passes the signal too.
  auto d = makeeffect(Tfxkind::distortion, rate);
  // Here dry is 0 and wet is 1, so the signal runs through the distorting path alone.
  d->setparameters(Tdistortionparams{0, 0, 1, 0, 1});
  const auto out = run(*d, in);
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_FLOAT_EQ(out[i], in[i]);
}

TEST(Effects, EchoRepeatsAfterItsDelay) {
  auto e = makeeffect(Tfxkind::echo, rate);
  // A delay of 0.1 seconds is 4410 frames. The first echo has the wet level 0.5, and each later
  // one is halved by the feedback: 0.25 at frame 8820, 0.125 at 13230.
  ASSERT_TRUE(e->setparameters(Techoparams{1.0f, 0.5f, 0.5f, 0.1f, false}));
  auto in = silence(0.5);
  in[0] = in[1] = 1.0f;
  const auto out = run(*e, in);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[2 * 4410], 0.5f);
  EXPECT_FLOAT_EQ(out[2 * 8820], 0.25f);
  EXPECT_FLOAT_EQ(out[2 * 13230 + 1], 0.125f);
  // Frames 1 to 4409, between the click and its first echo, must be exactly silent.
  EXPECT_EQ(fx::peak(out, 1, 4409), 0.0);

  // Stereo: a left click comes back left, then right.
  e->reset();
  // With dry 0 only echoes are heard. The first stays on the left at full level; the second has
  // gone through the feedback once, which halves it and moves it to the right.
  ASSERT_TRUE(e->setparameters(Techoparams{0.0f, 1.0f, 0.5f, 0.1f, true}));
  in = silence(0.5);
  in[0] = 1.0f;
  const auto pingpong = run(*e, in);
  EXPECT_FLOAT_EQ(pingpong[2 * 4410], 1.0f);
  EXPECT_FLOAT_EQ(pingpong[2 * 4410 + 1], 0.0f);
  EXPECT_FLOAT_EQ(pingpong[2 * 8820], 0.0f);
  EXPECT_FLOAT_EQ(pingpong[2 * 8820 + 1], 0.5f);
}

TEST(Effects, DistortionAddsOddHarmonics) {
  const auto in = stereo(fx::sine(1000, 0.2, rate, 0.5));
  auto e = makeeffect(Tfxkind::distortion, rate);
  const auto out = run(*e, in);  // defaults: drive 1, wet 1
  // The input has nothing at 3000 Hz, so what is found there afterwards was made by the effect.
  // The 4410 frames hold whole cycles of all the tones measured, which keeps them from leaking
  // into each other.
  EXPECT_LT(fx::tone(in, 0, 4410, 3000, rate), 1e-4);
  EXPECT_GT(fx::tone(out, 0, 4410, 3000, rate), 0.1);
  EXPECT_GT(fx::tone(out, 0, 4410, 5000, rate), 0.03);
  EXPECT_LE(fx::peak(out, 0, 8820), 1.0);
  e->setparameters(Tdistortionparams{1, 0, 1, 0, 0.5f});
  // The last value scales the output: at 0.5 the peak is half of the earlier one.
  EXPECT_NEAR(fx::peak(run(*e, in), 0, 8820), 0.5 * fx::peak(out, 0, 8820), 1e-3);
}

TEST(Effects, ReverbAddsADecayingTail) {
  auto burst = noise(0.05, 0.5);
  const auto tail = silence(1.5);
  burst.insert(burst.end(), tail.begin(), tail.end());
  // Builds a new effect for each measurement, so no tail is left from the one before. With dry 0
  // and a burst of only 0.05 seconds, all that is measured from `at` on, over 4410 frames, is
  // reverb.
  auto tailafter = [&](float room, double at) {
    auto e = makeeffect(Tfxkind::freeverb, rate);
    e->setparameters(Tfreeverbparams{0, 1, room, 0.5f, 1, 0});
    return fx::rms(run(*e, burst), static_cast<std::size_t>(at * rate), 4410);
  };
  EXPECT_GT(tailafter(0.5f, 0.1), 0.02);
  EXPECT_LT(tailafter(0.5f, 0.8), tailafter(0.5f, 0.3) / 3);
  EXPECT_GT(tailafter(0.95f, 1.0), 4 * tailafter(0.2f, 1.0));  // a larger room rings longer

  // Frozen, the tail holds (and new input is muted).
  auto e = makeeffect(Tfxkind::freeverb, rate);
  e->setparameters(Tfreeverbparams{0, 1, 0.5f, 0.5f, 1, 0});
  // 6615 frames are the burst and 0.1 seconds of silence, enough to fill the reverb. Its output is
  // not needed; the next call freezes the tail that is now inside, so changing parameters must not
  // clear it.
  run(*e, std::vector<float>(burst.begin(), burst.begin() + 2 * 6615));
  e->setparameters(Tfreeverbparams{0, 1, 0.5f, 0.5f, 1, 1});
  const auto held = run(*e, silence(1.5));
  EXPECT_GT(fx::rms(held, 0, 4410), 0.02);
  // Compares the last tenth of a second with the first: a frozen tail keeps more than 70 percent
  // of its level.
  EXPECT_GT(fx::rms(held, static_cast<std::size_t>(1.4 * rate), 4410), 0.7 * fx::rms(held, 0, 4410));
  e->reset();
  // Exactly zero: reset() has to empty every delay line, even after a freeze.
  EXPECT_EQ(fx::peak(run(*e, silence(0.2)), 0, 8820), 0.0);
}

TEST(Effects, HowTheBlocksAreCutChangesNoSample) {
  // The mixer hands an effect blocks of any length (the last one of a sound
  // is short): the same input in blocks of other lengths, crossing the ends
  // of every delay line at other places, gives the same samples.
  const auto input = noise(1.0, 0.3);
  for (int kind = 1; kind <= 5; ++kind) {
    auto whole = makeeffect(static_cast<Tfxkind>(kind), rate);
    auto cut = makeeffect(static_cast<Tfxkind>(kind), rate);
    const auto expected = run(*whole, input);
    auto got = input;
    // Lengths from a single frame to far more than the 512 that run() uses, taken in turn until
    // the input is used up.
    const std::size_t lengths[] = {1, 7, 225, 226, 333, 1000, 2047};
    for (std::size_t at = 0, k = 0; at < got.size() / 2; ++k) {
      const std::size_t n = std::min(lengths[k % std::size(lengths)], got.size() / 2 - at);
      cut->process(got.data() + 2 * at, n);
      at += n;
    }
    SCOPED_TRACE("effect kind " + std::to_string(kind));
    // Compared for exact equality, so anything that moves over time has to advance by the sample
    // and not once per block.
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "sample " << i;
  }
}

TEST(Effects, ChorusAndPhaserModulateASteadyTone) {
  const auto in = stereo(fx::sine(1000, 2.0, rate, 0.5));
  // A steady tone measures about 1; this is the baseline for the larger values below.
  EXPECT_LT(fx::modulation(in, 0, 2 * rate), 1.01);
  auto chorus = makeeffect(Tfxkind::chorus, rate);
  chorus->setparameters(Tchorusparams{1, 1, 0, 5, 15, 20});
  // Leaves out the first 2000 frames, while the effect is still filling.
  EXPECT_GT(fx::modulation(run(*chorus, in), 2000, 2 * rate - 2000), 2.0);
  auto phaser = makeeffect(Tfxkind::phaser, rate);
  phaser->setparameters(Tphaserparams{1, 1, 0, 1, 4, 100});
  EXPECT_GT(fx::modulation(run(*phaser, in), 2000, 2 * rate - 2000), 2.0);
  // With no sweep nothing moves.
  phaser->reset();
  // The fourth value is the sweep rate; at 0 the filter stands still and the tone keeps its level.
  phaser->setparameters(Tphaserparams{1, 1, 0, 0, 4, 100});
  EXPECT_LT(fx::modulation(run(*phaser, in), 2000, 2 * rate - 2000), 1.05);
}

TEST(Effects, ParametersAreClampedAndKindChecked) {
  auto e = makeeffect(Tfxkind::echo, rate);
  EXPECT_FALSE(e->setparameters(Tchorusparams{}));
  // Out-of-range values are not an error: the call succeeds and adjusts them. NaN, which has no
  // nearest limit, becomes the default, 9 becomes 2, -3 becomes -1 and 100 seconds become 6.
  ASSERT_TRUE(e->setparameters(Techoparams{std::nanf(""), 9, -3, 100, true}));
  const auto p = std::get<Techoparams>(e->parameters());
  EXPECT_EQ(p.fDryMix, Techoparams{}.fDryMix);
  EXPECT_EQ(p.fWetMix, 2.0f);
  EXPECT_EQ(p.fFeedback, -1.0f);
  EXPECT_EQ(p.fDelay, 6.0f);
  auto ph = makeeffect(Tfxkind::phaser, rate);
  ph->setparameters(Tphaserparams{1, 1, 1, 50, 50, 5000});
  const auto q = std::get<Tphaserparams>(ph->parameters());
  EXPECT_EQ(q.fRate, 10.0f);
  EXPECT_EQ(q.fRange, 10.0f);
  EXPECT_EQ(q.fFreq, 1000.0f);
}

// Feedback 1 sums its input forever (a bounded random walk here); nothing
// may turn into infinities or NaN.
TEST(Effects, ExtremeSettingsStayFinite) {
  const auto in = noise(2.0, 1.0);
  // Mostly limits of the ranges, with feedback of 1 and -1 and an echo without any delay.
  const Tfxparams extreme[] = {Tfreeverbparams{2, 2, 1, 0, 1, 0},     Techoparams{2, 2, 1, 0, true},
                               Tchorusparams{2, 2, 1, 0, 6000, 1000}, Tdistortionparams{5, 5, 5, 1, 2},
                               Tphaserparams{2, 2, 1, 10, 10, 1000},  Tphaserparams{2, 2, -1, 10, 10, 0}};
  for (const auto& p : extreme) {
    auto e = makeeffect(static_cast<Tfxkind>(p.index() + 1), rate);
    e->setparameters(p);
    const auto out = run(*e, in);
    // The bound leaves room for the growing sums that feedback 1 allows, but catches a filter that
    // runs away.
    for (float v : out) ASSERT_TRUE(std::isfinite(v) && std::abs(v) < 1e5) << p.index();
  }
}

}  // namespace
}  // namespace vm::audio
