// Decoding channels: the contract the stream procedures rely on (held by the
// real and the headless layer alike), and the formats the real layer reads.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/audiodecode.h"
#include "platform/audiofixture.h"
#include "platform/audiomixer.h"
#include "support/tempdir.h"
#include "sys/audio.h"

namespace vm::audio {
namespace {

namespace fx = fixture;

// Any name but "mixer" gives the headless layer. Its headerreader has to be set before a file is
// opened, so it is done here and not in the tests.
std::unique_ptr<Taudiolayer> makelayer(const std::string& which) {
  if (which == "mixer") return std::make_unique<Tmixeraudio>();
  auto layer = std::make_unique<Theadlessaudio>();
  layer->headerreader = readsoundheader;
  return layer;
}

// Runs every contract test once per layer name, each time with a new layer, a new folder and a new
// file, so handles and positions never carry over from one test to the next.
class Decodercontract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    layer = makelayer(GetParam());
    wav = dir.path() / "tone.wav";
    fx::writewav(wav, fx::sine(440, 1000.0 / 22050, 22050), 22050, 1);  // 1000 frames, 2000 bytes
  }
  // Declared before layer on purpose: members are destroyed in reverse order, so the layer and the
  // streams it still holds go before the folder with their file is removed.
  Ttempdir dir;
  std::filesystem::path wav;
  std::unique_ptr<Taudiolayer> layer;
  // Must hold the largest request made below, 4500 bytes.
  unsigned char buf[8192] = {};
};

TEST_P(Decodercontract, InfoLengthAndByteConversions) {
  const handle d = layer->streamcreatefile(wav, unicodename | streamdecode);
  ASSERT_NE(d, 0u);
  Tchannelinfo info;
  ASSERT_TRUE(layer->channelgetinfo(d, info));
  EXPECT_EQ(info.freq, 22050u);
  EXPECT_EQ(info.chans, 1u);
  // unicodename was passed in but is not reported back; info.flags holds only what describes the
  // channel itself.
  EXPECT_EQ(info.flags, streamdecode);
  EXPECT_EQ(layer->channelgetlength(d), 2000);
  // The conversion goes by rate and sample size, not by the sound's length: 8 seconds give 352800
  // bytes although the file has only 2000.
  EXPECT_EQ(layer->channelseconds2bytes(d, 8.0), 8 * 22050 * 2);
  EXPECT_EQ(layer->channelseconds2bytes(d, 0.00005), 2);  // whole frames: 1.1 frames -> 1
  EXPECT_DOUBLE_EQ(layer->channelbytes2seconds(d, 44100), 1.0);

  const handle f = layer->streamcreatefile(wav, streamdecode | samplefloat);
  ASSERT_TRUE(layer->channelgetinfo(f, info));
  EXPECT_EQ(info.flags, streamdecode | samplefloat);
  // Lengths count bytes as delivered, not as stored: the same 1000 frames are 4 bytes each once
  // read as float.
  EXPECT_EQ(layer->channelgetlength(f), 4000);
}

TEST_P(Decodercontract, EndIsReportedWithinTheCallThatReachesIt) {
  const handle d = layer->streamcreatefile(wav, streamdecode);
  EXPECT_EQ(layer->channelisactive(d), activeplaying);
  // 1201 bytes would end in the middle of a 2-byte frame, so the request is rounded down to 600
  // frames.
  EXPECT_EQ(layer->channelgetdata(d, buf, 1201), 1200);  // whole frames only
  EXPECT_EQ(layer->channelisactive(d), activeplaying);
  // Only 800 of the 1200 bytes are left. The short read itself marks the channel as stopped; no
  // further call is needed to find the end.
  EXPECT_EQ(layer->channelgetdata(d, buf, 1200), 800);
  EXPECT_EQ(layer->channelisactive(d), activestopped);
  // Past the end the result is -1, not 0, which lets a reading loop stop on a negative count.
  EXPECT_EQ(layer->channelgetdata(d, buf, 1200), -1);

  // Exactly the remaining bytes: still ended at once.
  ASSERT_TRUE(layer->channelsetposition(d, 0, Tposmode::bytes));
  EXPECT_EQ(layer->channelisactive(d), activeplaying);
  // A read that is filled completely gives no hint of the end through its count, so the state
  // alone has to tell it.
  EXPECT_EQ(layer->channelgetdata(d, buf, 2000), 2000);
  EXPECT_EQ(layer->channelisactive(d), activestopped);
}

TEST_P(Decodercontract, StopEndsAndSetPositionReactivates) {
  const handle d = layer->streamcreatefile(wav, streamdecode);
  EXPECT_EQ(layer->channelgetdata(d, buf, 400), 400);
  EXPECT_TRUE(layer->channelstop(d));
  EXPECT_EQ(layer->channelisactive(d), activestopped);
  // 1600 bytes are still unread here; the stop, not the end of the data, makes the read fail.
  EXPECT_EQ(layer->channelgetdata(d, buf, 400), -1);
  EXPECT_FALSE(layer->channelplay(d, true));  // decoders do not play
  // 2002 is a whole frame but lies beyond the 2000-byte sound, so the move is refused. The valid
  // move on the next line is what makes the channel active again.
  EXPECT_FALSE(layer->channelsetposition(d, 2002, Tposmode::bytes));
  EXPECT_TRUE(layer->channelsetposition(d, 1000, Tposmode::bytes));
  EXPECT_EQ(layer->channelisactive(d), activeplaying);
  // From byte 1000 there are 1000 bytes left, whatever the size of the request.
  EXPECT_EQ(layer->channelgetdata(d, buf, 4000), 1000);
}

TEST_P(Decodercontract, LoopFlagWrapsUntilStopped) {
  const handle d = layer->streamcreatefile(wav, streamdecode);
  // The second argument holds the new bits and the third says which bits to change; the result is
  // the full set of flags afterwards. Passing 0 with the same mask, as below, clears the loop
  // again.
  EXPECT_EQ(layer->channelflags(d, sampleloop, sampleloop), streamdecode | sampleloop);
  // 4500 bytes are two and a quarter rounds of the 2000-byte sound. A looping read is always
  // filled, and the next one goes on from byte 500.
  EXPECT_EQ(layer->channelgetdata(d, buf, 4500), 4500);
  EXPECT_EQ(layer->channelgetdata(d, buf, 4500), 4500);
  EXPECT_EQ(layer->channelisactive(d), activeplaying);
  EXPECT_EQ(layer->channelflags(d, 0, sampleloop), streamdecode);
  layer->channelstop(d);
  EXPECT_EQ(layer->channelgetdata(d, buf, 10), -1);
}

TEST_P(Decodercontract, BadAndFreedHandlesAreHarmless) {
  EXPECT_EQ(layer->streamcreatefile(dir.path() / "missing.wav", streamdecode), 0u);
  const handle a = layer->streamcreatefile(wav, streamdecode);
  const handle b = layer->streamcreatefile(wav, streamdecode);
  // Handles grow with each stream, and a freed number is not given out again. A script that keeps
  // an old handle therefore cannot reach a newer stream by it.
  EXPECT_GT(b, a);
  EXPECT_TRUE(layer->streamfree(a));
  EXPECT_FALSE(layer->streamfree(a));
  EXPECT_FALSE(layer->musicfree(b));  // a stream is no module
  const handle c = layer->streamcreatefile(wav, streamdecode);
  EXPECT_GT(c, b);  // never reused
  // Handle 0, which a failed open returns, and a freed handle must behave alike: each call reports
  // failure in its own way and none may crash.
  for (handle h : {handle{0}, a}) {
    Tchannelinfo info;
    float v = 0;
    EXPECT_EQ(layer->channelgetdata(h, buf, 100), -1);
    EXPECT_EQ(layer->channelisactive(h), activestopped);
    EXPECT_FALSE(layer->channelstop(h));
    EXPECT_FALSE(layer->channelplay(h, true));
    EXPECT_FALSE(layer->channelgetinfo(h, info));
    EXPECT_FALSE(layer->channelsetattribute(h, Tattrib::vol, 0.5f));
    EXPECT_FALSE(layer->channelgetattribute(h, Tattrib::freq, v));
    EXPECT_FALSE(layer->channelsetposition(h, 0, Tposmode::bytes));
    // Failure has all bits set, because 0 could be mistaken for a channel with no flags.
    EXPECT_EQ(layer->channelflags(h, sampleloop, sampleloop), 0xFFFFFFFFu);
    EXPECT_EQ(layer->channelgetlength(h), -1);
    EXPECT_EQ(layer->channelseconds2bytes(h, 8.0), -1);
    EXPECT_EQ(layer->channelsetfx(h, Tfxkind::echo, 0), 0u);
  }
  EXPECT_FALSE(layer->streamfree(0));
}

// The last argument names each run after its layer, so a failure shows "mixer" or "headless"
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Layers, Decodercontract, ::testing::Values("mixer", "headless"),
                         [](const auto& info) { return std::string(info.param); });

// ---- formats of the real layer ------------------------------------------------------------

TEST(Decoder, DeliversEveryByteOfALongFileAcrossSeeksAndLoops) {
  // Noise in a 16-bit stereo WAV of about 400 KiB: read in odd pieces it is
  // the file's data byte for byte, from the start, after moving back and
  // forth, and round a loop.
  Ttempdir dir;
  const auto path = dir.path() / "long.wav";
  // 100000 stereo frames of 2 bytes a sample make the 400000 bytes checked below.
  std::vector<float> samples(2 * 100000);
  unsigned seed = 12345;
  for (float& v : samples) {
    // A fixed seed and unsigned wraparound give the same noise on every run, so a failing byte can
    // be found again.
    seed = seed * 1664525u + 1013904223u;
    // The upper 16 bits, shifted to -32768..32767 and divided by 32768, are exact 16-bit steps
    // from -1 to just under 1.
    v = static_cast<float>(static_cast<int>(seed >> 16) - 32768) / 32768.0f;
  }
  fx::writewav(path, samples, 22050, 2);
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Skips the 44-byte header that the fixture's WAV writer puts before the samples.
  const std::vector<char> data(file.begin() + 44, file.end());
  ASSERT_EQ(data.size(), 400000u);

  Tmixeraudio layer;
  const handle d = layer.streamcreatefile(path, streamdecode);
  ASSERT_NE(d, 0u);
  std::vector<char> got(3000);
  // Reads `bytes` bytes in pieces of up to 3000 and compares each with the file's data starting at
  // `from`. The modulo lets the expected position wrap to the start, as a looping channel does.
  // All amounts used are multiples of 4, so no request is cut to whole frames.
  auto expect = [&](std::size_t from, std::size_t bytes) {
    for (std::size_t done = 0; done < bytes;) {
      const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(got.size(), bytes - done));
      const std::int32_t n = layer.channelgetdata(d, got.data(), want);
      ASSERT_EQ(n, static_cast<std::int32_t>(want));
      for (std::size_t k = 0; k < want; ++k) {
        ASSERT_EQ(got[k], data[(from + done + k) % data.size()]) << "byte " << (from + done + k);
      }
      done += want;
    }
  };
  expect(0, data.size() - 1000);
  // Jumps back, back, forward and back again. The highest start, frame 82000, plus the 17500
  // frames read ends at 99500, so none of these reads meets the end of the sound.
  for (const std::size_t frame : {70000u, 123u, 82000u, 16385u}) {
    ASSERT_TRUE(layer.channelsetposition(d, frame * 4, Tposmode::bytes));
    expect(frame * 4, 70000);
  }
  layer.channelflags(d, sampleloop, sampleloop);
  ASSERT_TRUE(layer.channelsetposition(d, 90000 * 4, Tposmode::bytes));
  // Byte 360000 leaves 40000 bytes to the end; the other 60000 come from the start.
  expect(90000 * 4, 100000);  // over the end and on from the start
}


struct Rformat {
  const char* name;
  int sfformat;  // 0: our own WAV writer (16-bit)
  int rate, chans;
};

// GoogleTest finds this by its name and uses it to describe the parameter in failure messages;
// without it the raw bytes of the struct are printed.
void PrintTo(const Rformat& f, std::ostream* os) { *os << f.name << " " << f.rate << " Hz " << f.chans << " ch"; }

class Decoderformats : public ::testing::TestWithParam<Rformat> {};

TEST_P(Decoderformats, DecodesToneAtItsRateAndLength) {
  const Rformat& f = GetParam();
  Ttempdir dir;
  const auto path = dir.path() / (std::string("tone.") + f.name);
  // Half a second of 441 Hz at amplitude 0.5, made at the format's own rate so that nothing has to
  // be resampled.
  const auto samples = fx::sine(441, 0.5, f.rate, 0.5, f.chans);
  if (f.sfformat == 0) {
    fx::writewav(path, samples, f.rate, f.chans);
  } else {
    ASSERT_TRUE(fx::writesnd(path, samples, f.rate, f.chans, f.sfformat));
  }
  Tmixeraudio layer;
  const handle d = layer.streamcreatefile(path, streamdecode | samplefloat);
  ASSERT_NE(d, 0u);
  Tchannelinfo info;
  layer.channelgetinfo(d, info);
  EXPECT_EQ(info.freq, static_cast<std::uint32_t>(f.rate));
  EXPECT_EQ(info.chans, static_cast<std::uint32_t>(f.chans));
  std::vector<float> all;
  std::vector<float> chunk(4096);
  for (;;) {
    // 4096 floats of 4 bytes, a whole number of frames for both mono and stereo.
    const std::int32_t n = layer.channelgetdata(d, chunk.data(), 4096 * 4);
    if (n < 0) break;
    all.insert(all.end(), chunk.begin(), chunk.begin() + n / 4);
  }
  const std::size_t frames = all.size() / f.chans;
  // Exact for the lossy codecs too: their encoder delay and padding are trimmed.
  EXPECT_EQ(frames, samples.size() / f.chans);
  // The length announced has to match what was really delivered, in float bytes.
  EXPECT_EQ(layer.channelgetlength(d), static_cast<std::int64_t>(all.size() * 4));
  // As stereo frames of the first channel, for the measurements.
  std::vector<float> st;
  // The measuring helpers take interleaved stereo, so the first channel is doubled, for mono files
  // as well.
  for (std::size_t i = 0; i < frames; ++i) st.insert(st.end(), {all[i * f.chans], all[i * f.chans]});
  // Measures the middle half only, which keeps the edges of lossy formats out of the result.
  EXPECT_NEAR(fx::frequency(st, frames / 4, frames / 2, f.rate), 441.0, 2.0);
  // A sine's RMS is its amplitude divided by the square root of 2, here about 0.354. The tolerance
  // leaves room for 8-bit and lossy files.
  EXPECT_NEAR(fx::rms(st, frames / 4, frames / 2), 0.5 / std::sqrt(2.0), 0.03);
}

INSTANTIATE_TEST_SUITE_P(Files, Decoderformats,
                         ::testing::Values(Rformat{"wav", 0, 44100, 2},
                                           Rformat{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 1},
                                           Rformat{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2},
                                           Rformat{"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1},
                                           Rformat{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 32000, 2},
                                           Rformat{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1},
                                           Rformat{"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2},
                                           Rformat{"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2}),
                         [](const auto& info) {
                           // GoogleTest requires unique names: several entries are "wav", so rate
                           // and channels are needed to tell them apart. A new entry must differ
                           // in one of the three.
                           return std::string(info.param.name) + "_" + std::to_string(info.param.rate) + "Hz_" +
                                  std::to_string(info.param.chans) + "ch";
                         });

TEST(Decoder, HeaderlessFilesAreKnownByTheirExtension) {
  // Dialogic VOX has no header: only the name says it is 8 kHz mono ADPCM,
  // two samples a byte.
  Ttempdir dir;
  std::string bytes(4000, '\0');
  // A varying pattern is enough, since only format and length are checked, not the sound.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 37) & 0x77);
  fx::writebytes(dir.path() / "voice.vox", bytes);
  Tmixeraudio layer;
  const handle d = layer.streamcreatefile(dir.path() / "voice.vox", streamdecode);
  ASSERT_NE(d, 0u);
  Tchannelinfo info;
  layer.channelgetinfo(d, info);
  EXPECT_EQ(info.freq, 8000u);
  EXPECT_EQ(info.chans, 1u);
  // 4000 bytes hold 8000 samples, each delivered as 2 bytes.
  EXPECT_EQ(layer.channelgetlength(d), 8000 * 2);
}

TEST(Decoder, FloatSamplesReadAs16BitAreScaled) {
  Ttempdir dir;
  fx::writewav(dir.path() / "f.wav", {0.5f, -0.25f, 1.0f}, 44100, 1, true);
  Tmixeraudio layer;
  const handle d = layer.streamcreatefile(dir.path() / "f.wav", streamdecode);
  std::int16_t s[3] = {};
  ASSERT_EQ(layer.channelgetdata(d, s, sizeof s), 6);
  EXPECT_NEAR(s[0], 16384, 2);
  EXPECT_NEAR(s[1], -8192, 2);
  // 1.0 times 32768 does not fit in 16 bits; it has to stop at the top of the range instead of
  // wrapping to a negative value.
  EXPECT_GE(s[2], 32766);
}

TEST(Decoder, OtherFormatsGoThroughFfmpeg) {
  // libsndfile refuses tracker modules; FFmpeg renders them.
  Ttempdir dir;
  fx::writebytes(dir.path() / "song.mod", fx::tinymod());
  Tmixeraudio layer;
  const handle d = layer.streamcreatefile(dir.path() / "song.mod", streamdecode | samplefloat);
  ASSERT_NE(d, 0u);
  Tchannelinfo info;
  layer.channelgetinfo(d, info);
  // A module has no sample rate of its own, so any rate above zero will do.
  EXPECT_GT(info.freq, 0u);
  std::vector<float> chunk(8192);
  double energy = 0;
  for (int k = 0; k < 20; ++k) {
    const std::int32_t n = layer.channelgetdata(d, chunk.data(), 8192 * 4);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n / 4; ++i) energy += chunk[i] * chunk[i];
  }
  // The sum of squares over all twenty reads shows that notes were rendered and not just silence.
  EXPECT_GT(energy, 1.0);
}

TEST(Decoder, FilesThatDoNotDecodeGiveNoHandle) {
  Ttempdir dir;
  fx::writebytes(dir.path() / "text.wav", "this is not a sound file at all, only a few words of text\n");
  fx::writebytes(dir.path() / "empty.ogg", "");
  // The length is given because the text contains zero bytes, at which a plain C string would end.
  // The file stops right after the "fmt " tag, before any format field.
  fx::writebytes(dir.path() / "half.wav", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16));
  Tmixeraudio layer;
  // The empty name yields the path of the folder itself, which must be refused like a missing
  // file.
  for (const char* name : {"text.wav", "empty.ogg", "half.wav", "missing.wav", ""}) {
    // Each file is tried as a decoder, as a playing stream and as a module, since none of these
    // ways may hand out a handle.
    EXPECT_EQ(layer.streamcreatefile(dir.path() / name, streamdecode), 0u) << name;
    EXPECT_EQ(layer.streamcreatefile(dir.path() / name, 0), 0u) << name;
    EXPECT_EQ(layer.musicload(dir.path() / name, 0), 0u) << name;
  }
}

TEST(Decoder, NameIsAlwaysAFileNeverAProtocol) {
  // Sounds are opened by names relative to the current folder; a name that
  // FFmpeg could read as a protocol ("concat:") must still mean that file.
  Ttempdir dir;
  fx::writebytes(dir.path() / "song.mod", fx::tinymod());
  fx::writebytes(dir.path() / "concat:song.mod", "not a sound");
  // The current folder belongs to the whole process, so it is put back at the end, before the
  // temporary folder is removed. The checks between use EXPECT, which lets a failing test still
  // reach that line.
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  Tmixeraudio layer;
  EXPECT_NE(layer.streamcreatefile("song.mod", streamdecode), 0u);
  // Read as a protocol, this name would lead to the valid song.mod and give a handle; only the
  // file really called that fails to decode.
  EXPECT_EQ(layer.streamcreatefile("concat:song.mod", streamdecode), 0u);
  std::filesystem::current_path(old);
}

}  // namespace
}  // namespace vm::audio
