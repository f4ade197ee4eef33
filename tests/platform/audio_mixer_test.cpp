// The real layer's mix, rendered offline (no device, no thread): tones,
// pitch and volume, loops, procedure-fed streams, tracker modules, effects
// on channels, pause.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/audiofixture.h"
#include "platform/audiomixer.h"
#include "support/tempdir.h"
#include "sys/audio.h"

namespace vm::audio {
namespace {

namespace fx = fixture;
using fixture::rate;

class Mixer : public ::testing::Test {
 protected:
  std::vector<float> render(double seconds) {
    std::vector<float> out(2 * static_cast<std::size_t>(seconds * rate));
    EXPECT_TRUE(layer.render(out.data(), out.size() / 2));
    return out;
  }
  std::filesystem::path tonefile(double freq, double seconds, int filerate = rate, int chans = 1) {
    auto path = dir.path() / ("tone" + std::to_string(files++) + ".wav");
    fx::writewav(path, fx::sine(freq, seconds, filerate, 0.5, chans), filerate, chans);
    return path;
  }
  Ttempdir dir;
  Tmixeraudio layer;
  int files = 0;
};

TEST_F(Mixer, FileStreamPlaysItsToneOnBothSides) {
  const handle h = layer.streamcreatefile(tonefile(1000, 1.0), unicodename);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(layer.channelisactive(h), activestopped);
  ASSERT_TRUE(layer.channelplay(h, true));
  EXPECT_EQ(layer.channelisactive(h), activeplaying);
  const auto out = render(0.5);
  for (int side : {0, 1}) {
    EXPECT_NEAR(fx::frequency(out, 100, 20000, rate, side), 1000.0, 0.5);
    EXPECT_NEAR(fx::rms(out, 100, 20000, side), 0.5 / std::sqrt(2.0), 0.005);
  }
}

TEST_F(Mixer, FrequencyAttributeResamples) {
  struct Rcase {
    int filerate;
    float attr;  // 0: leave it
    double heard;
  };
  for (const Rcase& c : {Rcase{44100, 0, 1000}, Rcase{44100, 88200, 2000}, Rcase{44100, 22050, 500},
                         Rcase{22050, 0, 1000}, Rcase{22050, 55125, 2500}, Rcase{48000, 0, 1000}}) {
    const handle h = layer.streamcreatefile(tonefile(1000, 2.0, c.filerate), 0);
    float f = 0;
    ASSERT_TRUE(layer.channelgetattribute(h, Tattrib::freq, f));
    EXPECT_EQ(f, static_cast<float>(c.filerate));
    if (c.attr != 0) layer.channelsetattribute(h, Tattrib::freq, c.attr);
    layer.channelplay(h, true);
    const auto out = render(0.5);
    EXPECT_NEAR(fx::frequency(out, 1000, 20000, rate), c.heard, c.heard * 0.001) << c.filerate << " " << c.attr;
    EXPECT_NEAR(fx::rms(out, 1000, 20000), 0.5 / std::sqrt(2.0), 0.01);
    layer.streamfree(h);
  }
}

TEST_F(Mixer, VolumeAttributeScales) {
  const handle h = layer.streamcreatefile(tonefile(1000, 2.0), 0);
  layer.channelplay(h, true);
  for (float v : {1.0f, 0.5f, 0.1f, 0.0f}) {
    ASSERT_TRUE(layer.channelsetattribute(h, Tattrib::vol, v));
    float back = -1;
    layer.channelgetattribute(h, Tattrib::vol, back);
    EXPECT_EQ(back, v);
    const auto out = render(0.1);  // the first block ramps to the new volume
    EXPECT_NEAR(fx::rms(out, 512, 3898), v * 0.5 / std::sqrt(2.0), 0.003) << v;
  }
  EXPECT_FALSE(layer.channelsetattribute(h, Tattrib::vol, std::nanf("")));
  EXPECT_FALSE(layer.channelsetattribute(h, Tattrib::freq, -5));
}

TEST_F(Mixer, LoopRepeatsAndOnceEnds) {
  // 0.1 s of a 1 kHz tone: exactly 100 periods, so the loop joins seamlessly.
  const handle once = layer.streamcreatefile(tonefile(1000, 0.1), 0);
  const handle loop = layer.streamcreatefile(tonefile(1000, 0.1), sampleloop);
  layer.channelplay(once, true);
  auto out = render(0.5);
  EXPECT_GT(fx::rms(out, 0, 4000), 0.3);
  EXPECT_EQ(fx::peak(out, 4420, 17000), 0.0);
  EXPECT_EQ(layer.channelisactive(once), activestopped);

  layer.channelplay(loop, true);
  out = render(0.5);
  EXPECT_EQ(layer.channelisactive(loop), activeplaying);
  EXPECT_NEAR(fx::frequency(out, 0, 22000, rate), 1000.0, 0.5);
  for (std::size_t at = 0; at + 2205 <= 22050; at += 2205) EXPECT_NEAR(fx::rms(out, at, 2205), 0.3536, 0.005);
  // Looping turned off: it plays to the end of the file and stops.
  layer.channelflags(loop, 0, sampleloop);
  render(0.2);
  EXPECT_EQ(layer.channelisactive(loop), activestopped);

  // An ended stream plays again from the start.
  EXPECT_TRUE(layer.channelplay(once, false));
  out = render(0.05);
  EXPECT_GT(fx::rms(out, 0, 2000), 0.3);
}

// A procedure feeding 16-bit stereo frames of a ramp, counted across calls.
struct Rfeed {
  std::int64_t frames = 0;     // frames delivered so far
  std::int64_t endafter = -1;  // end (with the end flag) after this many frames
  bool half = false;           // return only half of what is asked
  int calls = 0;
  static std::uint32_t proc(handle, void* buffer, std::uint32_t length, void* user) {
    auto& f = *static_cast<Rfeed*>(user);
    ++f.calls;
    auto* s = static_cast<std::int16_t*>(buffer);
    std::uint32_t n = length / 4;
    if (f.half) n /= 2;
    bool end = false;
    if (f.endafter >= 0 && f.frames + n >= f.endafter) {
      n = static_cast<std::uint32_t>(f.endafter - f.frames);
      end = true;
    }
    for (std::uint32_t i = 0; i < n; ++i, ++f.frames) {
      s[2 * i] = static_cast<std::int16_t>(1000 + f.frames % 20000);
      s[2 * i + 1] = static_cast<std::int16_t>(-1000 - f.frames % 20000);
    }
    return 4 * n | (end ? streamprocend : 0);
  }
};

TEST_F(Mixer, StreamPlaysWhatItIsFedThenEnds) {
  Rfeed feed;
  feed.endafter = 10000;
  const handle h = layer.streamcreate(rate, 2, 0, &Rfeed::proc, &feed);
  ASSERT_NE(h, 0u);
  layer.channelplay(h, false);
  const auto out = render(0.5);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_NEAR(out[2 * i], (1000 + i) / 32768.0, 1e-6) << i;
    ASSERT_NEAR(out[2 * i + 1], -(1000 + i) / 32768.0, 1e-6) << i;
  }
  EXPECT_EQ(fx::peak(out, 10000, 12000), 0.0);
  EXPECT_EQ(layer.channelisactive(h), activestopped);
  const int calls = feed.calls;
  render(0.1);
  EXPECT_EQ(feed.calls, calls);  // an ended stream is not pulled

  // play(restart) after the end calls the procedure afresh.
  feed.endafter = feed.frames + 1000;
  ASSERT_TRUE(layer.channelplay(h, true));
  const auto again = render(0.1);
  EXPECT_GT(feed.calls, calls);
  EXPECT_GT(fx::peak(again, 0, 1000), 0.3);
  EXPECT_EQ(fx::peak(again, 1000, 3000), 0.0);
}

// Claims four times the bytes it was given room for.
std::uint32_t overlongproc(handle, void* buffer, std::uint32_t length, void*) {
  std::memset(buffer, 0x40, length);
  return 4 * length;
}

TEST_F(Mixer, ShortReturnIsPaddedOverlongIsCut) {
  Rfeed feed;
  feed.half = true;
  const handle h = layer.streamcreate(rate, 2, 0, &Rfeed::proc, &feed);
  layer.channelplay(h, true);
  const auto out = render(0.2);
  EXPECT_EQ(layer.channelisactive(h), activeplaying);
  std::size_t silent = 0;
  for (std::size_t i = 0; i < out.size() / 2; ++i) silent += out[2 * i] == 0.0f;
  // Half of every pull is silence; the fed half is played in order.
  EXPECT_NEAR(static_cast<double>(silent), out.size() / 4.0, out.size() * 0.02);
  EXPECT_NEAR(out[0], 1000 / 32768.0, 1e-6);
  layer.streamfree(h);

  // Only what fits in the buffer is taken, and the stream goes on.
  const handle over = layer.streamcreate(rate, 2, 0, &overlongproc, nullptr);
  layer.channelplay(over, true);
  const auto full = render(0.1);
  for (std::size_t k = 0; k < full.size(); ++k) ASSERT_EQ(full[k], 0x4040 / 32768.0f) << k;
  EXPECT_EQ(layer.channelisactive(over), activeplaying);
}

TEST_F(Mixer, StopHoldsTheProcedureAndPlayResumes) {
  Rfeed feed;
  const handle h = layer.streamcreate(rate, 2, 0, &Rfeed::proc, &feed);
  layer.channelplay(h, true);
  render(0.05);
  const std::int64_t frames = feed.frames;
  ASSERT_TRUE(layer.channelstop(h));
  EXPECT_EQ(layer.channelisactive(h), activestopped);
  auto out = render(0.1);
  EXPECT_EQ(feed.frames, frames);
  EXPECT_EQ(fx::peak(out, 0, 4410), 0.0);
  layer.channelplay(h, false);
  out = render(0.05);
  EXPECT_GT(feed.frames, frames);
  EXPECT_GT(fx::peak(out, 0, 2000), 0.03);
}

TEST_F(Mixer, PauseFreezesEverythingAndStartResumes) {
  Rfeed feed;
  const handle h = layer.streamcreate(rate, 2, 0, &Rfeed::proc, &feed);
  layer.channelplay(h, true);
  render(0.02);
  ASSERT_TRUE(layer.pause());
  const std::int64_t frames = feed.frames;
  EXPECT_EQ(layer.channelisactive(h), activepaused);
  auto out = render(0.1);
  EXPECT_EQ(fx::peak(out, 0, 4410), 0.0);
  EXPECT_EQ(feed.frames, frames);
  ASSERT_TRUE(layer.start());
  EXPECT_EQ(layer.channelisactive(h), activeplaying);
  out = render(0.02);
  // It goes on where it stopped: the ramp continues.
  EXPECT_GT(out[0], 0.03);
  EXPECT_GT(feed.frames, frames);
}

using Rslot = fx::Rpaddedsound;

TEST_F(Mixer, PaddedSoundPlaysRestsEndsAndRestarts) {
  Rslot slot;
  slot.layer = &layer;
  slot.decoder = layer.streamcreatefile(tonefile(500, 0.25, 22050), unicodename | streamdecode);
  Tchannelinfo info;
  ASSERT_TRUE(layer.channelgetinfo(slot.decoder, info));
  const handle h = layer.streamcreate(info.freq, info.chans, info.flags & ~streamdecode, &Rslot::proc, &slot);
  slot.padding = layer.channelseconds2bytes(h, 0.5);
  EXPECT_EQ(slot.padding.load(), 22050);
  layer.channelplay(h, true);
  auto out = render(1.0);
  EXPECT_NEAR(fx::frequency(out, 100, 10000, rate), 500.0, 0.5);
  EXPECT_EQ(fx::peak(out, 11400, 33000), 0.0);  // the end at 11,025 rings for up to 184 frames
  EXPECT_EQ(layer.channelisactive(h), activestopped);

  // Rewind the decoder, arm the padding, restart: it plays again.
  ASSERT_TRUE(layer.channelsetposition(slot.decoder, 0, Tposmode::bytes));
  slot.padding = layer.channelseconds2bytes(h, 0.5);
  layer.channelplay(h, true);
  out = render(0.2);
  EXPECT_NEAR(fx::frequency(out, 100, 8000, rate), 500.0, 0.5);

  // Stopping the decoder lets the channel play out its silence, then end.
  layer.channelstop(slot.decoder);
  out = render(0.6);
  // What was read ahead before the stop still plays: 1,356 frames here.
  EXPECT_EQ(fx::peak(out, 2000, 20000), 0.0);
  EXPECT_EQ(layer.channelisactive(h), activestopped);
}

TEST_F(Mixer, ModulePlaysSeeksToAnOrderAndLoops) {
  const auto path = dir.path() / "song.mod";
  fx::writebytes(path, fx::tinymod());
  const handle once = layer.musicload(path, unicodename);
  ASSERT_NE(once, 0u);
  Tchannelinfo info;
  layer.channelgetinfo(once, info);
  EXPECT_EQ(info.freq, 44100u);
  EXPECT_EQ(info.chans, 2u);
  EXPECT_NEAR(layer.channelbytes2seconds(once, layer.channelgetlength(once)), 2.56, 0.05);
  layer.channelplay(once, true);
  auto out = render(0.5);
  const double low = fx::frequency(out, 2000, 15000, rate);
  EXPECT_GT(low, 250.0);
  EXPECT_LT(low, 270.0);

  EXPECT_FALSE(layer.channelsetposition(once, 2, Tposmode::musicorder));
  ASSERT_TRUE(layer.channelsetposition(once, 1, Tposmode::musicorder));
  layer.channelplay(once, true);
  out = render(0.5);
  EXPECT_NEAR(fx::frequency(out, 2000, 15000, rate), 2 * low, 2.0);
  out = render(1.5);  // order 1 ends at 1.28 s: no loop
  EXPECT_EQ(layer.channelisactive(once), activestopped);
  EXPECT_FALSE(layer.streamfree(once));  // a module is freed as a module
  EXPECT_TRUE(layer.musicfree(once));

  const handle looped = layer.musicload(path, sampleloop);
  ASSERT_TRUE(layer.channelsetposition(looped, 1, Tposmode::musicorder));
  layer.channelplay(looped, true);
  out = render(3.0);
  EXPECT_EQ(layer.channelisactive(looped), activeplaying);
  EXPECT_GT(fx::rms(out, 2 * rate, rate / 2), 0.01);  // after the end of order 1, order 0 again
}

TEST_F(Mixer, EffectsOnAChannelAndTheirParameters) {
  const handle h = layer.streamcreatefile(tonefile(1000, 2.0), 0);
  layer.channelplay(h, true);
  const handle dist = layer.channelsetfx(h, Tfxkind::distortion, 0);
  ASSERT_NE(dist, 0u);
  Tfxparams p;
  ASSERT_TRUE(layer.fxgetparameters(dist, p));
  ASSERT_TRUE(std::holds_alternative<Tdistortionparams>(p));
  auto d = std::get<Tdistortionparams>(p);
  EXPECT_EQ(d.fDrive, 1.0f);
  d.fDrive = 2.0f;
  d.fVolume = std::nanf("");  // keeps the old value
  ASSERT_TRUE(layer.fxsetparameters(dist, d));
  layer.fxgetparameters(dist, p);
  EXPECT_EQ(std::get<Tdistortionparams>(p).fDrive, 2.0f);
  EXPECT_EQ(std::get<Tdistortionparams>(p).fVolume, 1.0f);
  EXPECT_FALSE(layer.fxsetparameters(dist, Techoparams{}));  // wrong kind

  auto out = render(0.2);
  EXPECT_GT(fx::tone(out, 2000, 4410, 3000, rate), 0.1);  // odd harmonics
  EXPECT_FALSE(layer.channelremovefx(h + 1000, dist));
  ASSERT_TRUE(layer.channelremovefx(h, dist));
  EXPECT_FALSE(layer.fxgetparameters(dist, p));
  out = render(0.2);
  EXPECT_LT(fx::tone(out, 2000, 4410, 3000, rate), 0.001);
  EXPECT_NEAR(fx::tone(out, 2000, 4410, 1000, rate), 0.5, 0.01);

  // Effects go away with their channel; decoders take none.
  const handle echo = layer.channelsetfx(h, Tfxkind::echo, 0);
  ASSERT_NE(echo, 0u);
  layer.streamfree(h);
  EXPECT_FALSE(layer.fxgetparameters(echo, p));
  const handle dec = layer.streamcreatefile(tonefile(1000, 0.1), streamdecode);
  EXPECT_EQ(layer.channelsetfx(dec, Tfxkind::echo, 0), 0u);
}

// One click of 0.5 on the first pull, silence (short returns) afterwards.
std::uint32_t clickproc(handle, void* buffer, std::uint32_t, void* user) {
  auto& calls = *static_cast<int*>(user);
  if (calls++ > 0) return 0;
  auto* s = static_cast<std::int16_t*>(buffer);
  s[0] = s[1] = 16384;
  return 4;
}

TEST_F(Mixer, HigherPriorityEffectRunsFirst) {
  // Echo (half level, 10 ms) and a hard clipper: clipping the echo gives
  // about 0.97, echoing the clipped click gives half of 0.99.
  auto run = [&](int echopriority) {
    Tmixeraudio mix;
    int calls = 0;
    const handle h = mix.streamcreate(rate, 2, 0, &clickproc, &calls);
    const handle e = mix.channelsetfx(h, Tfxkind::echo, echopriority);
    EXPECT_TRUE(mix.fxsetparameters(e, Techoparams{0.0f, 0.5f, 0.0f, 0.01f, false}));
    const handle d = mix.channelsetfx(h, Tfxkind::distortion, 1);
    EXPECT_TRUE(mix.fxsetparameters(d, Tdistortionparams{5.0f, 0.0f, 1.0f, 0.0f, 1.0f}));
    mix.channelplay(h, true);
    std::vector<float> out(2 * 1000);
    mix.render(out.data(), 1000);
    return out[2 * 441];
  };
  EXPECT_NEAR(run(2), 0.971, 0.005);
  EXPECT_NEAR(run(0), 0.495, 0.005);
}

TEST_F(Mixer, ProcedureCannotChangeTheLayer) {
  struct Rprobe {
    Tmixeraudio* layer;
    handle self = 0;
    bool freed = true, played = true, created = true, rendered = true, stopped = true;
    static std::uint32_t proc(handle h, void*, std::uint32_t length, void* user) {
      auto& p = *static_cast<Rprobe*>(user);
      p.freed = p.layer->streamfree(h);
      p.stopped = p.layer->channelstop(h);
      p.played = p.layer->channelplay(h, true);
      p.created = p.layer->streamcreate(44100, 1, 0, &proc, user) != 0;
      std::vector<float> buf(64);
      p.rendered = p.layer->render(buf.data(), 32);
      return length;
    }
  } probe{&layer};
  probe.self = layer.streamcreate(rate, 1, 0, &Rprobe::proc, &probe);
  layer.channelplay(probe.self, true);
  render(0.01);
  EXPECT_FALSE(probe.freed);
  EXPECT_FALSE(probe.stopped);
  EXPECT_FALSE(probe.played);
  EXPECT_FALSE(probe.created);
  EXPECT_FALSE(probe.rendered);
  EXPECT_EQ(layer.channelisactive(probe.self), activeplaying);
}

TEST_F(Mixer, FreeReleasesEveryChannelAndHandlesGoOnCounting) {
  Rfeed feed;
  const handle a = layer.streamcreate(rate, 2, 0, &Rfeed::proc, &feed);
  layer.channelplay(a, true);
  render(0.01);
  layer.free();
  const int calls = feed.calls;
  EXPECT_EQ(layer.channelisactive(a), activestopped);
  EXPECT_FALSE(layer.channelplay(a, true));
  render(0.05);
  EXPECT_EQ(feed.calls, calls);
  const handle b = layer.streamcreate(rate, 2, 0, &Rfeed::proc, &feed);
  EXPECT_GT(b, a);
  Tmixeraudio other;  // a second layer never hands out the first one's handles
  EXPECT_GT(other.streamcreate(rate, 2, 0, &Rfeed::proc, &feed), b);
  EXPECT_EQ(layer.streamcreate(0, 2, 0, &Rfeed::proc, &feed), 0u);
  EXPECT_EQ(layer.streamcreate(rate, 9, 0, &Rfeed::proc, &feed), 0u);
  EXPECT_EQ(layer.streamcreate(rate, 2, 0, nullptr, nullptr), 0u);
}

}  // namespace
}  // namespace vm::audio
