// Screen effect and particle commands: they set switches and targets in the
// effect record, the bolts, the particle set and the shake; the logic step
// moves them and the renderers draw them. Every argument is read before the
// first field changes, so a statement that ends on a conversion error
// leaves its effect as it was.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/clock.h"
#include "core/convert.h"
#include "state/lookups.h"
#include "script/script_local.h"
#include "state/visualeffects.h"

namespace vm {

namespace {

// A percent argument as alpha: round(percent x 2.54). Percents are held to
// 0..100, so that no value wraps the alpha byte.
Cardinal percentalpha(int percent) { return alphabits(roundint(std::clamp(percent, 0, 100) * 2.54)); }

// A number argument evaluated from base 0.
int plainnumber(const Tstatement& s, int n) {
  // The base is set on each call because other commands change it: cmdsetparticles evaluates its
  // numbers from the values its fields already hold.
  setexprbase(0);
  return s.number(n);
}

// A "(text, integer)" argument: placeholders replaced, then a strict
// integer; an empty one gives dflt.
int textinteger(const Tstatement& s, int n, int dflt) {
  const std::string t = s.text(n);
  return t.empty() ? dflt : strictint(t);
}

bool fadeword(const Tstatement& s, int n) { return s.name(n) == "fade"; }

// The whole argument text, lower-cased: the negative effect is named only
// alone.
bool negativealone(const Tstatement& s) {
  const std::string a = lowercase(s.args());
  return a == "negative" || a == "negativ";
}

// With a third argument the bolt gets new end points, colour and shape values; without one it
// keeps those it holds and is just reshaped and switched on.
void startlightning(const Tstatement& s) {
  const int n = plainnumber(s, 2);
  // Bolt numbers outside the ten address no bolt.
  if (!decltype(g.bolts)::inrange(n)) return;
  if (!s.rawview(3).empty()) {
    const int x1 = textinteger(s, 3, 0), y1 = textinteger(s, 4, 0);
    const int x2 = textinteger(s, 5, 0), y2 = textinteger(s, 6, 0);
    const int red = textinteger(s, 7, 0), green = textinteger(s, 8, 0), blue = textinteger(s, 9, 0);
    const int points = plainnumber(s, 10), jitter = plainnumber(s, 11), interval = plainnumber(s, 12);
    Rbolt& b = g.bolts[n];
    b.x1 = static_cast<Single>(x1);
    b.y1 = static_cast<Single>(y1);
    b.x2 = static_cast<Single>(x2);
    b.y2 = static_cast<Single>(y2);
    const auto byte = [](int v) { return std::clamp(v, 0, 255); };
    // Red goes in the low byte, then green, then blue: 255, 128, 0 gives 255 + 128 x 256 = 33023.
    // Without the clamp a value above 255 would spill into the next colour.
    b.color = byte(red) | byte(green) << 8 | byte(blue) << 16;
    b.points = std::clamp(points, 0, 20);
    b.jitter = std::max(jitter, 0);
    // An interval below 1 would never count down to a reshape.
    b.interval = std::clamp(interval, 1, 10);
  }
  Rbolt& b = g.bolts[n];
  boltreshape(b);
  // Copied after the reshape, so that both shapes are the new one and nothing of an earlier run
  // shows.
  b.previous = b.now;
  b.active = true;
}

// The fog, noise and colour-noise overlays share their fields' form.
void startoverlay(const Tstatement& s, Boolean& on, Cardinal& alpha, Cardinal& now, Boolean& fade, int percent) {
  const bool f = fadeword(s, 3);
  on = true;
  // 50 percent gives 127 and 100 gives 254. The present value restarts at 0 even if the overlay
  // was on already.
  alpha = percentalpha(percent);
  now = 0;
  fade = f;
}

// Heat, warp speed and underwater exclude each other, so each start switches the other two off.
// With "fade" the line offsets begin at 0 and the count at the line count; without it the whole
// table is filled here and the count begins at 1.
void startheat(const Tstatement& s) {
  Reffects& e = g.effects;
  const bool fade = fadeword(s, 2);
  e.heat = true;
  e.warpspeed = false;
  e.underwater = false;
  e.heatlevel = 0;
  e.heatfade = fade;
  const int h = heatlinecount();
  if (fade) {
    for (int y = 0; y <= h; ++y) e.heatlines[y] = 0;
    e.heatcount = h;
  } else {
    // Runs of 1..10 lines; from run to run the offset changes by at most 1.
    int previous = 0;
    for (int y = 0; y <= h;) {
      int v = random(3);
      // A draw that would jump between 0 and 2 is replaced by 1: after a run of 0, a drawn 2
      // becomes 1.
      if ((previous == 0 && v == 2) || (previous == 2 && v == 0)) v = 1;
      const int run = random(10) + 1;
      // A run that begins at or before line h may reach past it, so the end of the array bounds
      // this loop as well.
      for (int k = 0; k < run && y <= decltype(e.heatlines)::high; ++k, ++y) e.heatlines[y] = static_cast<Byte>(v);
      previous = v;
    }
    e.heatlevel = e.heatlines[h];
    e.heatcount = 1;
  }
  e.heatdelay = 0;
}

void startzoom(const Tstatement& s) {
  const int x = plainnumber(s, 2), y = plainnumber(s, 3), percent = plainnumber(s, 4);
  const std::string mode = s.name(5);
  Reffects& e = g.effects;
  e.zoom = true;
  e.zoomx = x;
  e.zoomy = y;
  // Integer division makes the target even: 151 gives 150.
  e.zoomtarget = percent / 2 * 2;
  // "fadeslow" sets both flags, since it begins with "fade" too.
  e.zoomfade = mode.starts_with("fade");
  e.zoomfadeslow = mode == "fadeslow";
  e.zoomnow = 100;
}

// Gives 1 to 5 by the place in the list, and 0 for a word that names no glow; cmdstarteffect and
// cmdstopeffect both use that 0 as their test.
int glowtype(const std::string& x) {
  static const char* const names[] = {"bloom", "emboss", "whoosh", "hell", "bright"};
  for (int i = 0; i < 5; ++i) {
    if (x == names[i]) return i + 1;
  }
  return 0;
}

}  // namespace

// Returns true whatever the word was, so runrows goes on to the next row that matches the
// statement. A word that names no effect changes nothing in the effect record.
bool cmdstarteffect(Tstatement& s) {
  const std::string x = s.name(1);
  Reffects& e = g.effects;
  if (x == "lightning") {
    startlightning(s);
  } else if (x == "fog") {
    // The argument's text is tested, not its value, so a written 0 stays 0 here, while for noise
    // and the effects below it a 0 selects the default.
    const int p = s.rawview(2).empty() ? 50 : plainnumber(s, 2);
    startoverlay(s, e.fog, e.fogalpha, e.fognow, e.fogfade, p);
  } else if (x == "noise") {
    const int p = plainnumber(s, 2);
    startoverlay(s, e.noise, e.noisealpha, e.noisenow, e.noisefade, p == 0 ? 10 : std::min(p, 100));
  } else if (x == "colornoise") {
    const int p = plainnumber(s, 2);
    startoverlay(s, e.colornoise, e.colornoisealpha, e.colornoisenow, e.colornoisefade, p == 0 ? 10 : p);
  } else if (x == "scanlines") {
    const int p = plainnumber(s, 2);
    e.scanlines = true;
    e.scanlinealpha = percentalpha(p == 0 ? 25 : p);
  } else if (x == "monitor") {
    const int p = plainnumber(s, 2);
    e.monitor = true;
    e.monitoralpha = percentalpha(p == 0 ? 34 : p);
    // Starts a quarter of the height below zero: a height of 480 gives -120.
    e.monitorline = -(g.gameheight / 4);
  } else if (x == "super8") {
    e.super8 = true;
  } else if (x == "flip") {
    e.flip = true;
  } else if (x == "mirror") {
    e.mirror = true;
  } else if (x == "classicdark") {
    e.classicdark = true;
  } else if (x == "slowmotion") {
    int p = plainnumber(s, 2);
    if (p == 0) p = 50;
    const bool fade = fadeword(s, 3);
    e.slowmotion = true;
    // The limits hold the target under the starting 255: 100 percent would round to 255 and
    // becomes 254, while 20 percent gives 51 and is raised to 88.
    e.slowtarget = std::clamp(roundint(p * 2.55), 88, 254);
    e.slownow = 255;
    e.slowfade = fade;
  } else if (x == "pixelate" || x == "blur") {
    const int level = std::clamp(plainnumber(s, 2), 1, 3);
    e.pixelate = true;
    e.pixellevel = level;
    // Pixelate and blur share one switch and one level; this mode alone tells them apart, so
    // starting one replaces the other.
    g.fxblurmode = x == "blur";
  } else if (negativealone(s)) {
    e.negative = true;
  } else if (const int type = glowtype(x); type != 0) {
    int v = plainnumber(s, 2);
    if (v == 0) v = 17;
    const bool fade = fadeword(s, 3);
    e.glow = true;
    // Glow and motion blur exclude each other; the motion blur branch clears the glow in turn.
    e.motionblur = false;
    e.glowalpha = alphabits(std::clamp(v, 1, 50));
    e.glowfade = fade;
    e.glowshift = 0;
    e.glowrising = true;
    e.glowtype = type;
  } else if (x == "warpspeed") {
    const int v = plainnumber(s, 2);
    e.heat = false;
    e.underwater = false;
    e.warpspeed = true;
    e.warpstrength = v == 0 ? 62 : v;
  } else if (x == "heat") {
    startheat(s);
  } else if (x == "motionblur") {
    int v = plainnumber(s, 2);
    if (v == 0) v = 30;
    e.motionblur = true;
    e.glow = false;
    e.glowshift = 0;
    e.pixelate = false;
    e.motionalpha = alphabits(std::clamp(v, 1, 50));
    e.ghostindex = 1;
    e.motioncount = 0;
    e.ghostcapture = false;
  } else if (x == "drugged") {
    int v = plainnumber(s, 2);
    if (v == 0) v = 100;
    e.drugged = true;
    e.druggedstrength = std::clamp(v, 10, 500);
    // Corners and targets both go to zero, so a restart begins from the undistorted picture and
    // not from where the last run stood.
    for (int c = 1; c <= 4; ++c) e.corners[c] = e.cornertargets[c] = TPoint{};
    e.ghostkeepcorners = false;
  } else if (x == "zoom") {
    startzoom(s);
  } else if (x == "underwater") {
    e.underwater = true;
    e.heat = false;
    e.warpspeed = false;
    e.underwatercount = 1;
  } else if (x == "whiteflash") {
    // The times are divided by 20 below, so the defaults 200 and 400 become counts of 10 and 20,
    // and a time under 20 becomes 0.
    const int rise = textinteger(s, 2, 200), fall = textinteger(s, 3, 400);
    e.whiteflash = true;
    e.flashalpha = 0;
    e.flashcount = 0;
    // Negative times are no times: the flash then rises and falls at once.
    e.flashin = std::max(rise / 20, 0);
    e.flashout = std::max(fall / 20, 0);
  }
  return true;
}

// The tests stand side by side and not in an else chain, because "all" has to pass through every
// one of them.
bool cmdstopeffect(Tstatement& s) {
  const std::string x = s.name(1);
  const bool all = x == "all";
  Reffects& e = g.effects;
  if (x == "lightning" || all) {
    // A bolt number stops that bolt alone, and one out of range stops nothing; without a number
    // all bolts stop.
    if (!all && !s.rawview(2).empty()) {
      const int n = plainnumber(s, 2);
      if (decltype(g.bolts)::inrange(n)) g.bolts[n].active = false;
    } else {
      for (int n = 1; n <= decltype(g.bolts)::high; ++n) {
        if (std::as_const(g.bolts)[n].active) g.bolts[n].active = false;
      }
    }
  }
  // The table holds references, so clearing flag in the loop clears the field of the effect record
  // itself. Effects that need more than an equal name and one flag follow below.
  const struct {
    const char* name;
    Boolean& flag;
  } flags[] = {{"fog", e.fog},         {"noise", e.noise},         {"colornoise", e.colornoise},
               {"whiteflash", e.whiteflash}, {"scanlines", e.scanlines}, {"monitor", e.monitor},
               {"super8", e.super8},   {"slowmotion", e.slowmotion}, {"flip", e.flip},
               {"classicdark", e.classicdark}, {"mirror", e.mirror}, {"zoom", e.zoom},
               {"motionblur", e.motionblur}, {"heat", e.heat},     {"warpspeed", e.warpspeed},
               {"underwater", e.underwater}};
  for (const auto& f : flags) {
    if (all || x == f.name) f.flag = false;
  }
  if (x == "pixelate" || all) {
    e.pixelate = false;
    // Each of the two stops puts the blur mode back for one value of the default, so "all", which
    // runs both, leaves it equal to defaultblurmode.
    if (g.defaultblurmode) g.fxblurmode = true;
  }
  if (x == "blur" || all) {
    e.pixelate = false;
    if (!g.defaultblurmode) g.fxblurmode = false;
  }
  if (x == "drugged" || all) {
    e.drugged = false;
    // Just the targets return to zero; the corners keep their present offsets.
    for (TPoint& c : e.cornertargets) c = TPoint{};
  }
  if (all || negativealone(s)) e.negative = false;
  // Any of the five glow words stops the glow, whichever type is running.
  if (all || glowtype(x) != 0) e.glow = false;
  return true;
}

bool cmdjiggle(Tstatement& s) {
  const int time = s.seconds(1);
  const std::string t = s.text(2);
  // An empty argument or a plain "0" means 10; an expression that comes to 0 is raised to 1
  // instead.
  const int strength = std::clamp(t.empty() || t == "0" ? 10 : plainnumber(s, 2), 1, 50);
  g.jiggletime = time;
  g.jigglestrength = strength;
  g.jigglex = random(2) == 0 ? strength : -strength;
  g.jiggley = strength;
  return true;
}

bool cmdsetparticles(Tstatement& s) {
  Rparticleset& p = g.particleset;
  const int source = objectindex(s.name(1));
  // A speed of -1 marks a set that is not defined. Real speeds are held to 1 or more below, so
  // they can't be mistaken for it.
  const bool undefined = p.speed == -1;
  setexprbase(p.speed);
  const int speed = std::max(s.number(2), 1);
  // The script gives an amount, the record keeps a delay, and each is 151 minus the other: an
  // amount of 101 is stored as a delay of 50. The base is turned round the same way.
  setexprbase(151 - p.spawndelay);
  const int amount = std::clamp(s.number(3), 1, 151);
  setexprbase(p.direction);
  int direction = s.number(4);
  if (direction < 0) direction = 1;
  setexprbase(p.rotation);
  const int rotation = s.number(5);
  setexprbase(p.speedvariation);
  const int variation = s.number(6);
  p.source = source;
  p.speed = speed;
  p.spawndelay = 151 - amount;
  p.direction = direction;
  p.rotation = rotation;
  p.speedvariation = variation;
  p.spawncounter = 0;
  p.statecount = 0;
  // Without a source object the set becomes undefined again, and the return keeps -1 from being
  // used as an index into the objects.
  if (source == -1) {
    p.speed = -1;
    p.active = false;
    return true;
  }
  const Robjframes& frames = std::as_const(g.objects)[source].frame;
  std::vector<std::string> names;
  for (int f = 1; f <= Robjframes::high; ++f) {
    if (!frames.allocated(f)) continue;
    names.push_back(frames[f].image1);
    names.push_back(frames[f].image2);
  }
  registerpictures("par", names);
  for (int state = 1; state <= 10; ++state) {
    // A state is a block of 30 frames, so state 2 begins at frame 31 and state 10 at frame 271. A
    // state counts when its first frame has a first picture.
    if (!frames[(state - 1) * 30 + 1].image1.empty()) ++p.statecount;
  }
  const double rad = direction * std::numbers::pi / 180;
  p.targetdriftx = std::sin(rad) * speed;
  // Direction 0 drifts along positive y and 90 along positive x. The cosine of 90 or 270 degrees
  // comes out as a tiny remainder in floating point, so zero is set outright.
  p.targetdrifty = direction == 90 || direction == 270 ? 0.0 : std::cos(rad) * speed;
  // A newly defined set drifts at its target from the start; one that was defined before keeps its
  // present drift and gets a new target.
  if (undefined) {
    p.driftx = p.targetdriftx;
    p.drifty = p.targetdrifty;
  }
  return true;
}

bool cmdparticleview(Tstatement& s) {
  static const char* const names[] = {"front", "behindfront", "behindmiddle", "back"};
  const std::string v = s.name(1);
  for (int i = 0; i < 4; ++i) {
    if (v == names[i]) {
      g.particleset.layer = i + 1;
      return true;
    }
  }
  // A single digit sets the layer directly; any other unknown text leaves it as it was.
  if (v.size() == 1 && v[0] >= '0' && v[0] <= '9') g.particleset.layer = v[0] - '0';
  return true;
}

bool cmdstartparticles(Tstatement& s) {
  // An undefined set can't be started, so cmdsetparticles has to come first with a source that
  // exists.
  if (g.particleset.speed == -1) return true;
  g.particleset.active = true;
  if (s.name(1) == "fast") g.particlewarmup = 500;
  return true;
}

bool cmdstopparticles(Tstatement& s) {
  // This clears the set's own switch; particles already active keep theirs unless "fast" is given.
  g.particleset.active = false;
  if (s.name(1) != "fast") return true;
  for (int n = 1; n <= decltype(g.particles)::high; ++n) {
    if (std::as_const(g.particles)[n].active) g.particles[n].active = false;
  }
  return true;
}

}  // namespace vm
