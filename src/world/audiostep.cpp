// Audio in the step: slow motion, the timer speed and the channels' pitch,
// speech activity and music ducking, music volume and crossfade.
#include <algorithm>

#include "core/convert.h"
#include "sound/sound.h"
#include "state/globals.h"
#include "sys/audio.h"
#include "sys/host.h"
#include "world/world_local.h"

namespace vm {

namespace {

// The speed a skipped cutscene runs at: up to 8 steps a frame.
constexpr float skipspeed = 10000.0f;

bool skiprunning() { return g.cutmode.incutscene && g.cutmode.jumpover; }

void setpitch(audio::handle h, Single base, double speed) {
  if (h != 0) sound::setpitch(h, base, speed);
}

void slowmotion() {
  Reffects& e = g.effects;
  if (e.slowmotion && e.slowtarget < e.slownow) {
    e.slownow = e.slowfade ? e.slownow - 1 : e.slowtarget;
  }
  if (e.slownow < 255 && !e.slowmotion) {
    e.slownow = e.slowfade ? e.slownow + 1 : 255;
  }
}

// A music pair's volume with the ducking floor: ducking never takes a pair
// below 25 percent unless the pair itself is that quiet.
int duckedfloor(int p) {
  const int v = roundint(p * g.musicducking);
  if (v > 24) return v;
  return p > 24 ? 25 : p;
}

void setpairvolume(int pair, int percent) {
  audio::Taudiolayer& layer = audio::audiolayer();
  const float v = static_cast<float>(percent / 100.0);
  if (g.musicstreams[pair] != 0) layer.channelsetattribute(g.musicstreams[pair], audio::Tattrib::vol, v);
  if (g.musicmodules[pair] != 0) layer.channelsetattribute(g.musicmodules[pair], audio::Tattrib::vol, v);
}

void stoppair(int pair) {
  audio::Taudiolayer& layer = audio::audiolayer();
  if (g.musicstreams[pair] != 0) layer.channelstop(g.musicstreams[pair]);
  if (g.musicmodules[pair] != 0) layer.channelstop(g.musicmodules[pair]);
}

void pairlevels() {
  g.musicpairvol1 = roundint(roundint((g.crossfadepos + 1000) / 20.0) * g.musicvolnow / 1000.0);
  g.musicpairvol2 = roundint(-roundint((g.crossfadepos - 1000) / 20.0) * g.musicvolnow / 1000.0);
}

}  // namespace

void speedandpitch() {
  slowmotion();
  Thostservices& h = host();
  if (g.effects.slowmotion || roundint(50.0 * g.gamespeed) != h.timerspeed()) {
    h.settimerspeed(static_cast<float>(g.effects.slownow * 50.0 / 255.0 * g.gamespeed));
  }
  if (skiprunning()) h.settimerspeed(skipspeed);

  const float speed = h.timerspeed();
  if (g.effects.lastspeed == speed || skiprunning()) return;
  sound::pitchpools(speed);
  for (int j = 1; j <= decltype(g.roomchars)::high; ++j) {
    const Rroomchar& c = std::as_const(g.roomchars)[j];
    if (!c.instance.empty()) setpitch(c.walksound, c.walksound_freq, speed);
  }
  for (int k = 1; k <= 2; ++k) {
    setpitch(g.musicstreams[k], g.musicstreamfreq[k], speed);
    setpitch(g.musicmodules[k], g.musicmodulefreq[k], speed);
  }
  g.effects.lastspeed = speed;
}

void speechducking() {
  bool speaking = g.offspeechtime > 0;
  for (int j = 1; j <= 127 && !speaking; ++j) {
    speaking = std::as_const(g.roomchars)[j].speaktime > 0;
  }
  if (!speaking) g.speechactive = false;
  if (!g.duckmusic) return;
  if (g.speechactive && g.musicducking > 0.28) {
    g.musicducking -= 0.07;
    if (g.musicducking < 0.3) g.musicducking = 0.28;
  } else if (!g.speechactive && g.musicducking < 1.0) {
    g.musicducking = std::min(g.musicducking + 0.004, 1.0);
  }
}

void musicvolume() {
  const int before = g.musicvolnow;
  if (g.musicvolnow < g.musicvolset) {
    g.musicvolnow = std::min(g.musicvolnow + g.musicfadestep, g.musicvolset);
  } else if (g.musicvolnow > g.musicvolset) {
    g.musicvolnow = std::max(g.musicvolnow - g.musicfadestep, g.musicvolset);
  }
  // A settled crossfade runs once more to apply the new volume.
  if (g.musicvolnow != before) {
    if (g.crossfadepos == 1000) g.crossfadepos = 999;
    if (g.crossfadepos == -1000) g.crossfadepos = -999;
  }

  if (g.crossfadepos < g.crossfadetarget) {
    g.crossfadepos += g.musicfadestep;
    // Reaching the target ends the crossfade: the silent pair stops.
    if (g.crossfadepos >= g.crossfadetarget) {
      g.crossfadepos = g.crossfadetarget;
      stoppair(2);
    }
    pairlevels();
    g.musicvol1 = roundint(g.musicpairvol1 * g.musicducking);
    setpairvolume(1, g.musicvol1);
    g.musicvol2 = duckedfloor(g.musicpairvol2);
    setpairvolume(2, g.musicvol2);
  } else if (g.crossfadepos > g.crossfadetarget) {
    g.crossfadepos -= g.musicfadestep;
    if (g.crossfadepos <= g.crossfadetarget) {
      g.crossfadepos = g.crossfadetarget;
      stoppair(1);
    }
    pairlevels();
    g.musicvol1 = duckedfloor(g.musicpairvol1);
    setpairvolume(1, g.musicvol1);
    g.musicvol2 = roundint(g.musicpairvol2 * g.musicducking);
    setpairvolume(2, g.musicvol2);
  }

  // Ducking changes reach the music in the same step.
  if (roundint(g.musicpairvol1 * g.musicducking) != g.musicvol1) {
    g.musicvol1 = duckedfloor(g.musicpairvol1);
    setpairvolume(1, g.musicvol1);
  }
  if (roundint(g.musicpairvol2 * g.musicducking) != g.musicvol2) {
    g.musicvol2 = duckedfloor(g.musicpairvol2);
    setpairvolume(2, g.musicvol2);
  }
}

}  // namespace vm
