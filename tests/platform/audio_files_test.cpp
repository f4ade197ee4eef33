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

// An Ogg page's checksum: CRC-32 of polynomial 0x04C11DB7, unreflected,
// over the page with the checksum's four bytes as zero.
std::uint32_t oggcrc(const std::string& page) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < page.size(); ++i) {
    crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(i >= 22 && i < 26 ? 0 : page[i])) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// An Ogg page of the stream of `like` (a page of it): sequence number seq,
// the given packets, each ending on it.
std::string oggpage(const std::string& like, std::uint32_t seq, const std::vector<std::string>& packets) {
  std::string lacing, body;
  for (const auto& packet : packets) {
    for (std::size_t left = packet.size();; left -= 255) {
      lacing += static_cast<char>(std::min<std::size_t>(left, 255));
      if (left < 255) break;
    }
    body += packet;
  }
  std::string page = like.substr(0, 26) + static_cast<char>(lacing.size()) + lacing + body;
  for (int k = 0; k < 4; ++k) page[18 + k] = static_cast<char>((seq >> (8 * k)) & 0xFF);
  const std::uint32_t crc = oggcrc(page);
  for (int k = 0; k < 4; ++k) page[22 + k] = static_cast<char>((crc >> (8 * k)) & 0xFF);
  return page;
}

// The headers of a Vorbis file as another encoder lays them out, the
// comment and the setup header each on a page of its own, with the setup
// header cut to `keep` bytes (or whole) and the file cut `tail` bytes into
// that page.
std::string cutsetup(const std::string& ogg, std::size_t keep, std::size_t tail) {
  const std::size_t at = ogg.find("OggS", 1);
  const auto segments = static_cast<unsigned char>(ogg[at + 26]);
  std::vector<std::string> packets;
  std::size_t from = at + 27 + segments, size = 0;
  for (std::size_t s = 0; s < segments; ++s) {
    const auto lace = static_cast<unsigned char>(ogg[at + 27 + s]);
    size += lace;
    if (lace < 255) {
      packets.push_back(ogg.substr(from, size));
      from += size;
      size = 0;
    }
  }
  const std::string page = ogg.substr(at, 27);
  const std::string setup = oggpage(page, 2, {packets.at(1).substr(0, keep)});
  return ogg.substr(0, at) + oggpage(page, 1, {packets.at(0)}) + setup.substr(0, tail);
}

TEST(Soundfiles, VorbisWithItsSetupHeaderCutDoesNotLeak) {
  // The comment header is read, the setup header is not whole: libsndfile
  // gives up on the file without releasing the comment libvorbis read
  // (FFmpeg may still play what there is). No crash, no line on standard
  // error, and under the leak checker no leak of ours; nor for files cut
  // anywhere in their headers.
  Ttempdir dir;
  ASSERT_TRUE(fx::writesnd(dir.path() / "whole.ogg", fx::sine(441, 0.5, 44100, 0.5, 2), 44100, 2,
                           SF_FORMAT_OGG | SF_FORMAT_VORBIS));
  const std::string ogg = readbytes(dir.path() / "whole.ogg");
  const std::size_t audio = ogg.find("OggS", ogg.find("OggS", 1) + 1);  // the first page of sound
  ASSERT_NE(audio, std::string::npos);
  std::vector<std::string> files;
  for (std::size_t keep : {1, 30, 1000}) files.push_back(cutsetup(ogg, keep, std::string::npos));
  for (std::size_t tail : {0, 10, 100, 1000}) files.push_back(cutsetup(ogg, std::string::npos, tail));
  for (std::size_t cut = 20; cut < audio + 100; cut += 150) files.push_back(ogg.substr(0, cut));
  setaudiolog(&collect);
  ::testing::internal::CaptureStderr();
  Tmixeraudio layer;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const auto path = dir.path() / ("cut" + std::to_string(k) + ".ogg");
    fx::writebytes(path, files[k]);
    const handle h = layer.streamcreatefile(path, streamdecode);
    decodeall<std::int16_t>(layer, h);
    layer.streamfree(h);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  setaudiolog(nullptr);
  std::lock_guard lock(ffmpeglock);
  ffmpeglines.clear();
}

}  // namespace
}  // namespace vm::audio
