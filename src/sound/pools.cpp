// The sound pools: loading a sound into the next slot of its pool, and the
// stream procedure that plays a slot's sound out with a silent tail.
#include "sound/sound.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

#include "core/convert.h"
#include "core/files.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "state/names.h"
#include "state/settings.h"
#include "sys/host.h"

namespace vm::sound {

namespace {

// One slot of a pool: its handles and counters in the state.
struct Rpoolslot {
  audio::handle* channel = nullptr;
  audio::handle* decoder = nullptr;
  audio::handle* fx = nullptr;
  Int64* padding = nullptr;
  Single* freq = nullptr;
};

Rpoolslot effectslot(int s) {
  return {&g.soundchannels[s], &g.sounddecoders[s], &g.soundfx[s], &g.soundpadding[s], &g.soundfreqs[s]};
}
Rpoolslot speechslotof(int s) {
  return {&g.speechchannels[s], &g.speechdecoders[s], &g.speechfx[s], &g.speechpadding[s], &g.speechfreqs[s]};
}
Rpoolslot loopslot(int s) {
  return {&g.loopchannels[s], &g.loopdecoders[s], &g.loopfx[s], &g.looppadding[s], &g.loopfreqs[s]};
}

Rpoolslot slotof(Tpool pool, int s) {
  switch (pool) {
    case Tpool::effect:
      return effectslot(s);
    case Tpool::speech:
      return speechslotof(s);
    case Tpool::loop:
      return loopslot(s);
  }
  return {};
}

// The byte length of 8 seconds of silence on a playback stream (0 for none).
std::int64_t silencebytes(audio::handle stream) {
  return std::max<std::int64_t>(audio::audiolayer().channelseconds2bytes(stream, 8.0), 0);
}

audio::handle loadhandle(audio::handle& h) { return std::atomic_ref<audio::handle>(h).load(); }
void storehandle(audio::handle& h, audio::handle v) { std::atomic_ref<audio::handle>(h).store(v); }

// The file of the sound in the temp game folder, taken out of the sound
// archive when missing there; empty when the sound has no entry in the
// table, names no plain file, or cannot be found.
std::filesystem::path soundfile(const std::string& sound) {
  const int count = std::clamp(g.soundcount, 0, decltype(g.soundpool.name)::high);
  const int k = findfirst(std::as_const(g.soundpool).name, std::identity{}, lowercase(sound), 1, count);
  if (k == -1) return {};
  const std::string file = sound + "." + lowercase(std::as_const(g.soundpool).endung[k]);
  if (!plainname(file) || file.find_first_of("*?:") != std::string::npos) {
    consolenotice("Sound \"" + sound + "\" is no plain file name.");
    return {};
  }
  const std::filesystem::path path = datafile(g.tempfolder, file);
  if (!fileexists(path)) {
    Tzipcomponent& zip = soundarchive();
    zip.FSpecArgs.Add(file);
    g.extractedsounds.Add(sound);
    zip.Extract();
    if (!fileexists(path)) return {};
  }
  return path;
}

// The slot the next load of the pool takes; 0 for no pool.
int nextslot(int speaknum) {
  if (speaknum == -1) return std::clamp<int>(g.nextsoundslot, 1, 40);
  if (speaknum >= 0 && speaknum <= 20) {
    g.speechslot = g.speechslot >= 20 ? 1 : std::max<int>(g.speechslot + 1, 1);
    return g.speechslot;
  }
  if (speaknum > 20) {
    g.nextloopslot = g.nextloopslot >= 10 ? 1 : std::max<int>(g.nextloopslot + 1, 1);
    return g.nextloopslot;
  }
  return 0;
}

// The slot of a playback stream: effects first, then speech, then loops.
Rpoolslot slotofstream(audio::handle stream) {
  if (stream == 0) return {};
  for (int s = 1; s <= 40; ++s) {
    if (loadhandle(g.soundchannels[s]) == stream) return effectslot(s);
  }
  for (int s = 1; s <= 20; ++s) {
    if (loadhandle(g.speechchannels[s]) == stream) return speechslotof(s);
  }
  for (int s = 1; s <= 10; ++s) {
    if (loadhandle(g.loopchannels[s]) == stream) return loopslot(s);
  }
  return {};
}

}  // namespace

bool loadsound(const std::string& sound, int speaknum) {
  if (speaknum < -1) return false;
  const std::filesystem::path path = soundfile(sound);
  if (path.empty()) return false;
  const int s = nextslot(speaknum);
  Rpoolslot slot = speaknum == -1 ? effectslot(s) : speaknum <= 20 ? speechslotof(s) : loopslot(s);
  if (speaknum > 20) g.loopnames[s] = sound;

  audio::Taudiolayer& layer = audio::audiolayer();
  // Freed before the handles change, so the procedure never meets a
  // half-replaced slot.
  layer.streamfree(loadhandle(*slot.channel));
  layer.streamfree(loadhandle(*slot.decoder));
  storehandle(*slot.channel, 0);
  *slot.fx = 0;
  const audio::handle decoder = layer.streamcreatefile(path, audio::streamdecode | audio::unicodename);
  storehandle(*slot.decoder, decoder);
  // A file that does not decode leaves the slot empty: a stream built from
  // the previous sound's format would play its silence at a wrong rate.
  g.channelinfo = {};
  if (decoder == 0 || !layer.channelgetinfo(decoder, g.channelinfo)) {
    layer.streamfree(decoder);
    storehandle(*slot.decoder, 0);
    *slot.freq = 0;
    std::atomic_ref<Int64>(*slot.padding).store(0);
    if (speaknum == -1) g.nextsoundslot = g.nextsoundslot >= 40 ? 1 : g.nextsoundslot + 1;
    return true;
  }
  const audio::handle stream = layer.streamcreate(g.channelinfo.freq, g.channelinfo.chans,
                                                  g.channelinfo.flags & ~audio::streamdecode, soundstreamproc, nullptr);
  std::atomic_ref<Int64>(*slot.padding).store(silencebytes(stream));
  storehandle(*slot.channel, stream);

  float base = 0;
  layer.channelgetattribute(stream, audio::Tattrib::freq, base);
  *slot.freq = base;
  followspeed(stream, base);

  if (speaknum == -1) g.nextsoundslot = g.nextsoundslot >= 40 ? 1 : g.nextsoundslot + 1;
  return true;
}

std::uint32_t soundstreamproc(audio::handle stream, void* buffer, std::uint32_t length, void*) {
  const Rpoolslot slot = slotofstream(stream);
  if (!slot.channel) return audio::streamprocend;
  audio::Taudiolayer& layer = audio::audiolayer();
  const audio::handle decoder = loadhandle(*slot.decoder);
  // An error counts as no data.
  const auto got = std::clamp<std::int64_t>(layer.channelgetdata(decoder, buffer, length), 0, length);
  auto n = static_cast<std::uint32_t>(got);
  if (layer.channelisactive(decoder) != audio::activestopped) return n;
  std::atomic_ref<Int64> padding(*slot.padding);
  const Int64 p = std::clamp<Int64>(padding.load(), 0, length - n);
  std::memset(static_cast<char*>(buffer) + n, 0, static_cast<std::size_t>(p));
  n += static_cast<std::uint32_t>(p);
  // The call that uses up the silence plays nothing more: the stream ends.
  if (padding.fetch_sub(p) - p <= 0) return audio::streamprocend;
  return n;
}

void rewindslot(Tpool pool, int s) {
  const Rpoolslot slot = slotof(pool, s);
  audio::audiolayer().channelsetposition(*slot.decoder, 0, audio::Tposmode::bytes);
  std::atomic_ref<Int64>(*slot.padding).store(silencebytes(*slot.channel));
}

void stopspeechandeffects() {
  audio::Taudiolayer& layer = audio::audiolayer();
  for (int k = 1; k <= 20; ++k) {
    if (g.speechchannels[k] != 0) layer.channelstop(g.speechchannels[k]);
  }
  for (int k = 1; k <= 40; ++k) {
    if (g.soundchannels[k] != 0) layer.channelstop(g.soundchannels[k]);
  }
}

void setpitch(audio::handle channel, float base, double speed) {
  const double v = std::min(speed, 125.0);
  audio::audiolayer().channelsetattribute(channel, audio::Tattrib::freq, static_cast<float>(roundint(base / 50.0 * v)));
}

void followspeed(audio::handle channel, float base) { setpitch(channel, base, host().timerspeed()); }

void pitchpools(double speed) {
  // To 41, as far as the effect table goes (slots 1..40 are used).
  for (int k = 1; k <= 41; ++k) {
    if (g.soundchannels[k] != 0) setpitch(g.soundchannels[k], g.soundfreqs[k], speed);
  }
  for (int k = 1; k <= 20; ++k) {
    if (g.speechchannels[k] != 0) setpitch(g.speechchannels[k], g.speechfreqs[k], speed);
  }
  for (int k = 1; k <= 10; ++k) {
    if (g.loopchannels[k] != 0) setpitch(g.loopchannels[k], g.loopfreqs[k], speed);
  }
}

}  // namespace vm::sound
