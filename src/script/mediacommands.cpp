// Audio commands: sounds, loops, music, volumes, the fade speed, audio
// effects and sound extraction (videos and picture sequences:
// videocommands.cpp). The channels live in the pools of the state; the
// sound subsystem (sound/sound.h) loads and restarts a pool's slots.
#include <algorithm>
#include <functional>
#include <utility>

#include "script/script_local.h"
#include "core/convert.h"
#include "core/files.h"
#include "sound/sound.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "state/names.h"
#include "sys/audio.h"
#include "sys/host.h"

namespace vm {

namespace {

// A statement's argument as text, lower-cased.
std::string lowerarg(const Tstatement& s, int n) { return lowercase(s.text(n)); }

// A volume argument: 100 when empty, else the evaluated number. Read before
// anything changes, so a text that is no number leaves every channel as it
// was.
int volumearg(const Tstatement& s, int n) { return s.rawview(n).empty() ? 100 : s.number(n); }

// The preset an effect argument chooses: empty the current default, "off"
// none (0), else the first preset of that name (any case), or the default
// when no preset has it.
int chooseeffect(const std::string& effect) {
  if (effect.empty()) return g.currentdsp;
  if (effect == "off") return 0;
  const auto& presets = std::as_const(g.dspeffects);
  for (int k = presets.low; k <= presets.high; ++k) {
    if (lowercase(presets[k].name) == effect) return k;
  }
  return g.currentdsp;
}

bool presettyp(int n, int low, int high) {
  return g.dspeffects.inrange(n) && std::as_const(g.dspeffects)[n].typ >= low &&
         std::as_const(g.dspeffects)[n].typ <= high;
}

// Replaces the channel's effect by the chosen preset's (none for 0).
void seteffect(audio::handle channel, audio::handle& fx, int n) {
  audio::Taudiolayer& layer = audio::audiolayer();
  if (fx != 0) layer.channelremovefx(channel, fx);
  fx = 0;
  if (!presettyp(n, 1, 5)) return;
  fx = layer.channelsetfx(channel, static_cast<audio::Tfxkind>(std::as_const(g.dspeffects)[n].typ), 0);
  applydsp(fx, n);
}

float baserate(audio::handle channel) {
  float freq = 0;
  audio::audiolayer().channelgetattribute(channel, audio::Tattrib::freq, freq);
  return freq;
}

// Restarts a loaded pool slot from the start of its sound, with its silent
// tail armed again, the effect and the volume.
void startslot(sound::Tpool pool, int slot, audio::handle channel, audio::handle& fx, int volume,
               const std::string& effect) {
  sound::rewindslot(pool, slot);
  seteffect(channel, fx, chooseeffect(effect));
  audio::audiolayer().channelsetattribute(channel, audio::Tattrib::vol, static_cast<float>(volume / 100.0));
}

void freemusic(int slot) {
  audio::Taudiolayer& layer = audio::audiolayer();
  layer.musicfree(g.musicmodules[slot]);
  layer.streamfree(g.musicstreams[slot]);
  g.musicmodules[slot] = 0;
  g.musicstreams[slot] = 0;
}

enum class Tmusickind { none, stream, module };

Tmusickind musickind(const std::string& ext) {
  for (const char* e : {"wav", "mp3", "mp2", "mp1", "ogg"}) {
    if (ext == e) return Tmusickind::stream;
  }
  // "s3m" beside "sm3": real Scream Tracker files end in the former.
  for (const char* e : {"it", "xm", "sm3", "s3m", "mo3", "mod", "umx"}) {
    if (ext == e) return Tmusickind::module;
  }
  return Tmusickind::none;
}

// The extension of a music table entry, without a leading "."; nullopt when
// the table has no entry of that name.
std::optional<std::string> musicextension(const std::string& name) {
  const int count = std::clamp(g.musiccount, 0, decltype(g.musicpool.name)::high);
  const int k = findfirst(std::as_const(g.musicpool).name, std::identity{}, name, 1, count);
  if (k == -1) return std::nullopt;
  std::string ext = std::as_const(g.musicpool).endung[k];
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return ext;
}

// Starts music into the slot: volume 0 (the step fades it in), frequency
// following the speed, looped unless noloop; modules from the start order.
void startmusic(int slot, const std::string& name, const std::string& a2, bool noloop) {
  const std::optional<std::string> ext = musicextension(name);
  if (!ext) return;
  const std::filesystem::path path = datafile(g.tempfolder / "music", name + "." + *ext);
  if (path.empty()) return;
  audio::Taudiolayer& layer = audio::audiolayer();
  switch (musickind(lowercase(*ext))) {
    case Tmusickind::stream: {
      const audio::handle h = layer.streamcreatefile(path, audio::unicodename);
      g.musicstreams[slot] = h;
      g.musicstreamfreq[slot] = baserate(h);
      sound::followspeed(h, g.musicstreamfreq[slot]);
      layer.channelsetattribute(h, audio::Tattrib::vol, 0);
      if (!noloop) layer.channelflags(h, audio::sampleloop, audio::sampleloop);
      layer.channelplay(h, true);
      break;
    }
    case Tmusickind::module: {
      const std::uint32_t flags = audio::unicodename | (noloop ? 0 : audio::sampleloop);
      const audio::handle h = layer.musicload(path, flags);
      g.musicmodules[slot] = h;
      g.musicmodulefreq[slot] = baserate(h);
      sound::followspeed(h, g.musicmodulefreq[slot]);
      layer.channelsetattribute(h, audio::Tattrib::vol, 0);
      layer.channelflags(h, flags, flags);
      // "true" (or any other word) in the place of the order starts at the
      // beginning.
      int order = 0;
      if (!a2.empty() && a2 != "noloop" && !tryint(a2, order)) order = 0;
      layer.channelsetposition(h, static_cast<std::uint64_t>(std::max(order, 0)), audio::Tposmode::musicorder);
      layer.channelplay(h, true);
      break;
    }
    case Tmusickind::none:
      break;
  }
}

}  // namespace

// ---- sounds and loops ----------------------------------------------------------------------------

bool cmdplaysound(Tstatement& s) {
  if (skipping()) return true;
  const std::string sound = s.name(1);
  const int volume = volumearg(s, 2);
  const std::string effect = lowerarg(s, 3);
  int slot = findfirst(std::as_const(g.soundnames), std::identity{}, sound, 1, 40);
  if (slot == -1) {
    slot = std::clamp<int>(g.nextsoundslot, 1, 40);
    // An unknown sound plays nothing: the slot keeps what it had.
    if (!sound::loadsound(sound, -1)) return true;
    g.soundnames[slot] = sound;
  }
  if (g.soundchannels[slot] == 0) return true;  // its file does not decode
  startslot(sound::Tpool::effect, slot, g.soundchannels[slot], g.soundfx[slot], volume, effect);
  audio::audiolayer().channelplay(g.soundchannels[slot], true);
  return true;
}

bool cmdstopsound(Tstatement& s) {
  if (skipping()) return true;
  const std::string sound = s.name(1);
  for (int k = 1; k <= 40; ++k) {
    if (std::as_const(g.soundnames)[k] == sound) audio::audiolayer().channelstop(g.sounddecoders[k]);
  }
  return true;
}

bool cmdloopsound(Tstatement& s) {
  if (skipping()) return true;
  const std::string sound = s.name(1);
  if (findfirst(std::as_const(g.loopnames), std::identity{}, sound) != -1) return true;
  const int volume = volumearg(s, 2);
  const std::string effect = lowerarg(s, 3);
  sound::loadsound(sound, std::clamp<int>(g.nextloopslot, 0, 10) + 20);
  const int slot = findfirst(std::as_const(g.loopnames), std::identity{}, sound);
  if (slot == -1 || g.loopchannels[slot] == 0) return true;
  startslot(sound::Tpool::loop, slot, g.loopchannels[slot], g.loopfx[slot], volume, effect);
  audio::Taudiolayer& layer = audio::audiolayer();
  layer.channelflags(g.loopdecoders[slot], audio::sampleloop, audio::sampleloop);
  layer.channelplay(g.loopchannels[slot], true);
  return true;
}

bool cmdloopstop(Tstatement& s) {
  const std::string sound = s.name(1);
  for (int k = 1; k <= 10; ++k) {
    if (std::as_const(g.loopnames)[k] != sound) continue;
    audio::audiolayer().channelstop(g.loopdecoders[k]);
    g.loopnames[k].clear();
  }
  return true;
}

// ---- music -------------------------------------------------------------------------------------------

bool cmdplaymusic(Tstatement& s) {
  if (skipping()) {
    g.cutmode.lastmusic = s.lower();
    return true;
  }
  const std::string name = s.name(1);
  const std::string a2 = lowerarg(s, 2);
  const std::string a3 = lowerarg(s, 3);
  if (name == g.musicname && (a2.empty() || a2 == "true")) return true;
  const int slot = g.crossfadetarget == -1000 ? 1 : 2;
  freemusic(slot);
  g.crossfadetarget = slot == 1 ? 1000 : -1000;
  startmusic(slot, name, a2, a2 == "noloop" || a3 == "noloop");
  g.musicname = name;
  return true;
}

bool cmdstopmusic(Tstatement&) {
  g.cutmode.lastmusic.clear();
  g.musicname.clear();
  if (skipping()) {
    freemusic(1);
    freemusic(2);
  } else if (g.crossfadetarget == -1000) {
    freemusic(1);
    g.crossfadetarget = 1000;
  } else if (g.crossfadetarget == 1000) {
    freemusic(2);
    g.crossfadetarget = -1000;
  }
  return true;
}

// ---- volumes, fade speed, effects ---------------------------------------------------------------

bool cmdmusicvolume(Tstatement& s) {
  const int v = s.number(1);
  if (v >= 0 && v <= 100) g.musicvolset = v * 10;
  return true;
}

bool cmdspeechvolume(Tstatement& s) {
  const int v = s.number(1);
  if (v >= 0 && v <= 100) g.speechvol = v;
  return true;
}

bool cmdfadespeed(Tstatement& s) {
  const std::string text = lowerarg(s, 1);
  if (text.size() >= 2 && text.ends_with("ms")) {
    const int ms = strictint(text.substr(0, text.size() - 2));
    // At least 1 a step: a step rounded to 0 would never finish a crossfade.
    g.musicfadestep = ms < 1 ? 2000 : std::max(1, roundint(2000.0 / (ms / 20.0)));
    return true;
  }
  static constexpr int steps[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 15, 20, 25, 40, 100, 200};
  const int k = strictint(text);
  // A number off the table keeps the step as it was.
  if (k >= 1 && k <= 15) g.musicfadestep = steps[k - 1];
  return true;
}

bool cmdsetdsp(Tstatement& s) {
  const std::string name = s.name(1);
  if (name == "off") {
    g.currentdsp = 0;
    return true;
  }
  const auto& presets = std::as_const(g.dspeffects);
  for (int k = presets.low; k <= presets.high; ++k) {
    if (lowercase(presets[k].name) != name) continue;
    g.currentdsp = k;
    break;
  }
  // Walk sounds take reverb, echo and chorus only.
  audio::Taudiolayer& layer = audio::audiolayer();
  for (int j = 1; j <= 127; ++j) {
    Rroomchar& c = g.roomchars[j];
    if (!c.walksound_on) continue;
    if (c.walksound_dsp != 0) layer.channelremovefx(c.walksound, c.walksound_dsp);
    c.walksound_dsp = 0;
    if (g.currentdsp == 0 || !presettyp(g.currentdsp, 1, 3)) continue;
    c.walksound_dsp = layer.channelsetfx(c.walksound, static_cast<audio::Tfxkind>(presets[g.currentdsp].typ), 0);
    applydsp(c.walksound_dsp, g.currentdsp);
  }
  return true;
}

bool cmdextractsound(Tstatement& s) {
  Tzipcomponent& zip = soundarchive();
  const int count = std::clamp(g.soundcount, 0, decltype(g.soundpool.name)::high);
  for (int n = 1;; ++n) {
    const std::string sound = lowerarg(s, n);
    if (sound.empty()) break;
    const int k = findfirst(std::as_const(g.soundpool).name, std::identity{}, sound, 1, count);
    const std::string file = k == -1 ? sound : sound + "." + lowercase(std::as_const(g.soundpool).endung[k]);
    // A name that is no plain file name counts as missing.
    if (plainname(file)) zip.FSpecArgs.Add(file);
  }
  if (zip.FSpecArgs.Count() > 0) zip.Extract();
  zip.FSpecArgs.Clear();
  return true;
}

}  // namespace vm
