// Sound files as they come: levels as they were made, MP3's encoder delay
// and padding trimmed, hostile and broken headers refused without a crash,
// a leak or a line on standard error.
#include <gtest/gtest.h>

#include <mutex>

#include "sys/audio.h"
#include "platform/audiofixture.h"
#include "platform/audiomixer.h"
#include "support/tempdir.h"

namespace vm::audio {
namespace {

namespace fx = fixture;

std::string readbytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every frame of a decoder, in its own format (16-bit or float samples).
template <typename T>
std::vector<T> decodeall(Taudiolayer& layer, handle d) {
  std::vector<T> all, chunk(4096);
  for (;;) {
    const std::int32_t n = layer.channelgetdata(d, chunk.data(), static_cast<std::uint32_t>(chunk.size() * sizeof(T)));
    if (n < 0) break;
    all.insert(all.end(), chunk.begin(), chunk.begin() + n / static_cast<std::int32_t>(sizeof(T)));
  }
  return all;
}

template <typename T>
double rmsof(const std::vector<T>& s, double scale) {
  double sum = 0;
  for (T v : s) sum += (v * scale) * (v * scale);
  return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

TEST(Soundfiles, QuietFloatAndVorbisPlayAtTheirLevel) {
  // A sine of amplitude 0.1 (RMS 0.0707) is read at that level, as float and
  // as 16 bits, never scaled up to the file's peak.
  Ttempdir dir;
  const auto quiet = fx::sine(441, 1.0, 44100, 0.1, 2);
  fx::writewav(dir.path() / "quiet.wav", quiet, 44100, 2, true);
  ASSERT_TRUE(fx::writesnd(dir.path() / "quiet.ogg", quiet, 44100, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
  Tmixeraudio layer;
  for (const char* name : {"quiet.wav", "quiet.ogg"}) {
    const double tolerance = std::string(name) == "quiet.wav" ? 0.0001 : 0.002;
    const handle s16 = layer.streamcreatefile(dir.path() / name, streamdecode);
    const auto shorts = decodeall<std::int16_t>(layer, s16);
    EXPECT_NEAR(rmsof(shorts, 1.0 / 32768), 0.1 / std::sqrt(2.0), tolerance) << name;
    const handle f = layer.streamcreatefile(dir.path() / name, streamdecode | samplefloat);
    const auto floats = decodeall<float>(layer, f);
    EXPECT_NEAR(rmsof(floats, 1.0), 0.1 / std::sqrt(2.0), tolerance) << name;
  }
  // Beyond full scale clips; NaN is silence; rounding is to the nearest step.
  fx::writewav(dir.path() / "loud.wav", {1.5f, -1.5f, std::nanf(""), 0.25f / 32768, -0.75f / 32768, 0.5f}, 44100, 1,
               true);
  const handle d = layer.streamcreatefile(dir.path() / "loud.wav", streamdecode);
  EXPECT_EQ(decodeall<std::int16_t>(layer, d), (std::vector<std::int16_t>{32767, -32768, 0, 0, -1, 16384}));
}

TEST(Soundfiles, Mp3EndsWhenTheSoundEnds) {
  // 6,880 frames through LAME: its delay and padding, which the file's
  // header records, are not heard, and the length says so.
  Ttempdir dir;
  const auto path = dir.path() / "voice.mp3";
  ASSERT_TRUE(fx::writesnd(path, fx::sine(441, 6880.0 / 44100, 44100, 0.5, 1), 44100, 1,
                           SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III));
  Tmixeraudio layer;
  const handle d = layer.streamcreatefile(path, streamdecode);
  ASSERT_NE(d, 0u);
  EXPECT_EQ(layer.channelgetlength(d), 6880 * 2);
  const auto s = decodeall<std::int16_t>(layer, d);
  EXPECT_EQ(s.size(), 6880u);
  const auto loud = std::find_if(s.begin(), s.end(), [](std::int16_t v) { return std::abs(v) > 3000; });
  EXPECT_LT(loud - s.begin(), 20);  // the sine reaches 0.1 in its third frame
}

// STREAMINFO of a FLAC file as libsndfile writes it (right after "fLaC").
void setstreaminfo(std::string& flac, std::uint32_t rate, std::uint32_t chans, std::uint64_t frames) {
  const std::uint32_t bits = 15;  // 16 bits a sample, less one
  flac[18] = static_cast<char>(rate >> 12);
  flac[19] = static_cast<char>((rate >> 4) & 0xFF);
  flac[20] = static_cast<char>(((rate & 0xF) << 4) | ((chans - 1) << 1) | (bits >> 4));
  flac[21] = static_cast<char>(((bits & 0xF) << 4) | ((frames >> 32) & 0xF));
  for (int k = 0; k < 4; ++k) flac[22 + k] = static_cast<char>((frames >> (24 - 8 * k)) & 0xFF);
}

std::vector<std::string> ffmpeglines;
std::mutex ffmpeglock;
void collect(const std::string& line) {
  std::lock_guard lock(ffmpeglock);
  ffmpeglines.push_back(line);
}

TEST(Soundfiles, AbsurdHeadersDoNotDecodeRealOnesDo) {
  Ttempdir dir;
  const auto tone = fx::sine(441, 0.5, 44100, 0.5, 2);
  fx::writewav(dir.path() / "real.wav", tone, 44100, 2);
  ASSERT_TRUE(fx::writesnd(dir.path() / "real.flac", tone, 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  ASSERT_TRUE(fx::writesnd(dir.path() / "real.ogg", tone, 44100, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
  const std::string wav = readbytes(dir.path() / "real.wav");
  const std::string flac = readbytes(dir.path() / "real.flac");
  const std::string ogg = readbytes(dir.path() / "real.ogg");
  auto patched = [&](const char* name, std::string bytes, auto&& change) {
    change(bytes);
    fx::writebytes(dir.path() / name, bytes);
  };
  auto le32 = [](std::string& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  patched("rate0.wav", wav, [&](std::string& b) { le32(b, 24, 0); });
  patched("rate2M.wav", wav, [&](std::string& b) { le32(b, 24, 2000000); });
  patched("chans200.wav", wav, [&](std::string& b) { b[22] = static_cast<char>(200); });
  patched("fast.flac", flac, [&](std::string& b) { setstreaminfo(b, 952575, 8, 22050); });
  patched("endless.flac", flac, [&](std::string& b) { setstreaminfo(b, 44100, 2, (std::uint64_t{1} << 36) - 1); });
  // A truncated WAV (its header claims ten seconds) is a real file: it plays what it holds.
  patched("truncated.wav", wav, [&](std::string& b) { le32(b, 40, 10 * 44100 * 4); });
  // A Vorbis file whose setup header is damaged: it may or may not open,
  // but must neither crash nor leak.
  patched("broken.ogg", ogg, [&](std::string& b) {
    for (std::size_t i = 200; i < 600 && i < b.size(); i += 7) b[i] = static_cast<char>(~b[i]);
  });

  setaudiolog(&collect);
  ::testing::internal::CaptureStderr();
  Tmixeraudio layer;
  struct Rcase {
    const char* name;
    bool decodes;
    std::int64_t bytes;  // the length when it decodes
  };
  for (const Rcase& c :
       {Rcase{"real.wav", true, 22050 * 4}, Rcase{"real.flac", true, 22050 * 4},
        Rcase{"truncated.wav", true, 22050 * 4}, Rcase{"rate0.wav", false, 0}, Rcase{"rate2M.wav", false, 0},
        Rcase{"chans200.wav", false, 0}, Rcase{"fast.flac", false, 0}, Rcase{"endless.flac", false, 0}}) {
    for (std::uint32_t flags : {streamdecode, 0u}) {
      const handle h = layer.streamcreatefile(dir.path() / c.name, flags);
      EXPECT_EQ(h != 0, c.decodes) << c.name;
      if (h != 0 && flags == streamdecode) {
        EXPECT_EQ(layer.channelgetlength(h), c.bytes) << c.name;
        EXPECT_EQ(static_cast<std::int64_t>(decodeall<std::int16_t>(layer, h).size()) * 2, c.bytes) << c.name;
      }
      layer.streamfree(h);
    }
  }
  const handle broken = layer.streamcreatefile(dir.path() / "broken.ogg", streamdecode);
  decodeall<float>(layer, broken);
  layer.streamfree(broken);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  setaudiolog(nullptr);
  std::lock_guard lock(ffmpeglock);
  // FFmpeg's complaints (about rate 0, the damaged Ogg pages) reached the log.
  EXPECT_FALSE(ffmpeglines.empty());
  for (const auto& line : ffmpeglines) EXPECT_EQ(line.rfind("FFmpeg: ", 0), 0u) << line;
  ffmpeglines.clear();
}

}  // namespace
}  // namespace vm::audio
