// The screen-effect counters in the step: fades, flicker, scratches, dust,
// heat lines, wobble and zoom move at the step rate; the passes draw what
// they hold. Slow motion moves with the audio (audiostep.cpp).
#include <algorithm>

#include "core/clock.h"
#include "core/convert.h"
#include "state/visualeffects.h"
#include "world/world_local.h"

namespace vm {

namespace {

constexpr Cardinal alphastep = Cardinal{2} << 24;
constexpr Cardinal fullalpha = Cardinal{255} << 24;

// An overlay's alpha toward its target while on and back to 0 while off, by
// 2 a step in the alpha byte with fade, else at once. The rise may pass an
// odd target by one, and stops at full alpha.
void overlayalpha(bool on, Cardinal target, Cardinal& now, bool fade) {
  // Capping the old value before adding keeps the unsigned sum from wrapping: an alpha of 254 is
  // cut to 253 and ends at 255, where 254 + 2 would restart near 0.
  if (on && target > now) now = fade ? std::min(now, fullalpha - alphastep) + alphastep : target;
  if (!on && now > 0) now = fade && now > alphastep ? now - alphastep : 0;
}

// Rises over flashin steps, holds at full while the flag stays on, and falls over flashout steps
// once it is cleared. With flashin 4 the alpha goes 64, 128, 191, 255.
void whiteflash(Reffects& e) {
  if (e.whiteflash && e.flashcount < e.flashin) {
    ++e.flashcount;
    e.flashalpha = static_cast<Byte>(std::clamp(roundint(255.0 * e.flashcount / e.flashin), 0, 255));
    if (e.flashcount >= e.flashin) {
      e.flashcount = static_cast<Byte>(e.flashout);
      // Making both equal ends the rise, since the count is no longer below flashin. The flash's
      // own flashin is lost here, so a new flash has to set it again.
      e.flashin = e.flashout;
    }
  } else if (e.flashcount > 0 && !e.whiteflash) {
    --e.flashcount;
    e.flashalpha =
        e.flashout > 0 ? static_cast<Byte>(std::clamp(roundint(255.0 * e.flashcount / e.flashout), 0, 255)) : 0;
  }
}

void monitor(Reffects& e) {
  for (int k = 0; k < 12; ++k) {
    if (e.monitorline < 0) ++e.monitorline;
    if (e.monitorline >= 0) e.monitorline = -(g.gameheight / 4);
  }
}

void super8(Reffects& e) {
  if (e.flickerup) {
    if (++e.flicker >= 5) e.flickerup = false;
  } else if (--e.flicker <= 1) {
    e.flickerup = true;
  }
  for (int i = 1; i <= 3; ++i) {
    int r = random(2);
    // Near an edge only the direction is forced, not the speed, so a scratch can still run out a
    // little: from x 9 at speed -5 it slows through 5, 2 and 0 to -1 before turning.
    if (e.scratchx[i] < 10) r = 1;
    if (e.scratchx[i] > g.gamewidth - 10) r = 0;
    e.scratchspeed[i] = std::clamp(e.scratchspeed[i] + (r == 0 ? -1 : 1), -5, 5);
    e.scratchx[i] += e.scratchspeed[i];
  }
  if (--e.dustcount < 1) e.dustcount = random(10) + 10;
  // The count restarts at 10 to 19 and passes 4 once on its way down, so the two dust quads are
  // replaced once per cycle and stay put in between.
  if (e.dustcount != 4) return;
  for (int q = 1; q <= 2; ++q) {
    const int x = random(g.gamewidth), y = random(g.gameheight);
    const auto p = [](int px, int py) { return TPoint2{static_cast<Single>(px), static_cast<Single>(py)}; };
    e.dust[q][1] = p(x, y);
    // Each corner draws its own two numbers, x first.
    int cx = x + 5 + random(30);
    // The x draw has its own statement because C++ leaves the order of evaluating function
    // arguments open.
    e.dust[q][2] = p(cx, y - 7 + random(15));
    cx = x + 5 + random(30);
    e.dust[q][3] = p(cx, y + 5 + random(30));
    cx = x - 7 + random(15);
    e.dust[q][4] = p(cx, y + 5 + random(30));
  }
}

// With fade, the shift climbs to 1.0 and then swings between 0.5 and 1.0 in steps of 0.01 while
// glow is on; switched off, it sinks to 0.
void glow(Reffects& e) {
  if (e.glow && e.glowshift < 1.0 && e.glowrising) e.glowshift = e.glowfade ? e.glowshift + 0.01 : 1.0;
  if (e.glowshift >= 1.0) e.glowrising = false;
  if (e.glowshift > 0 && !e.glow) e.glowshift = e.glowfade ? std::max(e.glowshift - 0.01, 0.0) : 0.0;
  if (e.glow && e.glowshift > 0.5 && !e.glowrising && e.glowfade) e.glowshift -= 0.01;
  if (e.glow && e.glowshift <= 0.5) e.glowrising = true;
}

// Every line takes the offset of the line below; the bottom line takes in.
void heatscroll(Reffects& e, Byte in) {
  const int h = heatlinecount();
  // Reads one entry past the last k, so the array needs h + 1 entries. Going upward copies each
  // value before it is overwritten.
  for (int k = 0; k < h; ++k) e.heatlines[k] = e.heatlines[k + 1];
  e.heatlines[h] = in;
}

void heat(Reffects& e) {
  if (e.heat) {
    if (e.heatdelay == 0) {
      e.heatdelay = static_cast<Byte>(random(10));
      int v = random(3);
      // A jump between the extremes 0 and 2 goes through 1 first, so neighbouring lines never
      // differ by two levels while the heat is on.
      if ((v == 0 && e.heatlevel == 2) || (v == 2 && e.heatlevel == 0)) v = 1;
      e.heatlevel = static_cast<Byte>(v);
    } else {
      heatscroll(e, e.heatlevel);
      --e.heatdelay;
    }
  } else if (e.heatcount > 0) {
    // After switch-off, zeros push the remaining offsets out until heatcount runs down.
    heatscroll(e, 0);
    --e.heatcount;
  }
}

void drugged(Reffects& e) {
  if (e.drugged) {
    for (int c = 1; c <= 4; ++c) {
      // A corner gets a new target only on reaching its old one, moving one pixel per axis a step:
      // from 0/0 to 3/1 takes three steps.
      if (e.corners[c] == e.cornertargets[c])
        e.cornertargets[c] = TPoint{random(e.druggedstrength), random(e.druggedstrength)};
    }
  }
  if (!e.ghostkeepcorners) {
    const auto toward = [](Integer& v, Integer target) { v += (target > v) - (target < v); };
    for (int c = 1; c <= 4; ++c) {
      toward(e.corners[c].x, e.cornertargets[c].x);
      toward(e.corners[c].y, e.cornertargets[c].y);
    }
  }
  // Once all corners are back at zero the flag stops further movement.
  if (!e.drugged && std::all_of(e.corners.begin(), e.corners.end(), [](const TPoint& p) { return p == TPoint{}; }))
    e.ghostkeepcorners = true;
}

void zoom(Reffects& e) {
  const int s = e.zoomfadeslow ? 1 : 2;
  const auto toward = [s](Integer& now, int target) {
    if (now < target) now = std::min(now + s, target);
    if (now > target) now = std::max(now - s, target);
  };
  if (e.zoom) {
    if (!e.zoomfade) e.zoomnow = e.zoomtarget;
    toward(e.zoomnow, e.zoomtarget);
  } else {
    // Skipping a cutscene drops the zoom-out at once, even with fade set.
    if (!e.zoomfade || g.cutmode.jumpover) e.zoomnow = 100;
    toward(e.zoomnow, 100);
  }
}

}  // namespace

void effectcounters() {
  Reffects& e = g.effects;
  if (e.fog && e.fogalpha > e.fognow) overlayalpha(true, e.fogalpha, e.fognow, e.fogfade);
  whiteflash(e);
  if (!e.fog) overlayalpha(false, e.fogalpha, e.fognow, e.fogfade);
  overlayalpha(e.noise, e.noisealpha, e.noisenow, e.noisefade);
  e.noiseframe = e.noiseframe >= 15 ? 0 : e.noiseframe + 1;
  overlayalpha(e.colornoise, e.colornoisealpha, e.colornoisenow, e.colornoisefade);
  e.colornoiseframe = e.colornoiseframe >= 15 ? 0 : e.colornoiseframe + 1;
  if (e.monitor) monitor(e);
  if (e.super8) super8(e);
  // Unlike monitor and super8, these run with their effect off too, because they still have to
  // fade or settle back.
  glow(e);
  heat(e);
  if (e.motionblur) {
    // After the first 200 steps the count cycles through 101 to 200 and never returns to its low
    // start values.
    if (++e.motioncount > 200) e.motioncount -= 100;
    e.ghostcapture = true;
  }
  drugged(e);
  if (e.underwater) e.underwatercount = e.underwatercount >= 64 ? 1 : e.underwatercount + 1;
  zoom(e);
}

}  // namespace vm
