// The headless layer other subsystems test against: its log, its
// deterministic answers, pulling a stream by hand, and the layer choice.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/audiodecode.h"
#include "platform/audiofixture.h"
#include "platform/audiomixer.h"
#include "support/tempdir.h"
#include "sys/audio.h"

namespace vm::audio {
namespace {

namespace fx = fixture;

TEST(Headless, LogsCallsAndCountsHandlesUp) {
  Ttempdir dir;
  fx::writewav(dir.path() / "a.wav", fx::sine(440, 0.5, 22050), 22050, 1);
  Theadlessaudio layer;
  layer.init(44100);
  const handle d = layer.streamcreatefile(dir.path() / "a.wav", 0x80200000u);
  EXPECT_EQ(d, 1u);
  // A file that is not there yields 0 and uses up no number, which is why the next successful load
  // gets 2.
  EXPECT_EQ(layer.streamcreatefile(dir.path() / "none.wav", streamdecode), 0u);
  const handle m = layer.musicload(dir.path() / "a.wav", sampleloop);
  EXPECT_EQ(m, 2u);
  layer.channelsetattribute(m, Tattrib::vol, 0.25f);
  layer.channelplay(m, true);
  layer.channelplay(m, true);
  layer.channelstop(0);
  // Failed calls are logged as well: init, two file opens, the module load, the attribute, two
  // plays and the stop make 8, so the volume call sits at index 4 and the stop at 7.
  ASSERT_EQ(layer.calls.size(), 8u);
  EXPECT_EQ(Theadlessaudio::text(layer.calls[0]), "init(44100) = 1");
  EXPECT_EQ(Theadlessaudio::text(layer.calls[1]),
            "streamcreatefile(" + (dir.path() / "a.wav").string() + ", 0x80200000) = 1");
  EXPECT_EQ(Theadlessaudio::text(layer.calls[4]), "channelsetattribute(2, vol=0.25) = 1");
  // Handle 0 is written as an empty argument list.
  EXPECT_EQ(Theadlessaudio::text(layer.calls[7]), "channelstop() = 0");
  EXPECT_EQ(layer.count("channelplay", m), 2u);
  EXPECT_EQ(layer.count("channelplay", d), 0u);
  // Clears the log but not the handle counter, so a handle from before the reset cannot be
  // mistaken for a new one.
  layer.reset();
  EXPECT_TRUE(layer.calls.empty());
  EXPECT_EQ(layer.streamcreatefile(dir.path() / "a.wav", 0), 3u);  // handles go on counting
}

TEST(Headless, LengthsFromHeadersOrFixed) {
  Ttempdir dir;
  fx::writewav(dir.path() / "a.wav", fx::sine(440, 0.5, 22050, 0.5, 2), 22050, 2);
  fx::writebytes(dir.path() / "b.mp3", "not decodable");
  Theadlessaudio layer;
  const handle a0 = layer.streamcreatefile(dir.path() / "a.wav", streamdecode);
  EXPECT_EQ(layer.channelgetlength(a0), 44100 * 4);  // no header reader: one second
  layer.headerreader = readsoundheader;
  const handle a = layer.streamcreatefile(dir.path() / "a.wav", streamdecode);
  const handle b = layer.streamcreatefile(dir.path() / "b.mp3", streamdecode);
  // Half a second at 22050 Hz is 11025 frames, each 4 bytes as 16-bit stereo.
  EXPECT_EQ(layer.channelgetlength(a), 11025 * 4);
  // The reader can make nothing of this file, so the fixed answer applies again: one second of
  // 44100 Hz 16-bit stereo.
  EXPECT_EQ(layer.channelgetlength(b), 44100 * 4);
  Tchannelinfo info;
  layer.channelgetinfo(b, info);
  EXPECT_EQ(info.freq, 44100u);
  EXPECT_EQ(info.chans, 2u);
  const handle s = layer.streamcreate(
      22050, 2, 0, [](handle, void*, std::uint32_t, void*) { return 0u; }, nullptr);
  EXPECT_EQ(layer.channelseconds2bytes(s, 8.0), 8 * 22050 * 4);
  float f = 0;
  layer.channelgetattribute(s, Tattrib::freq, f);
  EXPECT_EQ(f, 22050.0f);
}

// The stream procedure of the engine's sound pools, against the headless layer.
using Rslot = fx::Rpaddedsound;

TEST(Headless, PullsAStreamByHand) {
  Ttempdir dir;
  fx::writewav(dir.path() / "a.wav", fx::sine(440, 1000.0 / 44100, 44100), 44100, 1);  // 2000 bytes
  Theadlessaudio layer;
  layer.headerreader = readsoundheader;
  // The padding starts at 0 because its size in bytes is worked out from the stream, which needs
  // the slot's address first. The slot has to outlive the pulls on that stream.
  Rslot slot{&layer, layer.streamcreatefile(dir.path() / "a.wav", streamdecode), 0};
  Tchannelinfo info;
  layer.channelgetinfo(slot.decoder, info);
  // The decoder's format flags carry over, but the decode flag is dropped because this stream is
  // the one to be played.
  const handle h = layer.streamcreate(info.freq, info.chans, info.flags & ~streamdecode, &Rslot::proc, &slot);
  slot.padding = layer.channelseconds2bytes(h, 0.02);  // 1764 bytes
  layer.channelplay(h, true);
  unsigned char buf[1500];
  // Takes 1500 of the 2000 decoded bytes. The layer fills decoded data with one marker byte, so a
  // test can tell it from the zeros of the padding.
  EXPECT_EQ(layer.pull(h, buf, 1500), 1500u);
  EXPECT_EQ(buf[1499], headlessbyte);
  // The decoder ends within the next call: 500 decoded bytes, then zeros.
  EXPECT_EQ(layer.pull(h, buf, 1500), 1500u);
  EXPECT_EQ(buf[499], headlessbyte);
  EXPECT_EQ(buf[500], 0);
  // The second pull needed 1000 zeros after the last 500 decoded bytes: 1764 - 1000 = 764.
  EXPECT_EQ(slot.padding, 764);
  EXPECT_EQ(layer.channelisactive(h), activeplaying);
  // With the decoder spent and 764 bytes of padding against 1500 asked, the end flag comes back
  // with no byte count, and that stops the channel.
  EXPECT_EQ(layer.pull(h, buf, 1500), streamprocend);
  EXPECT_EQ(layer.channelisactive(h), activestopped);
  EXPECT_EQ(layer.pull(slot.decoder, buf, 10), 0xFFFFFFFFu);
}

TEST(Headless, EffectsKeepTheirRecords) {
  Theadlessaudio layer;
  const handle s = layer.streamcreate(
      44100, 2, 0, [](handle, void*, std::uint32_t, void*) { return 0u; }, nullptr);
  const handle e = layer.channelsetfx(s, Tfxkind::chorus, 0);
  ASSERT_NE(e, 0u);
  Tfxparams p;
  ASSERT_TRUE(layer.fxgetparameters(e, p));
  auto c = std::get<Tchorusparams>(p);
  c.fRate = 7;
  // The record was edited as a copy, so it takes effect once written back. A record of another
  // kind is refused and leaves the stored one as it was.
  EXPECT_TRUE(layer.fxsetparameters(e, c));
  EXPECT_FALSE(layer.fxsetparameters(e, Techoparams{}));
  layer.fxgetparameters(e, p);
  EXPECT_EQ(std::get<Tchorusparams>(p).fRate, 7.0f);
  EXPECT_TRUE(layer.channelremovefx(s, e));
  EXPECT_FALSE(layer.fxgetparameters(e, p));
}

TEST(Headless, IsTheDefaultLayerUntilAnotherIsInstalled) {
  EXPECT_EQ(&audiolayer(), &headlessaudio());
  Tmixeraudio real;
  setaudiolayer(&real);
  EXPECT_EQ(&audiolayer(), &real);
  // The layer is held by pointer and shared by the whole process, so the local one must be
  // uninstalled before it goes out of scope.
  setaudiolayer(nullptr);
  EXPECT_EQ(&audiolayer(), &headlessaudio());
}

}  // namespace
}  // namespace vm::audio
