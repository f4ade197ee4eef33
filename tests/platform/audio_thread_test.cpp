// The real layer with its threads: a machine without a sound device, and
// streams created and freed while the mixer runs on SDL's disk driver
// (these and the capture tests are what ThreadSanitizer watches).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/audiofixture.h"
#include "platform/audiomixer.h"
#include "support/tempdir.h"
#include "sys/audio.h"

namespace vm::audio {
namespace {

namespace fx = fixture;
using namespace std::chrono_literals;

using fx::waitfor;

// Counts the frames it is asked for; optionally sleeps inside and reports
// any call after the test marked the stream as freed.
struct Rcounter {
  std::atomic<std::int64_t> frames{0};
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false}, freed{false}, latecall{false};
  std::chrono::microseconds nap{0};
  static std::uint32_t proc(handle, void* buffer, std::uint32_t length, void* user) {
    auto& c = *static_cast<Rcounter*>(user);
    if (c.freed.load()) c.latecall = true;
    c.inside = true;
    std::memset(buffer, 0, length);
    if (c.nap.count() > 0) std::this_thread::sleep_for(c.nap);
    c.frames += length / 4;
    ++c.calls;
    c.inside = false;
    return length;
  }
};

class Output : public ::testing::Test {
 protected:
  void usedisk() {
    capture = dir.path() / "out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
  }
  Ttempdir dir;
  std::filesystem::path capture;
};

TEST_F(Output, WithoutADeviceProceduresArePulledInRealTime) {
  setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
  Tmixeraudio layer;
  EXPECT_FALSE(layer.init(44100));
  EXPECT_TRUE(layer.silent());
  Rcounter counter;
  const handle h = layer.streamcreate(44100, 2, 0, &Rcounter::proc, &counter);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(layer.channelisactive(h), activestopped);
  layer.channelplay(h, true);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitfor([&] { return counter.frames.load() >= 22050; }));  // 0.5 s of sound
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Not faster than real time; a late clock catches up by at most 0.2 s.
  EXPECT_GT(elapsed, 0.25);
  // Paused: no more calls once pause returned.
  layer.pause();
  const int calls = counter.calls.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(counter.calls.load(), calls);
  layer.start();
  ASSERT_TRUE(waitfor([&] { return counter.calls.load() > calls; }));
  layer.free();
  counter.freed = true;
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(counter.latecall.load());
}

TEST_F(Output, StreamFreedWhilePlayingIsNeverCalledAgain) {
  usedisk();
  Tmixeraudio layer;
  ASSERT_TRUE(layer.init(44100));
  for (int round = 0; round < 20; ++round) {
    Rcounter counter;
    counter.nap = 200us;
    const handle h = layer.streamcreate(22050, 1, 0, &Rcounter::proc, &counter);
    layer.channelplay(h, true);
    ASSERT_TRUE(waitfor([&] { return counter.calls.load() > round % 3; }));
    ASSERT_TRUE(layer.streamfree(h));
    EXPECT_FALSE(counter.inside.load());
    counter.freed = true;
    std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(counter.latecall.load());
  }
  layer.free();
}

// Procedures reading decoders (as the engine's do) while the window thread
// creates, restarts, retunes and frees both, and removes effects.
struct Rreader {
  Taudiolayer* layer = nullptr;
  std::atomic<handle> decoder{0};
  static std::uint32_t proc(handle, void* buffer, std::uint32_t length, void* user) {
    auto& r = *static_cast<Rreader*>(user);
    const handle d = r.decoder.load();
    std::int32_t n = r.layer->channelgetdata(d, buffer, length);
    if (r.layer->channelisactive(d) != activestopped) return static_cast<std::uint32_t>(n);
    return n > 0 ? static_cast<std::uint32_t>(n) : streamprocend;
  }
};

TEST_F(Output, ChurnWhileMixing) {
  usedisk();
  const auto wav = dir.path() / "tone.wav";
  fx::writewav(wav, fx::sine(700, 0.05, 22050, 0.5, 1), 22050, 1);
  Tmixeraudio layer;
  ASSERT_TRUE(layer.init(44100));
  std::vector<std::unique_ptr<Rreader>> readers;
  std::vector<handle> streams;
  for (int k = 0; k < 8; ++k) {
    auto r = std::make_unique<Rreader>();
    r->layer = &layer;
    r->decoder = layer.streamcreatefile(wav, streamdecode);
    const handle s = layer.streamcreate(22050, 1, 0, &Rreader::proc, r.get());
    layer.channelsetfx(s, static_cast<Tfxkind>(1 + k % 5), 0);
    layer.channelplay(s, true);
    streams.push_back(s);
    readers.push_back(std::move(r));
  }
  for (int round = 0; round < 200; ++round) {
    const std::size_t k = static_cast<std::size_t>(round) % streams.size();
    Rreader& r = *readers[k];
    switch (round % 4) {
      case 0: {  // the decoder goes away under the procedure, a new one comes
        const handle old = r.decoder.load();
        r.decoder = layer.streamcreatefile(wav, streamdecode);
        layer.streamfree(old);
        break;
      }
      case 1:
        layer.channelsetposition(r.decoder.load(), 0, Tposmode::bytes);
        layer.channelsetattribute(streams[k], Tattrib::freq, 11025.0f * (1 + round % 5));
        layer.channelplay(streams[k], true);
        break;
      case 2: {  // the stream goes away and a new one takes its place
        layer.streamfree(streams[k]);
        streams[k] = layer.streamcreate(22050, 1, 0, &Rreader::proc, &r);
        const handle e = layer.channelsetfx(streams[k], Tfxkind::freeverb, 0);
        layer.fxsetparameters(e, Tfreeverbparams{1, 0.3f, 0.8f, 0.2f, 1, 0});
        layer.channelplay(streams[k], true);
        break;
      }
      default:
        layer.channelstop(streams[k]);
        break;
    }
    if (round % 50 == 49) {
      layer.pause();
      layer.start();
    }
    std::this_thread::sleep_for(200us);
  }
  layer.free();
}

}  // namespace
}  // namespace vm::audio
