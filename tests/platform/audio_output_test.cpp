// The real layer on a real output: SDL's disk driver writes the mixed
// stream to a file, which is analysed afterwards. Tones and their
// attributes, loops, procedure-fed streams, tracker modules and the five
// effects, each heard as it leaves the layer.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/audiofixture.h"
#include "platform/audiomixer.h"
#include "support/tempdir.h"
#include "sys/audio.h"

namespace vm::audio {
namespace {

namespace fx = fixture;
using namespace std::chrono_literals;
using fixture::rate;

using fx::waitfor;

// The frames that sound. A starved mixer (a loaded machine, the sanitizers)
// makes the device callback insert whole buffers of silence, never drop or
// reorder frames; so with every run of 64 or more silent frames taken out,
// the rest joins up exactly as it was mixed. The signals used here never
// hold such a run themselves.
std::vector<float> sounding(const std::vector<float>& st) {
  const std::size_t frames = st.size() / 2;
  auto silent = [&](std::size_t i) { return st[2 * i] == 0.0f && st[2 * i + 1] == 0.0f; };
  std::vector<float> out;
  for (std::size_t i = 0; i < frames;) {
    std::size_t j = i;
    while (j < frames && silent(j) == silent(i)) ++j;
    if (!silent(i) || j - i < 64) {
      out.insert(out.end(), st.begin() + static_cast<std::ptrdiff_t>(2 * i),
                 st.begin() + static_cast<std::ptrdiff_t>(2 * j));
    }
    i = j;
  }
  return out;
}

// The layer on SDL's disk driver; the output stays paused while a test sets
// up its channels, so nothing is heard before they all play.
class Tcapture {
 public:
  explicit Tcapture(std::filesystem::path file) : file_(std::move(file)) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    opened = layer.init(rate);
    layer.pause();
  }
  std::uintmax_t written() const {
    std::error_code ec;
    const auto n = std::filesystem::file_size(file_, ec);
    return ec ? 0 : n;
  }
  // Plays until done() holds and all that was mixed by then has reached the
  // file (the ring, the device buffer and the file buffer together hold less
  // than 64 KiB), then closes the output and returns the sounding frames.
  std::vector<float> run(const std::function<bool()>& done) {
    layer.start();
    EXPECT_TRUE(waitfor(done));
    const auto mark = written();
    EXPECT_TRUE(waitfor([&] { return written() >= mark + 65536; }));
    layer.free();
    // Read in one piece: byte by byte through a stream iterator, the
    // ThreadSanitizer build took most of the suite's time here.
    std::ifstream in(file_, std::ios::binary);
    std::vector<float> st(written() / 4);
    in.read(reinterpret_cast<char*>(st.data()), static_cast<std::streamsize>(st.size() * 4));
    st.resize(static_cast<std::size_t>(in.gcount()) / 4);
    return sounding(st);
  }
  std::vector<float> untilstopped(handle h) {
    return run([&] { return layer.channelisactive(h) == activestopped; });
  }

  Tmixeraudio layer;
  bool opened = false;

 private:
  std::filesystem::path file_;
};

// Feeds mono float samples, then ends the stream.
struct Rsignal {
  std::vector<float> samples;
  std::size_t at = 0;
  static std::uint32_t proc(handle, void* buffer, std::uint32_t length, void* user) {
    auto& s = *static_cast<Rsignal*>(user);
    const std::size_t n = std::min<std::size_t>(length / 4, s.samples.size() - s.at);
    std::memcpy(buffer, s.samples.data() + s.at, n * 4);
    s.at += n;
    return static_cast<std::uint32_t>(4 * n) | (s.at == s.samples.size() ? streamprocend : 0);
  }
};

class Capture : public ::testing::Test {
 protected:
  std::filesystem::path next() { return dir.path() / ("out" + std::to_string(captures++) + ".raw"); }
  // A float WAV file of a tone (float, so that no sample but the first is 0).
  std::filesystem::path tonefile(double freq, double seconds) {
    auto path = dir.path() / ("tone" + std::to_string(files++) + ".wav");
    fx::writewav(path, fx::sine(freq, seconds, rate, 0.5), rate, 1, true);
    return path;
  }
  Ttempdir dir;
  int captures = 0, files = 0;
};

TEST_F(Capture, ToneAtItsFrequencyAndLevelShiftedAndScaledByTheAttributes) {
  struct Rcase {
    float freq, vol;  // attributes; freq 0 leaves the file's rate
    double heard, level, seconds;
  };
  for (const Rcase& c : {Rcase{0, 1, 1000, 0.5, 1.0}, Rcase{88200, 1, 2000, 0.5, 0.5}, Rcase{22050, 1, 500, 0.5, 2.0},
                         Rcase{0, 0.5f, 1000, 0.25, 1.0}, Rcase{0, 0.1f, 1000, 0.05, 1.0}}) {
    SCOPED_TRACE(testing::Message() << "freq " << c.freq << " vol " << c.vol);
    Tcapture cap(next());
    ASSERT_TRUE(cap.opened);
    EXPECT_FALSE(cap.layer.silent());
    const handle h = cap.layer.streamcreatefile(tonefile(1000, 1.0), samplefloat);
    ASSERT_NE(h, 0u);
    if (c.freq != 0) cap.layer.channelsetattribute(h, Tattrib::freq, c.freq);
    cap.layer.channelsetattribute(h, Tattrib::vol, c.vol);
    cap.layer.channelplay(h, true);
    const auto out = cap.untilstopped(h);
    const std::size_t frames = out.size() / 2;
    EXPECT_NEAR(static_cast<double>(frames), c.seconds * rate, 4.0);
    for (int side : {0, 1}) {
      EXPECT_NEAR(fx::frequency(out, 1000, frames - 2000, rate, side), c.heard, c.heard * 0.001);
      EXPECT_NEAR(fx::rms(out, 1000, frames - 2000, side), c.level / std::sqrt(2.0), c.level * 0.02);
    }
    EXPECT_LT(fx::tone(out, 1000, 8820, 3 * c.heard, rate), 1e-3);  // a clean tone
  }
}

TEST_F(Capture, LoopRepeatsWholeCopiesUntilTurnedOff) {
  Tcapture cap(next());
  ASSERT_TRUE(cap.opened);
  // 0.1 s of a 1 kHz tone: exactly 100 periods, so the copies join up.
  const handle h = cap.layer.streamcreatefile(tonefile(1000, 0.1), samplefloat | sampleloop);
  cap.layer.channelplay(h, true);
  const auto start = cap.written();
  const auto out = cap.run([&] {
    // About a second of output, then the loop is let run out.
    if (cap.written() < start + 8 * rate) return false;
    cap.layer.channelflags(h, 0, sampleloop);
    return cap.layer.channelisactive(h) == activestopped;
  });
  const double frames = static_cast<double>(out.size() / 2);
  const double copies = std::round(frames / 4410);
  EXPECT_GE(copies, 3.0);
  EXPECT_NEAR(frames, copies * 4410, 2.0);  // the first zero sample leaves with the silence before it
  EXPECT_NEAR(fx::frequency(out, 0, out.size() / 2, rate), 1000.0, 0.5);
  for (std::size_t at = 0; at + 2205 <= out.size() / 2; at += 2205) {
    ASSERT_NEAR(fx::rms(out, at, 2205), 0.5 / std::sqrt(2.0), 0.005) << at;
  }
}

// 16-bit stereo frames of a ramp that never touches 0, counted across calls.
struct Rrampfeed {
  std::int64_t frames = 0, endafter = 30000;
  static std::uint32_t proc(handle, void* buffer, std::uint32_t length, void* user) {
    auto& f = *static_cast<Rrampfeed*>(user);
    auto* s = static_cast<std::int16_t*>(buffer);
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(length / 4, f.endafter - f.frames));
    for (std::uint32_t i = 0; i < n; ++i, ++f.frames) {
      s[2 * i] = static_cast<std::int16_t>(1000 + f.frames % 20000);
      s[2 * i + 1] = static_cast<std::int16_t>(-1000 - f.frames % 20000);
    }
    return 4 * n | (f.frames == f.endafter ? streamprocend : 0);
  }
};

TEST_F(Capture, FedStreamPlaysExactlyWhatItIsFedThenEnds) {
  Tcapture cap(next());
  ASSERT_TRUE(cap.opened);
  Rrampfeed feed;
  const handle h = cap.layer.streamcreate(rate, 2, 0, &Rrampfeed::proc, &feed);
  cap.layer.channelplay(h, true);
  const auto out = cap.untilstopped(h);
  ASSERT_EQ(out.size(), 2u * 30000);
  for (int i = 0; i < 30000; ++i) {
    ASSERT_EQ(out[2 * i], static_cast<float>(1000 + i % 20000) / 32768.0f) << i;
    ASSERT_EQ(out[2 * i + 1], -static_cast<float>(1000 + i % 20000) / 32768.0f) << i;
  }
}

TEST_F(Capture, ModulePlaysAndStartsAtTheOrderSet) {
  const auto path = dir.path() / "song.mod";
  fx::writebytes(path, fx::tinymod());
  auto play = [&](int order) {
    Tcapture cap(next());
    EXPECT_TRUE(cap.opened);
    const handle m = cap.layer.musicload(path, unicodename);
    EXPECT_NE(m, 0u);
    if (order > 0) {
      EXPECT_TRUE(cap.layer.channelsetposition(m, static_cast<std::uint64_t>(order), Tposmode::musicorder));
    }
    cap.layer.channelplay(m, true);
    return cap.untilstopped(m);
  };
  // Two orders of 1.28 s each, the second an octave above the first (the
  // last note rings on a little after the end).
  const auto whole = play(0);
  EXPECT_NEAR(static_cast<double>(whole.size() / 2), 2.56 * rate, 0.15 * rate);
  const double low = fx::frequency(whole, 4000, 40000, rate);
  EXPECT_GT(low, 250.0);
  EXPECT_LT(low, 270.0);
  EXPECT_NEAR(fx::frequency(whole, 62000, 40000, rate), 2 * low, 2.0);
  const auto second = play(1);
  EXPECT_NEAR(static_cast<double>(whole.size() - second.size()) / 2, 1.28 * rate, 0.01 * rate);
  EXPECT_NEAR(fx::frequency(second, 4000, 40000, rate), 2 * low, 2.0);
}

TEST_F(Capture, EachEffectChangesTheSoundAsItShould) {
  const auto tone = fx::sine(1000, 2.0, rate, 0.5);
  // An effect on a fed stream: the captured frames.
  auto play = [&](const std::vector<float>& samples, Tfxkind kind, const Tfxparams& params) {
    Tcapture cap(next());
    EXPECT_TRUE(cap.opened);
    Rsignal signal{samples};
    const handle h = cap.layer.streamcreate(rate, 1, samplefloat, &Rsignal::proc, &signal);
    const handle e = cap.layer.channelsetfx(h, kind, 0);
    EXPECT_NE(e, 0u);
    EXPECT_TRUE(cap.layer.fxsetparameters(e, params));
    cap.layer.channelplay(h, true);
    return cap.untilstopped(h);
  };

  {  // Echo: every frame comes again half as loud 50 ms later, and only then.
    std::vector<float> ramp(20000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.01f + static_cast<float>(i % 1000) / 4000.0f;
    const auto out = play(ramp, Tfxkind::echo, Techoparams{1.0f, 0.5f, 0.0f, 0.05f, false});
    ASSERT_EQ(out.size(), 2 * ramp.size());
    for (std::size_t i = 0; i < ramp.size(); ++i) {
      const float expected = ramp[i] + (i >= 2205 ? 0.5f * ramp[i - 2205] : 0.0f);
      ASSERT_NEAR(out[2 * i], expected, 1e-6) << i;
    }
  }
  {  // Distortion: odd harmonics of a pure tone.
    const auto out = play(tone, Tfxkind::distortion, Tdistortionparams{1, 0, 1, 0, 1});
    EXPECT_GT(fx::tone(out, 4410, 8820, 3000, rate), 0.1);
    EXPECT_GT(fx::tone(out, 4410, 8820, 5000, rate), 0.03);
  }
  {  // Reverb: 0.2 s of tone, then silence that the tail fills, fading.
    std::vector<float> burst(tone.begin(), tone.begin() + 8820);
    burst.resize(8820 + rate, 0.0f);
    const auto out = play(burst, Tfxkind::freeverb, Tfreeverbparams{1, 1, 0.8f, 0.5f, 1, 0});
    ASSERT_GT(out.size() / 2, 8820u + 30000u);
    const double early = fx::rms(out, 8820 + 2205, 4410), late = fx::rms(out, 8820 + 30000, 4410);
    EXPECT_GT(early, 0.01);
    EXPECT_GT(late, 0.0);
    EXPECT_LT(late, early / 2);
  }
  {  // Chorus and phaser: a steady tone swells and fades as the sweep moves.
    EXPECT_GT(fx::modulation(play(tone, Tfxkind::chorus, Tchorusparams{1, 1, 0, 5, 15, 20}), 2000, 80000), 2.0);
    EXPECT_GT(fx::modulation(play(tone, Tfxkind::phaser, Tphaserparams{1, 1, 0, 1, 4, 100}), 2000, 80000), 2.0);
  }
}

}  // namespace
}  // namespace vm::audio
