// Fixtures and measurements for the audio layer's tests and benchmark:
// generated tones written as WAV by hand or through libsndfile, a tiny
// tracker module, and the analysis of rendered stereo float frames.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "sys/audio.h"

namespace vm::audio::fixture {

// The output rate the tests' layers mix at.
inline constexpr int rate = 44100;

// Interleaved samples of a sine: chans equal channels.
inline std::vector<float> sine(double freq, double seconds, int rate, double amp = 0.5, int chans = 1) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(frames * chans);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate));
    for (int c = 0; c < chans; ++c) out[i * chans + c] = v;
  }
  return out;
}

inline void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A canonical RIFF WAV: 16-bit PCM, or 32-bit float with isfloat.
inline void writewav(const std::filesystem::path& path, const std::vector<float>& samples, int rate, int chans,
                     bool isfloat = false) {
  const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size()) * (isfloat ? 4 : 2);
  std::string s = "RIFF";
  put32(s, 36 + bytes);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, isfloat ? 3 : 1);
  put16(s, static_cast<std::uint32_t>(chans));
  put32(s, static_cast<std::uint32_t>(rate));
  put32(s, static_cast<std::uint32_t>(rate * chans * (isfloat ? 4 : 2)));
  put16(s, static_cast<std::uint32_t>(chans * (isfloat ? 4 : 2)));
  put16(s, isfloat ? 32 : 16);
  s += "data";
  put32(s, bytes);
  for (float v : samples) {
    if (isfloat) {
      std::uint32_t bits;
      static_assert(sizeof bits == sizeof v);
      std::memcpy(&bits, &v, 4);
      put32(s, bits);
    } else {
      const long q = std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
      put16(s, static_cast<std::uint32_t>(q) & 0xFFFF);
    }
  }
  std::ofstream(path, std::ios::binary).write(s.data(), static_cast<std::streamsize>(s.size()));
}

// Any format libsndfile writes (OGG Vorbis, FLAC, AIFF, ...).
inline bool writesnd(const std::filesystem::path& path, const std::vector<float>& samples, int rate, int chans,
                     int format) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = chans;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  // In pieces: libsndfile's Vorbis writer crashes on one write of a minute.
  const std::size_t frames = samples.size() / chans;
  for (std::size_t at = 0; at < frames; at += 4096) {
    sf_writef_float(f, samples.data() + at * chans, static_cast<sf_count_t>(std::min<std::size_t>(4096, frames - at)));
  }
  sf_close(f);
  return true;
}

// A 4-channel "M.K." module: one looped 8-bit sine sample of 32-sample
// period and two orders, order 0 playing C-2 and order 1 C-3 (an octave up)
// at speed 1 (one tick a row), so each order lasts 64 x 0.02 = 1.28 s.
inline std::string tinymod() {
  std::string s = "tiny mod";
  s.resize(20, '\0');
  auto be16 = [&](std::uint32_t v) {
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
  };
  std::string name = "sine";
  name.resize(22, '\0');
  s += name;
  be16(128);  // length in words
  s += '\0';  // finetune
  s += static_cast<char>(64);
  be16(0);    // loop start
  be16(128);  // loop length
  for (int k = 0; k < 30; ++k) {
    s += std::string(22, '\0');
    be16(0);
    s += '\0';
    s += '\0';
    be16(0);
    be16(1);
  }
  s += static_cast<char>(2);    // song length
  s += static_cast<char>(127);  // restart
  std::string orders(128, '\0');
  orders[1] = 1;
  s += orders;
  s += "M.K.";
  for (int pattern = 0; pattern < 2; ++pattern) {
    const std::uint32_t period = pattern == 0 ? 428 : 214;
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < 4; ++ch) {
        if (ch == 0 && row == 0) {
          s += static_cast<char>(period >> 8);  // sample 1: high nibble 0
          s += static_cast<char>(period & 0xFF);
          s += static_cast<char>((1 << 4) | 0xF);  // sample 1, effect F: speed
          s += static_cast<char>(1);
        } else {
          s += std::string(4, '\0');
        }
      }
    }
  }
  for (int i = 0; i < 256; ++i) {
    s += static_cast<char>(static_cast<std::int8_t>(std::lround(100 * std::sin(2 * std::numbers::pi * i / 32))));
  }
  return s;
}

inline void writebytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---- measurements over interleaved stereo frames --------------------------------------------

inline double rms(const std::vector<float>& st, std::size_t from, std::size_t frames, int side = 0) {
  double sum = 0;
  for (std::size_t i = from; i < from + frames && 2 * i + 1 < st.size(); ++i)
    sum += st[2 * i + side] * st[2 * i + side];
  return frames ? std::sqrt(sum / static_cast<double>(frames)) : 0;
}

inline double peak(const std::vector<float>& st, std::size_t from, std::size_t frames) {
  double p = 0;
  for (std::size_t i = 2 * from; i < 2 * (from + frames) && i < st.size(); ++i)
    p = std::max(p, std::abs(double{st[i]}));
  return p;
}

// Largest over smallest RMS of 10 ms windows (at 44100 Hz): how much a
// steady tone is modulated.
inline double modulation(const std::vector<float>& st, std::size_t from, std::size_t frames) {
  double lo = 1e9, hi = 0;
  for (std::size_t at = from; at + 441 <= from + frames; at += 441) {
    const double r = rms(st, at, 441);
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  return hi / std::max(lo, 1e-9);
}

// The frequency of a steady tone from its rising zero crossings.
inline double frequency(const std::vector<float>& st, std::size_t from, std::size_t frames, int rate, int side = 0) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = from + 1; i < from + frames && 2 * i + 1 < st.size(); ++i) {
    const float a = st[2 * (i - 1) + side], b = st[2 * i + side];
    if (a < 0 && b >= 0) {
      const double t = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

// The amplitude of one frequency (Goertzel), as the amplitude of a sine.
inline double tone(const std::vector<float>& st, std::size_t from, std::size_t frames, double freq, int rate,
                   int side = 0) {
  const double w = 2 * std::numbers::pi * freq / rate;
  double s1 = 0, s2 = 0;
  for (std::size_t i = from; i < from + frames; ++i) {
    const double s0 = st[2 * i + side] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(frames);
}

// The first frame whose sample exceeds the threshold on either side, or -1.
inline long onset(const std::vector<float>& st, float threshold = 0.01f, std::size_t from = 0) {
  for (std::size_t i = 2 * from; i < st.size(); ++i) {
    if (std::abs(st[i]) > threshold) return static_cast<long>(i / 2);
  }
  return -1;
}

// The engine's pattern of a played sound: a decoder read by a stream
// procedure that pads the decoded sound with `padding` bytes of silence and
// then ends the stream.
struct Rpaddedsound {
  Taudiolayer* layer = nullptr;
  handle decoder = 0;
  std::atomic<std::int64_t> padding{0};
  static std::uint32_t proc(handle, void* buffer, std::uint32_t length, void* user) {
    auto& s = *static_cast<Rpaddedsound*>(user);
    std::int32_t n = s.layer->channelgetdata(s.decoder, buffer, length);
    if (s.layer->channelisactive(s.decoder) != activestopped) return static_cast<std::uint32_t>(n);
    if (n == -1) n = 0;
    const std::int64_t p = std::min<std::int64_t>(length - n, s.padding.load());
    std::memset(static_cast<char*>(buffer) + n, 0, static_cast<std::size_t>(p));
    s.padding -= p;
    if (s.padding.load() <= 0) return streamprocend;
    return static_cast<std::uint32_t>(n + p);
  }
};

// Waits (polling) until the condition holds or the time is up; the time is
// generous, for the mixer thread of a loaded machine or a sanitizer build.
template <typename F>
bool waitfor(F&& condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vm::audio::fixture
