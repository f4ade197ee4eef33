// The mixer's resampling, on tones and sweeps made here: what lies above the
// output's band is suppressed, what lies in it keeps its level, a changing
// frequency attribute glides without clicks, and broken float samples mix
// as silence.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sys/audio.h"
#include "platform/audiofixture.h"
#include "platform/audiomixer.h"
#include "support/tempdir.h"

namespace vm::audio {
namespace {

namespace fx = fixture;
constexpr int rate = 44100;

double db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-12)); }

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
  // A 1 kHz tone whose freq attribute moves every 10 ms (as game speed and
  // slow motion move it), across the kernel widths, and holds still every
  // other 200 ms (where the converter for steady steps takes over and hands
  // back, once at a jump): a click would show as a second difference beyond
  // what a sine of that moment's pitch reaches (plus the resampler's noise
  // floor, which the difference amplifies). A change that arrives while the
  // step held still takes effect a block late.
  const auto path = dir.path() / "tone.wav";
  fx::writewav(path, fx::sine(1000, 5.0, rate, 0.5), rate, 1, true);
  const handle h = layer.streamcreatefile(path, samplefloat);
  layer.channelplay(h, true);
  constexpr std::size_t piece = 441;  // one block of the mix
  std::vector<float> out;
  std::vector<double> speeds;
  std::vector<float> block(2 * piece);
  for (int k = 0; k < 280; ++k) {
    const int moving = (k / 20) % 2 == 0 ? k : k / 20 * 20;
    speeds.push_back(1.0 + 0.75 * std::sin(moving * 0.05) + (moving > 100 ? 0.8 : 0.0));  // 0.25 .. 2.55
    layer.channelsetattribute(h, Tattrib::freq, static_cast<float>(rate * speeds.back()));
    layer.render(block.data(), piece);
    out.insert(out.end(), block.begin(), block.end());
  }
  for (std::size_t i = 1; i + 1 < out.size() / 2; ++i) {
    const std::size_t k = i / piece;
    double speed = 0;
    for (std::size_t j = k > 2 ? k - 2 : 0; j <= std::min(k + 1, speeds.size() - 1); ++j)
      speed = std::max(speed, speeds[j]);
    const double w = 2 * std::numbers::pi * 1000 * speed / rate;
    const double curve = std::abs(double{out[2 * (i + 1)]} - 2 * out[2 * i] + out[2 * (i - 1)]);
    ASSERT_LT(curve, 0.5 * w * w * 1.02 + 1e-3) << "frame " << i;
  }
  EXPECT_NEAR(fx::rms(out, 0, out.size() / 2), 0.5 / std::sqrt(2.0), 0.005);  // and kept its level
  for (std::size_t at = 0; at + piece <= out.size() / 2; at += piece) {       // in every block
    ASSERT_NEAR(fx::rms(out, at, piece), 0.5 / std::sqrt(2.0), 0.02) << "block " << at / piece;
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

}  // namespace
}  // namespace vm::audio
