// The sounds the builder makes itself: short sine tones as PCM WAV files.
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
}  // namespace

// 16-bit mono; the length is rate x ms / 1000 samples, with 5 ms ramps at
// both ends so that the tone starts and stops without a click.
std::string wavbytes(int ms, int hz, int rate) {
  if (ms < 0 || hz < 0 || rate < 1000 || rate > 192000 || ms > 600000)
    fail("a tone needs 0..600000 ms at 1000..192000 Hz");
  const auto samples = static_cast<std::uint32_t>(static_cast<std::int64_t>(rate) * ms / 1000);
  const std::uint32_t ramp = static_cast<std::uint32_t>(rate / 200);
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
  for (std::uint32_t i = 0; i < samples; ++i) {
    double gain = 0.3;
    if (i < ramp) gain *= static_cast<double>(i) / ramp;
    if (samples - i < ramp) gain *= static_cast<double>(samples - i) / ramp;
    const double v = gain * std::sin(2 * std::numbers::pi * hz * i / rate);
    put16le(out, static_cast<unsigned>(static_cast<std::int16_t>(std::lrint(v * 32767))) & 0xFFFF);
  }
  return out;
}

}  // namespace vm::mkgame
