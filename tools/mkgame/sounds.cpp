// The sounds the builder makes itself, as 16-bit mono PCM WAV files: plain
// sine tones, and runs of notes of one wave form for tunes and noises.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "mkgame/mkgame_local.h"

namespace vm::mkgame {

namespace {
void put16le(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32le(std::string& out, std::uint32_t v) {
  put16le(out, v & 0xFFFF);
  put16le(out, v >> 16);
}

std::string wavheader(std::uint32_t samples, int rate) {
  std::string out = "RIFF";
  put32le(out, 36 + 2 * samples);
  out += "WAVEfmt ";
  put32le(out, 16);
  put16le(out, 1);  // PCM
  put16le(out, 1);  // mono
  put32le(out, static_cast<std::uint32_t>(rate));
  put32le(out, static_cast<std::uint32_t>(rate) * 2);
  put16le(out, 2);
  put16le(out, 16);
  out += "data";
  put32le(out, 2 * samples);
  return out;
}

void putsample(std::string& out, double v) {
  const double clamped = std::clamp(v, -1.0, 1.0);
  put16le(out, static_cast<unsigned>(static_cast<std::int16_t>(std::lrint(clamped * 32767))) & 0xFFFF);
}

std::uint32_t samplesof(int rate, int ms) {
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(rate) * ms / 1000);
}

// One note's wave form, phase counted in periods; noise holds a value from a
// fixed generator for half a period, so its hz colours it and every build of
// a sound is the same.
class Tvoice {
 public:
  explicit Tvoice(Rsounddesc::Twave wave) : wave_(wave) {}
  double at(double phase) {
    const double p = phase - std::floor(phase);
    switch (wave_) {
      case Rsounddesc::sine:
        return std::sin(2 * std::numbers::pi * p);
      case Rsounddesc::triangle:
        return 2 / std::numbers::pi * std::asin(std::sin(2 * std::numbers::pi * p));
      case Rsounddesc::square:
        return p < 0.5 ? 1.0 : -1.0;
      case Rsounddesc::noise: {
        const auto half = static_cast<std::int64_t>(std::floor(phase * 2));
        if (half != held_) {
          held_ = half;
          seed_ = seed_ * 1664525u + 1013904223u;
          value_ = static_cast<double>(seed_ >> 8) / static_cast<double>(1u << 23) - 1.0;
        }
        return value_;
      }
    }
    return 0;
  }

 private:
  Rsounddesc::Twave wave_;
  std::int64_t held_ = -1;
  std::uint32_t seed_ = 0x2545F491u;
  double value_ = 0;
};

// A note of n samples rises from 0 to its peak over 5 ms, falls back to 0
// over its last 10 ms (so neither end clicks) and decays between: a tone
// toward 60 % of its peak, noise toward silence (a short burst with a fast
// decay is a step).
double envelope(std::uint32_t i, std::uint32_t n, int rate, Rsounddesc::Twave wave) {
  const double attack = std::max(1.0, std::min(rate * 0.005, n / 4.0));
  const double release = std::max(1.0, std::min(rate * 0.010, n / 4.0));
  const double sustain = wave == Rsounddesc::noise ? 0.0 : 0.6;
  const double tau = std::max(1.0, n / 4.0);
  const double t = i, last = static_cast<double>(n) - 1 - t;
  const double decay = t <= attack ? 1.0 : sustain + (1 - sustain) * std::exp(-(t - attack) / tau);
  return std::min(1.0, t / attack) * std::min(1.0, last / release) * decay;
}

void checkrate(int rate) {
  if (rate < 1000 || rate > 192000) fail("a sound needs a rate of 1000..192000 Hz");
}

}  // namespace

// 16-bit mono; the length is rate x ms / 1000 samples, with 5 ms ramps at
// both ends so that the tone starts and stops without a click.
std::string wavbytes(int ms, int hz, int rate) {
  if (ms < 0 || hz < 0 || ms > 600000) fail("a tone needs 0..600000 ms at 0 Hz or more");
  checkrate(rate);
  const std::uint32_t samples = samplesof(rate, ms);
  const std::uint32_t ramp = static_cast<std::uint32_t>(rate / 200);
  std::string out = wavheader(samples, rate);
  for (std::uint32_t i = 0; i < samples; ++i) {
    double gain = 0.3;
    if (i < ramp) gain *= static_cast<double>(i) / ramp;
    if (samples - i < ramp) gain *= static_cast<double>(samples - i) / ramp;
    putsample(out, gain * std::sin(2 * std::numbers::pi * hz * i / rate));
  }
  return out;
}

std::string soundbytes(const Rsounddesc& sound) {
  if (sound.bytes) return *sound.bytes;
  if (sound.notes.empty() && sound.wave == Rsounddesc::sine && !sound.volume) {
    return wavbytes(sound.ms, sound.hz, sound.rate);
  }
  checkrate(sound.rate);
  const auto notes = sound.notes.empty() ? std::vector<std::pair<int, int>>{{sound.hz, sound.ms}} : sound.notes;
  std::uint32_t total = 0;
  std::int64_t totalms = 0;
  for (const auto& [hz, ms] : notes) {
    if (hz < 0 || ms < 0) fail("a note needs 0 Hz or more and 0 ms or more");
    totalms += ms;
    total += samplesof(sound.rate, ms);
  }
  if (totalms > 600000) fail("a sound's notes last more than 600000 ms");
  const double volume = sound.volume.value_or(0.5);
  std::string out = wavheader(total, sound.rate);
  out.reserve(out.size() + 2 * static_cast<std::size_t>(total));
  for (const auto& [hz, ms] : notes) {
    const std::uint32_t n = samplesof(sound.rate, ms);
    Tvoice voice(sound.wave);
    for (std::uint32_t i = 0; i < n; ++i) {
      const double v = hz == 0 ? 0.0 : voice.at(static_cast<double>(hz) * i / sound.rate);
      putsample(out, volume * envelope(i, n, sound.rate, sound.wave) * v);
    }
  }
  return out;
}

}  // namespace vm::mkgame
