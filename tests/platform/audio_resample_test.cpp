// The mixer's resampling, on tones and sweeps made here: what lies above the
// output's band is suppressed, what lies in it keeps its level, a changing
// frequency attribute glides without clicks, and broken float samples mix
// as silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "sys/audio.h"
#include "platform/audiofixture.h"
#include "platform/audiomixer.h"
#include "platform/audioresample.h"
#include "support/tempdir.h"

namespace vm::audio {
namespace {

namespace fx = fixture;
using fixture::rate;

double db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-12)); }

// A 1 kHz tone rendered in blocks of piece frames, block k at speeds[k],
// has no click: from the second block on, its second difference stays
// within what the fastest speed around each block allows.
void expectnoclicks(const std::vector<float>& out, const std::vector<double>& speeds, std::size_t piece) {
  for (std::size_t i = piece; i + 1 < out.size() / 2; ++i) {
    const std::size_t k = i / piece;
    double speed = 0;
    for (std::size_t j = k > 2 ? k - 2 : 0; j <= std::min(k + 1, speeds.size() - 1); ++j)
      speed = std::max(speed, speeds[j]);
    const double w = 2 * std::numbers::pi * 1000 * speed / rate;
    const double curve = std::abs(double{out[2 * (i + 1)]} - 2 * out[2 * i] + out[2 * (i - 1)]);
    ASSERT_LT(curve, 0.5 * w * w * 1.02 + 1e-3) << "frame " << i;
  }
}

class Resampling : public ::testing::Test {
 protected:
  // Plays a mono file of samples at filerate with the freq attribute set to
  // played (0: the file's rate) and renders seconds of the mix.
  std::vector<float> play(const std::vector<float>& samples, int filerate, float played, double seconds) {
    const auto path = dir.path() / ("s" + std::to_string(files++) + ".wav");
    fx::writewav(path, samples, filerate, 1, true);
    const handle h = layer.streamcreatefile(path, samplefloat);
    if (played != 0) layer.channelsetattribute(h, Tattrib::freq, played);
    layer.channelplay(h, true);
    std::vector<float> out(2 * static_cast<std::size_t>(seconds * rate));
    layer.render(out.data(), out.size() / 2);
    layer.streamfree(h);
    return out;
  }
  Ttempdir dir;
  Tmixeraudio layer;
  int files = 0;
};

TEST_F(Resampling, WhatLeavesTheBandIsSuppressedWhatStaysKeepsItsLevel) {
  struct Rcase {
    int filerate;
    float played;
    double tone;   // Hz in the file
    double heard;  // Hz in the output, 0: above its band
    double image;  // Hz where a leak (image or alias) would be heard; 0: none
  };
  const Rcase cases[] = {
      {11025, 0, 4000, 4000, 7025},        // rate conversion: the image of 4 kHz at 11025 - 4000
      {22050, 0, 9000, 9000, 13050},       // and of 9 kHz at 22050 - 9000
      {44100, 88200, 6000, 12000, 0},      // pitch up: still in the band
      {44100, 88200, 15000, 0, 14100},     // pitch up: 30 kHz is out of the band; it would alias to 14.1 kHz
      {44100, 22050, 16000, 8000, 14050},  // pitch down: the image of 8 kHz at 22050 - 8000
      {44100, 47187, 18000, 0, 0},         // 19.26 kHz, just under the output's Nyquist frequency
      {48000, 0, 23500, 0, 20600},         // above 44100's band: would alias to 44100 - 23500
  };
  for (const Rcase& c : cases) {
    const auto out = play(fx::sine(c.tone, 2.0, c.filerate, 0.5), c.filerate, c.played, 0.8);
    const std::size_t from = 4410, frames = 22050;
    SCOPED_TRACE(std::to_string(c.filerate) + " Hz file, " + std::to_string(c.tone) + " Hz tone");
    if (c.heard > 0) {
      EXPECT_NEAR(db(fx::tone(out, from, frames, c.heard, rate) / 0.5), 0.0, 0.1);
    }
    if (c.image > 0) {
      EXPECT_LT(db(fx::tone(out, from, frames, c.image, rate) / 0.5), -70.0);
    }
    if (c.heard == 0 && c.image == 0) {
      // Near the band's edge the filter gives way; it still never adds level.
      EXPECT_LT(fx::rms(out, from, frames), 0.5 / std::sqrt(2.0));
    }
  }
}

TEST_F(Resampling, SweepKeepsItsLevelAcrossTheBand) {
  // A 22050 Hz sweep from 50 Hz to 8 kHz, brought to 44100 Hz: flat to 0.1 dB.
  const int filerate = 22050;
  std::vector<float> sweep(3 * filerate);
  double phase = 0;
  for (std::size_t i = 0; i < sweep.size(); ++i) {
    const double f = 50 + 7950.0 * static_cast<double>(i) / static_cast<double>(sweep.size());
    phase += 2 * std::numbers::pi * f / filerate;
    sweep[i] = static_cast<float>(0.5 * std::sin(phase));
  }
  const auto out = play(sweep, filerate, 0, 3.0);
  for (std::size_t at = 4410; at + 2205 < out.size() / 2 - 4410; at += 2205) {
    EXPECT_NEAR(db(fx::rms(out, at, 2205) / (0.5 / std::sqrt(2.0))), 0.0, 0.1) << at;
  }
}

TEST_F(Resampling, ChangingFrequencyGlidesWithoutClicks) {
  // A 1 kHz tone whose freq attribute moves every 20 ms (as game speed and
  // slow motion move it), across the kernel widths, and holds still every
  // other 600 ms (where the converter for steady steps takes over and hands
  // back, once at a jump): a click would show as a second difference beyond
  // what a sine of that moment's pitch reaches (plus the resampler's noise
  // floor, which the difference amplifies). A change that arrives while the
  // step held still takes effect a block late.
  const auto path = dir.path() / "tone.wav";
  fx::writewav(path, fx::sine(1000, 8.0, rate, 0.5), rate, 1, true);
  const handle h = layer.streamcreatefile(path, samplefloat);
  layer.channelplay(h, true);
  constexpr std::size_t piece = 441;  // one block of the mix
  std::vector<float> out;
  std::vector<double> speeds;
  std::vector<float> block(2 * piece);
  for (int k = 0; k < 420; ++k) {
    const int moving = (k / 60) % 2 == 0 ? k / 2 * 2 : k / 60 * 60;
    speeds.push_back(0.9 + 0.75 * std::sin(moving * 0.05) + (moving > 200 ? 0.9 : 0.0));  // 0.15 .. 2.55
    layer.channelsetattribute(h, Tattrib::freq, static_cast<float>(rate * speeds.back()));
    layer.render(block.data(), piece);
    out.insert(out.end(), block.begin(), block.end());
  }
  // From the second block on: the tone starts abruptly, and a band-limited
  // filter rings on that.
  expectnoclicks(out, speeds, piece);
  EXPECT_NEAR(fx::rms(out, 0, out.size() / 2), 0.5 / std::sqrt(2.0), 0.005);  // and kept its level
  for (std::size_t at = 0; at + piece <= out.size() / 2; at += piece) {       // in every block
    ASSERT_NEAR(fx::rms(out, at, piece), 0.5 / std::sqrt(2.0), 0.02) << "block " << at / piece;
  }
}

TEST_F(Resampling, HalfRateSoundsAreInterpolatedExactly) {
  // A sound at half the mixing rate: every other output frame is its own
  // sample, unchanged; a tone near the band's top keeps its level and its
  // image above the source's Nyquist frequency is gone (both sides, each
  // its own tone, in a stereo file). 10 kHz and 12,050 Hz fill whole
  // periods of the measured half second, so the measure leaks nothing.
  for (const int chans : {1, 2}) {
    const int filerate = 22050;
    const auto left = fx::sine(10000, 1.0, filerate, 0.5);
    const auto right = fx::sine(3000, 1.0, filerate, 0.5);
    std::vector<float> samples(left.size() * static_cast<std::size_t>(chans));
    for (std::size_t i = 0; i < left.size(); ++i) {
      samples[i * chans] = left[i];
      if (chans == 2) samples[i * chans + 1] = right[i];
    }
    const auto path = dir.path() / ("half" + std::to_string(chans) + ".wav");
    fx::writewav(path, samples, filerate, chans, true);
    const handle h = layer.streamcreatefile(path, samplefloat);
    layer.channelplay(h, true);
    std::vector<float> out(2 * 30000);
    layer.render(out.data(), out.size() / 2);
    layer.streamfree(h);
    SCOPED_TRACE(std::to_string(chans) + " channels");
    for (std::size_t k = 0; k < 15000; ++k) {
      ASSERT_EQ(out[4 * k], left[k]) << k;
      ASSERT_EQ(out[4 * k + 1], chans == 2 ? right[k] : left[k]) << k;
    }
    EXPECT_NEAR(db(fx::tone(out, 4410, 22050, 10000, rate) / 0.5), 0.0, 0.01);
    EXPECT_LT(db(fx::tone(out, 4410, 22050, 12050, rate) / 0.5), -100.0);
    if (chans == 2) {
      EXPECT_NEAR(db(fx::tone(out, 4410, 22050, 3000, rate, 1) / 0.5), 0.0, 0.01);
      EXPECT_LT(db(fx::tone(out, 4410, 22050, 19050, rate, 1) / 0.5), -100.0);
    }
  }
}

TEST_F(Resampling, GlidingOntoHalfTheRateAndAwayWithoutClicks) {
  // Slow motion easing a 44,100 Hz tone down to exactly half its rate (from
  // between two source frames), holding there until the exact 2:1 path
  // takes over, and easing back up: no click at either handover, the level
  // kept throughout, and while it holds, every other frame is a sample of
  // the file.
  const auto samples = fx::sine(1000, 6.0, rate, 0.5);
  const auto path = dir.path() / "easing.wav";
  fx::writewav(path, samples, rate, 1, true);
  const handle h = layer.streamcreatefile(path, samplefloat);
  layer.channelplay(h, true);
  constexpr std::size_t piece = 441;
  std::vector<float> out, block(2 * piece);
  std::vector<double> speeds;
  for (int k = 0; k < 200; ++k) {
    const double ease = k < 30 ? 1.0 - 0.5 * (0.5 - 0.5 * std::cos(k * std::numbers::pi / 30)) + 0.0013 * (k % 3)
                        : k < 120 ? 0.5
                        : k < 150 ? 0.5 + 0.5 * (0.5 - 0.5 * std::cos((k - 120) * std::numbers::pi / 30))
                                  : 1.0;
    speeds.push_back(ease);
    layer.channelsetattribute(h, Tattrib::freq, static_cast<float>(rate * ease));
    layer.render(block.data(), piece);
    out.insert(out.end(), block.begin(), block.end());
  }
  layer.streamfree(h);
  expectnoclicks(out, speeds, piece);
  for (std::size_t at = 0; at + piece <= out.size() / 2; at += piece)
    ASSERT_NEAR(fx::rms(out, at, piece), 0.5 / std::sqrt(2.0), 0.02) << "block " << at / piece;
  // Late in the hold: the file's samples, one every two frames.
  const std::size_t from = 110 * piece;
  std::size_t first = from;
  auto found = std::find(samples.begin(), samples.end(), out[2 * first]);
  if (found == samples.end()) found = std::find(samples.begin(), samples.end(), out[2 * ++first]);
  ASSERT_NE(found, samples.end());
  const auto j = static_cast<std::size_t>(found - samples.begin());
  for (std::size_t m = 0; m < 400; ++m) ASSERT_EQ(out[2 * (first + 2 * m)], samples[j + m]) << m;
}

// White noise (a float WAV, every sample a fresh Gaussian value): filtered
// at any step it is never exactly zero for two frames running, so a run of
// exact zeros in the output is a gap the mixer put there.
std::vector<float> noise(std::size_t frames, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> gauss(0.0f, 0.15f);
  std::vector<float> out(frames);
  for (float& v : out) v = gauss(random);
  return out;
}

// The first run of two or more exact zeros (the left side) in frames
// [0, end), or -1.
long gap(const std::vector<float>& out, std::size_t end) {
  for (std::size_t i = 0; i + 1 < end && 2 * i + 3 < out.size(); ++i) {
    if (out[2 * i] == 0.0f && out[2 * i + 2] == 0.0f) return static_cast<long>(i);
  }
  return -1;
}

// One past the last frame that is not silent, or 0.
std::size_t soundend(const std::vector<float>& out) {
  for (std::size_t i = out.size() / 2; i > 0; --i) {
    if (out[2 * i - 2] != 0.0f || out[2 * i - 1] != 0.0f) return i;
  }
  return 0;
}

TEST_F(Resampling, EveryStepPlaysTheWholeSoundWithoutGaps) {
  // From a tenth of the mixing rate to four times it, the steps of slow
  // motion and game speed among them, and sounds at their own rate: the
  // sound starts on the first frame, has no gap, and its whole length comes
  // out, the step's share of each source frame.
  struct Rcase {
    int filerate;
    float played;  // 0: its own rate
  };
  std::vector<Rcase> cases = {
      {11000, 0},       {22050, 0}, {8000, 0}, {48000, 0}, {96000, 0}, {22050, 0.39f * 22050}, {44100, 1.48f * 44100},
      {22050, 11025.5f}};
  for (int tenth = 1; tenth <= 40; ++tenth)
    cases.push_back({44100, static_cast<float>(4410 * tenth + 7 * (tenth % 3))});
  const std::size_t frames = 6000;
  for (const Rcase& c : cases) {
    const double step = (c.played != 0 ? c.played : static_cast<float>(c.filerate)) / rate;
    const auto expected = static_cast<std::size_t>(std::ceil(static_cast<double>(frames) / step));
    const auto out = play(noise(frames, static_cast<unsigned>(c.filerate + c.played)), c.filerate, c.played,
                          static_cast<double>(expected + 4096) / rate);
    SCOPED_TRACE(std::to_string(c.filerate) + " Hz file played at step " + std::to_string(step));
    EXPECT_NE(out[0], 0.0f);
    EXPECT_EQ(gap(out, expected), -1);
    EXPECT_NEAR(static_cast<double>(soundend(out)), static_cast<double>(expected), 2.0);
  }
}

TEST_F(Resampling, GlidingStepsPlayWithoutGaps) {
  // The freq attribute moves every 20 ms (an ease of slow motion or game
  // speed), across ranges from a tenth to four times the mixing rate: no
  // gap while the sound lasts, and it lasts about as long as its steps say.
  struct Rrange {
    double low, high;
  };
  for (const Rrange r : {Rrange{0.1, 0.5}, Rrange{0.39, 1.0}, Rrange{0.9, 1.6}, Rrange{1.0, 2.5}, Rrange{2.0, 4.0}}) {
    const std::size_t frames = 20000;
    const auto path = dir.path() / ("glide" + std::to_string(files++) + ".wav");
    fx::writewav(path, noise(frames, files), rate, 1, true);
    const handle h = layer.streamcreatefile(path, samplefloat);
    constexpr std::size_t piece = 882;
    std::vector<float> out, block(2 * piece);
    double consumed = 0, was = -1;
    std::size_t expected = 0;
    for (int k = 0; consumed < frames + 8 * piece * r.high || k < 8; ++k) {
      const double step = r.low + (r.high - r.low) * (0.5 - 0.5 * std::cos(k * 0.3));
      layer.channelsetattribute(h, Tattrib::freq, static_cast<float>(rate * step));
      if (k == 0) layer.channelplay(h, true);
      layer.render(block.data(), piece);
      out.insert(out.end(), block.begin(), block.end());
      // Roughly where the read position is: the mean of the old and new step.
      const double mean = was < 0 ? step : 0.5 * (was + step);
      if (consumed < frames)
        expected = out.size() / 2 - piece +
                   static_cast<std::size_t>(std::min(static_cast<double>(piece), (frames - consumed) / mean));
      consumed += mean * piece;
      was = step;
    }
    SCOPED_TRACE("steps " + std::to_string(r.low) + " to " + std::to_string(r.high));
    EXPECT_NE(out[0], 0.0f);
    const std::size_t end = soundend(out);
    EXPECT_EQ(gap(out, end), -1);
    EXPECT_NEAR(static_cast<double>(end), static_cast<double>(expected), 1024.0);
    layer.streamfree(h);
  }
}

// A float stream that feeds finite samples with NaN and infinities among them.
std::uint32_t brokenfloats(handle, void* buffer, std::uint32_t length, void*) {
  auto* s = static_cast<float*>(buffer);
  const float inf = std::numeric_limits<float>::infinity();
  for (std::uint32_t i = 0; i < length / 4; ++i) {
    const std::uint32_t k = i % 8;
    s[i] = k == 1 ? std::nanf("") : k == 3 ? inf : k == 5 ? -inf : 0.25f;
  }
  return length;
}

TEST_F(Resampling, NonFiniteSamplesMixAsSilence) {
  for (float played : {0.0f, 30000.0f}) {  // as it stands, and resampled
    const handle h = layer.streamcreate(rate, 2, samplefloat, &brokenfloats, nullptr);
    if (played != 0) layer.channelsetattribute(h, Tattrib::freq, played);
    layer.channelplay(h, true);
    std::vector<float> out(2 * 4096);
    layer.render(out.data(), 4096);
    for (float v : out) ASSERT_TRUE(std::isfinite(v) && std::abs(v) <= 0.3f) << v;
    if (played == 0) {
      EXPECT_EQ(out[0], 0.25f);
    }
    layer.streamfree(h);
  }
}

// Source for a resampler straight from a table of frames (planar; silence
// after them).
class Ttablefeed final : public Tresampler::Tfeed {
 public:
  Ttablefeed(Tresampler& rs, const std::vector<float>& left, const std::vector<float>& right, unsigned nch)
      : rs_(rs), left_(left), right_(right), nch_(nch) {}
  void more(std::size_t count) override {
    float* l = rs_.tail(0, count);
    float* r = nch_ == 2 ? rs_.tail(1, count) : nullptr;
    for (std::size_t k = 0; k < count; ++k, ++at_) {
      l[k] = at_ < left_.size() ? left_[at_] : 0.0f;
      if (r) r[k] = at_ < right_.size() ? right_[at_] : 0.0f;
    }
    rs_.commit(count);
  }

 private:
  Tresampler& rs_;
  const std::vector<float>&left_, &right_;
  unsigned nch_;
  std::size_t at_ = 0;
};

// Blocks of 512 frames at the steps given, under a policy, from a fresh
// resampler.
std::vector<float> resample(const std::vector<float>& left, const std::vector<float>& right, unsigned nch,
                            const std::vector<double>& steps, const Tresampler::Tpolicy& policy) {
  Tresampler rs;
  rs.reset(nch);
  Ttablefeed feed(rs, left, right, nch);
  constexpr std::size_t n = 512;
  std::vector<float> out(2 * n * steps.size());
  for (std::size_t b = 0; b < steps.size(); ++b) {
    rs.prepare(steps[b], policy);
    const std::size_t need = rs.lookahead(n, steps[b]);
    if (rs.ahead() < need) feed.more(need - rs.ahead());
    rs.render(out.data() + 2 * n * b, n, steps[b], std::numeric_limits<std::size_t>::max(), feed);
  }
  return out;
}

TEST_F(Resampling, ConvertersMadeAheadRenderAsOnesMadeOnTheSpot) {
  // A converter ordered from the workshop (made on its thread, run over
  // silence and cleared, or one handed back by a sound before and kept)
  // renders exactly what one made on the spot does (a sound that starts at
  // its step, where the mix may not wait); and a new step that settles is
  // taken over in the same block every time, by a new converter or a kept
  // one alike.
  const std::size_t frames = 3 * rate;
  const std::vector<float> left = noise(frames, 11u), right = noise(frames, 12u);
  struct Rcase {
    unsigned nch;
    std::vector<double> steps;
  };
  std::vector<Rcase> cases = {{1, std::vector<double>(40, 0.35)},
                              {2, std::vector<double>(40, 0.7)},
                              {2, std::vector<double>(40, 3.1)}};
  // A glide onto 0.81, held until the converter takes over.
  Rcase settling{2, {}};
  for (int b = 0; b < 60; ++b) settling.steps.push_back(b < 6 ? 1.0 - 0.03 * b : 0.81);
  cases.push_back(settling);
  for (const Rcase& c : cases) {
    SCOPED_TRACE(std::to_string(c.nch) + " channels from step " + std::to_string(c.steps.front()));
    int budget = 1000;
    const bool fresh = c.steps.front() == c.steps.back();
    const auto spot = resample(left, right, c.nch, c.steps, {!fresh, &budget, nullptr});
    const auto ordered = resample(left, right, c.nch, c.steps, {true, nullptr, nullptr});
    const auto kept = resample(left, right, c.nch, c.steps, {true, nullptr, nullptr});
    ASSERT_EQ(spot.size(), ordered.size());
    for (std::size_t i = 0; i < spot.size(); ++i) {
      ASSERT_EQ(spot[i], ordered[i]) << "frame " << i / 2;
      ASSERT_EQ(spot[i], kept[i]) << "frame " << i / 2;
    }
  }
}

TEST_F(Resampling, ManySoundsTakenOverTogetherStayCleanAndLevel) {
  // Twenty sounds take a new pitch in one block and hold it: their
  // converters start a few to a block, each with its crossfade from the
  // sinc. The sum (the same tone twenty times) stays one clean sine at its
  // level throughout.
  const auto path = dir.path() / "many.wav";
  fx::writewav(path, fx::sine(1000, 4.0, rate, 0.5), rate, 1, true);
  std::vector<handle> sounds;
  for (int k = 0; k < 20; ++k) {
    sounds.push_back(layer.streamcreatefile(path, samplefloat));
    layer.channelsetattribute(sounds.back(), Tattrib::vol, 0.04f);
    layer.channelplay(sounds.back(), true);
  }
  constexpr std::size_t piece = 512;
  std::vector<float> out, block(2 * piece);
  std::vector<double> speeds;
  for (int k = 0; k < 200; ++k) {
    const double speed = k < 20 ? 1.0 : 0.73;
    speeds.push_back(speed);
    for (handle h : sounds) layer.channelsetattribute(h, Tattrib::freq, static_cast<float>(rate * speed));
    layer.render(block.data(), piece);
    out.insert(out.end(), block.begin(), block.end());
  }
  for (handle h : sounds) layer.streamfree(h);
  for (float& v : out) v *= 1.25f;  // the sum's amplitude 0.4 as 0.5, which expectnoclicks measures against
  expectnoclicks(out, speeds, piece);
  for (std::size_t at = 0; at + piece <= out.size() / 2; at += piece)
    ASSERT_NEAR(fx::rms(out, at, piece), 0.5 / std::sqrt(2.0), 0.02) << "block " << at / piece;
}

TEST_F(Resampling, HowTheMixIsPulledChangesNoSample) {
  // At a steady step a sound's samples depend on its position alone:
  // pulled in one piece or in pieces of any size (blocks that start
  // anywhere, the source buffer moved at other moments), the mix is the
  // same to the bit, through the sound's end and the silence after it.
  struct Rcase {
    int filerate;
    int chans;
    float played;  // 0: its own rate
  };
  const Rcase cases[] = {{22050, 1, 0}, {22050, 2, 0}, {44100, 2, 0}, {44100, 1, 0.7f * 44100}, {48000, 2, 0}};
  const std::size_t frames = 3 * rate / 2;
  for (const Rcase& c : cases) {
    SCOPED_TRACE(std::to_string(c.chans) + " channels at " + std::to_string(c.filerate) + " Hz played at " +
                 std::to_string(c.played));
    const auto path = dir.path() / ("pulled" + std::to_string(files++) + ".wav");
    fx::writewav(path, noise(static_cast<std::size_t>(1.2 * c.filerate) * c.chans, 21u), c.filerate, c.chans, true);
    const handle h = layer.streamcreatefile(path, samplefloat);
    if (c.played != 0) layer.channelsetattribute(h, Tattrib::freq, c.played);
    layer.channelplay(h, true);
    std::vector<float> whole(2 * frames);
    layer.render(whole.data(), frames);
    ASSERT_GT(fx::rms(whole, 0, frames / 2), 0.05);
    for (const std::size_t piece : {300, 1777}) {
      layer.channelplay(h, true);
      std::vector<float> pieces(2 * frames);
      for (std::size_t at = 0; at < frames; at += piece)
        layer.render(pieces.data() + 2 * at, std::min(piece, frames - at));
      for (std::size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ(pieces[i], whole[i]) << "pieces of " << piece << ", frame " << i / 2;
    }
    layer.streamfree(h);
  }
}

}  // namespace
}  // namespace vm::audio
