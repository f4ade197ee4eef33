// The stream procedure of walk sounds: the decoded footstep sound, then a
// limited stretch of silence, then the end of the stream. Runs on the mixer
// thread; it touches only the character's walk-sound handles and padding,
// through std::atomic_ref, and the audio layer's read-only calls.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "state/globals.h"
#include "world/walking.h"

namespace vm {

namespace {

// The record of a slot, reached without the table's write tracking (its
// bookkeeping belongs to the window thread); the fields used here are
// touched through std::atomic_ref only.
Rroomchar& entry(int slot) { return const_cast<Rroomchar&>(std::as_const(g.roomchars)[slot]); }

bool owns(int slot, audio::handle stream) {
  return std::atomic_ref<audio::handle>(entry(slot).walksound).load() == stream;
}

// The character whose walk sound the stream is; nullptr when none is.
Rroomchar* walker(audio::handle stream, void* user) {
  if (stream == 0) return nullptr;
  const auto slot = reinterpret_cast<std::intptr_t>(user);
  if (slot != 0) {
    if (!decltype(g.roomchars)::inrange(static_cast<int>(slot)) || !owns(static_cast<int>(slot), stream))
      return nullptr;
    return &entry(static_cast<int>(slot));
  }
  const int count = std::min(std::atomic_ref<Integer>(g.roomcharcount).load(), decltype(g.roomchars)::high);
  for (int j = 1; j <= count; ++j) {
    if (owns(j, stream)) return &entry(j);
  }
  return nullptr;
}

}  // namespace

void* walksounduser(int slot) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(slot)); }

std::uint32_t walksoundproc(audio::handle stream, void* buffer, std::uint32_t length, void* user) {
  Rroomchar* rc = walker(stream, user);
  if (!rc) return audio::streamprocend;
  audio::Taudiolayer& layer = audio::audiolayer();
  const audio::handle decoder = std::atomic_ref<audio::handle>(rc->walksound_decode).load();
  // An error (a freed or stopped decoder) counts as no data.
  const std::int64_t got = std::clamp<std::int64_t>(layer.channelgetdata(decoder, buffer, length), 0, length);
  auto c = static_cast<std::uint32_t>(got);
  if (layer.channelisactive(decoder) != audio::activestopped) return c;
  // The decoded sound has ended: its last bytes stay, silence follows, and
  // the stream ends with the buffer that delivers the last of the padding.
  std::atomic_ref<Int64> padding(rc->walksound_padding);
  const Int64 n = std::clamp<Int64>(padding.load(), 0, length - c);
  std::memset(static_cast<char*>(buffer) + c, 0, static_cast<std::size_t>(n));
  c += static_cast<std::uint32_t>(n);
  const Int64 left = padding.fetch_sub(n) - n;
  return left <= 0 ? (c | audio::streamprocend) : c;
}

}  // namespace vm
