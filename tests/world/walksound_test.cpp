// The walk-sound stream procedure: the decoded sound, then the padding in
// silence, then the end of the stream; on a headless decoder pulled by hand
// and with the real mixer's thread (the ThreadSanitizer build runs these).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/audio.h"
#include "platform/audiofixture.h"
#include "platform/audiomixer.h"
#include "state/mainvars.h"
#include "support/tempdir.h"
#include "world/walking.h"

namespace vm {
namespace {

using audio::handle;
constexpr int slot = 7;

class WalksoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetglobals();
    g.roomcharcount = 10;
    g.roomchars[slot].instance = "walker";
    sound = dir.path() / "step.wav";
    // 1000 frames of 16-bit stereo: 4000 bytes.
    audio::fixture::writewav(sound, audio::fixture::sine(440, 1000 / 44100.0, 44100, 0.5, 2), 44100, 2);
  }
  void TearDown() override {
    audio::setaudiolayer(nullptr);
    resetglobals();
  }
  // Gives the character a walk sound on layer: a decoder of the file and a
  // stream fed by walksoundproc; padding bytes of silence.
  handle givesound(audio::Taudiolayer& layer, std::int64_t padding, void* user) {
    Rroomchar& rc = g.roomchars[slot];
    rc.walksound_decode = layer.streamcreatefile(sound, audio::streamdecode);
    rc.walksound = layer.streamcreate(44100, 2, 0, &walksoundproc, user);
    rc.walksound_padding = padding;
    return rc.walksound;
  }
  Ttempdir dir;
  std::filesystem::path sound;
};

// What a stream delivers pulled in pieces of 4096 bytes until it ends:
// decoded bytes, then silence; whether the end flag came.
struct Rdelivered {
  std::int64_t decoded = 0, silence = 0, after = 0;  // after: decoded bytes behind silence
  bool ended = false;
};

Rdelivered pullall(audio::Theadlessaudio& layer, handle stream, int limit = 100) {
  Rdelivered d;
  std::vector<unsigned char> buffer(4096);
  for (int i = 0; i < limit && !d.ended; ++i) {
    const std::uint32_t r = layer.pull(stream, buffer.data(), 4096);
    d.ended = (r & audio::streamprocend) != 0;
    for (std::uint32_t k = 0; k < (r & ~audio::streamprocend); ++k) {
      if (buffer[k] == audio::headlessbyte) {
        (d.silence ? d.after : d.decoded) += 1;
      } else {
        d.silence += buffer[k] == 0 ? 1 : 0;
      }
    }
  }
  return d;
}

TEST_F(WalksoundTest, TheSoundThenThePaddingThenTheEnd) {
  audio::Theadlessaudio layer;
  audio::setaudiolayer(&layer);
  for (void* user : {walksounduser(slot), static_cast<void*>(nullptr)}) {
    SCOPED_TRACE(user ? "slot given" : "slot looked up");
    const handle stream = givesound(layer, 10000, user);
    const Rdelivered d = pullall(layer, stream);
    EXPECT_EQ(d.decoded, 4000);
    EXPECT_EQ(d.silence, 10000);
    EXPECT_EQ(d.after, 0);
    EXPECT_TRUE(d.ended);
    EXPECT_EQ(g.roomchars[slot].walksound_padding, 0);
  }
}

TEST_F(WalksoundTest, ASoundStoppedEarlyIsPaddedAndEnds) {
  audio::Theadlessaudio layer;
  audio::setaudiolayer(&layer);
  const handle stream = givesound(layer, 5000, walksounduser(slot));
  std::vector<unsigned char> buffer(1000);
  EXPECT_EQ(layer.pull(stream, buffer.data(), 1000), 1000u);
  layer.channelstop(g.roomchars[slot].walksound_decode);
  const Rdelivered d = pullall(layer, stream);
  EXPECT_EQ(d.decoded, 0);
  EXPECT_EQ(d.silence, 5000);
  EXPECT_TRUE(d.ended);
}

TEST_F(WalksoundTest, AStreamOfNoCharacterEndsAtOnce) {
  audio::Theadlessaudio layer;
  audio::setaudiolayer(&layer);
  std::vector<unsigned char> buffer(100, 1);
  // Removed: the character's stream handle is gone.
  handle stream = givesound(layer, 5000, walksounduser(slot));
  g.roomchars[slot].walksound = 0;
  EXPECT_EQ(layer.pull(stream, buffer.data(), 100), audio::streamprocend);
  // A slot that does not exist, and a stream no slot knows.
  stream = givesound(layer, 5000, walksounduser(301));
  EXPECT_EQ(layer.pull(stream, buffer.data(), 100), audio::streamprocend);
  stream = givesound(layer, 5000, nullptr);
  g.roomchars[slot].walksound = 0;
  EXPECT_EQ(layer.pull(stream, buffer.data(), 100), audio::streamprocend);
  EXPECT_EQ(buffer, std::vector<unsigned char>(100, 1));
}

// With the mixer's own thread: a walk that ends by itself, one whose
// decoder is freed while it plays, and one whose character goes away.
TEST_F(WalksoundTest, OnTheMixerThread) {
  audio::Tmixeraudio layer;
  layer.init(44100);
  audio::setaudiolayer(&layer);
  Rroomchar& rc = g.roomchars[slot];
  auto padding = [&] { return std::atomic_ref<Int64>(rc.walksound_padding); };
  auto ended = [&](handle h) { return layer.channelisactive(h) == audio::activestopped; };

  handle stream = givesound(layer, 0, walksounduser(slot));
  padding().store(layer.channelseconds2bytes(stream, 0.05));
  ASSERT_TRUE(layer.channelplay(stream, true));
  ASSERT_TRUE(audio::fixture::waitfor([&] { return ended(stream); }));
  EXPECT_LE(padding().load(), 0);

  // Restarted with a long padding; the decoder goes while the silence plays.
  ASSERT_TRUE(layer.channelsetposition(rc.walksound_decode, 0, audio::Tposmode::bytes));
  padding().store(layer.channelseconds2bytes(stream, 0.2));
  ASSERT_TRUE(layer.channelplay(stream, true));
  layer.streamfree(std::atomic_ref<handle>(rc.walksound_decode).exchange(0));
  ASSERT_TRUE(audio::fixture::waitfor([&] { return ended(stream); }));
  EXPECT_LE(padding().load(), 0);
  layer.streamfree(stream);

  // The character leaves while its walk sound plays: the window thread
  // frees the streams and clears the record.
  stream = givesound(layer, 0, walksounduser(slot));
  padding().store(layer.channelseconds2bytes(stream, 8.0));
  ASSERT_TRUE(layer.channelplay(stream, true));
  ASSERT_TRUE(audio::fixture::waitfor([&] { return padding().load() < layer.channelseconds2bytes(stream, 7.9); }));
  std::atomic_ref<handle>(rc.walksound).store(0);
  layer.streamfree(stream);
  layer.streamfree(std::atomic_ref<handle>(rc.walksound_decode).exchange(0));
  rc.instance.clear();
  layer.free();
}

}  // namespace
}  // namespace vm
