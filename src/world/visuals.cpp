// Visual state in the step: the image-sequence animation, text lines and
// their fades, particles, lightning, light and alpha fades, screen shake and
// the motion of text lines and room objects.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "core/clock.h"
#include "core/convert.h"
#include "state/expressions.h"
#include "state/visualeffects.h"
#include "world/world_local.h"

namespace vm {

namespace {

int linefading(int font) {
  const auto& fonts = std::as_const(g.fontlist);
  return fonts[fonts.inrange(font) ? font : 1].fading;
}

// round(255 / f x t), held to a byte (a font changed during a fade can
// leave t above f); 0 for a font without fades.
Byte fadealpha(int f, int t) { return f > 0 ? static_cast<Byte>(std::clamp(roundint(255.0 / f * t), 0, 255)) : 0; }

// ---- particles ----------------------------------------------------------------------------

// The size of a particle definition; none for an index outside the table.
TPoint particlesize(int source) {
  const auto& objects = std::as_const(g.objects);
  if (!objects.inrange(source)) return {};
  return {objects[source].width, objects[source].height};
}

// The edges a new particle may enter from follow the drift: against it.
void spawnsides(const Rparticleset& p) {
  g.spawnside1 = p.drifty > 0;  // top
  g.spawnside2 = p.drifty < 0;  // bottom
  g.spawnside3 = p.driftx > 0;  // left
  g.spawnside4 = p.driftx < 0;  // right
}

void spawnparticle() {
  const Rparticleset& p = g.particleset;
  // Without an edge to enter from (no drift) or a definition to show, no
  // particle is born.
  if (!g.spawnside1 && !g.spawnside2 && !g.spawnside3 && !g.spawnside4) return;
  if (!decltype(g.objects)::inrange(p.source)) return;
  int side = 0;
  while (side == 0) {
    const int r = random(16) + 1;
    if (r <= 3 && g.spawnside4)
      side = 4;
    else if (r >= 4 && r <= 6 && g.spawnside3)
      side = 3;
    else if (r >= 7 && r <= 11 && g.spawnside2)
      side = 2;
    else if (r >= 12 && g.spawnside1)
      side = 1;
  }
  const int slot = std::clamp<int>(g.particleindex, 1, decltype(g.particles)::high);
  Rparticle& t = g.particles[slot];
  for (int k = 1; k <= 10; ++k) t.ani_step[k] = t.ani_pos[k] = 1;
  t.source = p.source;
  t.zustand = random(p.statecount) + 1;
  t.speedfactor = (random(2 * p.speedvariation + 1) - p.speedvariation) / 100.0;
  t.angle = (360 - p.direction) * std::numbers::pi / 180;
  t.grace = 6;
  t.active = true;
  const TPoint size = particlesize(p.source);
  const int w = size.x, h = size.y;
  if (side == 4 || side == 3) {
    t.x = side == 4 ? g.gamewidth + w : -w;
    t.y = random(g.gameheight + h) - h / 2;
  } else {
    t.x = random(g.gamewidth + w) - w / 2;
    t.y = side == 2 ? g.gameheight + h : -h;
  }
  g.particleindex = slot >= decltype(g.particles)::high ? 1 : slot + 1;
}

// The room's scroll of this step, reversed: particles stay in place
// relative to the shown room while it scrolls.
TPoint2 scrollcompensation() {
  if (!g.rooms.inrange(g.activeroom)) return {};
  const Rroom& room = std::as_const(g.rooms)[g.activeroom];
  const auto axis = [](int position, int soll) -> Single {
    if (position < soll) return static_cast<Single>(-std::min(soll - position, g.scrollstep));
    if (position > soll) return static_cast<Single>(std::min(position - soll, g.scrollstep));
    return 0;
  };
  return {axis(room.position.x, room.sollpos.x), axis(room.position.y, room.sollpos.y)};
}

// Drift approaches its target by 0.2 a step.
void drifttoward(Double& drift, Double target) {
  if (std::abs(drift - target) <= 0.2)
    drift = target;
  else
    drift += drift < target ? 0.2 : -0.2;
}

// One pass of the particle block: spawning, drift, motion and the deaths.
void particlepass() {
  Rparticleset& p = g.particleset;
  if (p.active) {
    spawnsides(p);
    if (p.spawndelay < 1) {
      spawnparticle();
      spawnparticle();
      p.spawncounter = 0;
    } else if (++p.spawncounter >= p.spawndelay) {
      p.spawncounter = 0;
      spawnparticle();
    }
  }
  drifttoward(p.driftx, p.targetdriftx);
  drifttoward(p.drifty, p.targetdrifty);
  const TPoint2 d = scrollcompensation();
  const bool room = g.rooms.inrange(g.activeroom);
  const TPoint roompos = room ? std::as_const(g.rooms)[g.activeroom].position : TPoint{};
  constexpr double twopi = 2 * std::numbers::pi;
  for (int n = 1; n <= decltype(g.particles)::high; ++n) {
    if (!std::as_const(g.particles)[n].active) continue;
    Rparticle& t = g.particles[n];
    t.x += p.driftx * t.speedfactor + p.driftx + d.x;
    t.y += p.drifty * t.speedfactor + p.drifty + d.y;
    t.angle += roundint(p.rotation * t.speedfactor + p.rotation) * std::numbers::pi / 180;
    if (t.angle < 0) t.angle += twopi;
    if (t.angle > twopi) t.angle -= twopi;
    const TPoint size = particlesize(t.source);
    if (t.grace > 0) {
      --t.grace;
    } else if (t.x > g.gamewidth + 255 || t.y > g.gameheight + 255 || t.x + size.x < -200 || t.y + size.y < -200) {
      t.active = false;
      continue;
    }
    // With no room shown the mask lies at the origin.
    if (g.particlemaskon && g.particlemask.pixel(roundint(t.x + size.x / 2.0) + roompos.x,
                                                 roundint(t.y + size.y / 2.0) + roompos.y) == 0)
      t.active = false;
  }
}

// The text lines up to the last one the state wrote to; those after it are
// as new ones are.
std::span<const RTextline> usedlines() {
  const auto& lines = std::as_const(g.textlines);
  return {lines.begin(), static_cast<std::size_t>(lines.lasttouched() - lines.low + 1)};
}

}  // namespace

void sequenceanimation() {
  Rmovie& a = g.animation;
  if (!a.active || a.count <= 0) return;
  a.anistep += a.step;
  a.anipos = roundint(a.anistep);
  if (a.anipos > a.count) docommand("stopanimation()");
}

// Half of the lines a step, so each line's placeholders are fresh every
// second step. Lines past the last one the state wrote to are new, without
// text: the turn passes over them at once.
void textrefresh() {
  constexpr int high = decltype(g.textlines)::high;
  const int last = std::as_const(g.textlines).lasttouched();
  for (int k = 0; k < 500;) {
    const int i = std::clamp<int>(g.textrefreshindex, 1, high);
    if (i > last) {
      const int skip = std::min(500 - k, high - i + 1);
      g.textrefreshindex = i + skip > high ? 1 : i + skip;
      k += skip;
      continue;
    }
    if (!std::as_const(g.textlines)[i].realtext.empty()) {
      RTextline& t = g.textlines[i];
      std::string shown = substitutevars(t.realtext, false);
      if (shown != t.showntext) t.showntext = std::move(shown);
    }
    g.textrefreshindex = i >= high ? 1 : i + 1;
    ++k;
  }
  if (g.textentry.active) g.textentry.showntext = substitutevars(g.textentry.displaytext, false);
}

// A shown line fades in over its font's fading steps; one going down fades
// out over as many and is then hidden. Lines are written only when they
// change; lines past the last one the state wrote to are new and hidden.
void textfades() {
  const std::span<const RTextline> lines = usedlines();
  for (int i = decltype(g.textlines)::low; i < decltype(g.textlines)::low + static_cast<int>(lines.size()); ++i) {
    const RTextline& c = lines[static_cast<std::size_t>(i - decltype(g.textlines)::low)];
    if (!c.goesdown && !c.zeigen) continue;
    const int f = linefading(c.fontnum);
    Integer fadetime = c.fadetime;
    Byte fadebyte = c.fadebyte;
    bool zeigen = c.zeigen;
    if (!c.goesdown) {
      if (f > 0) {
        if (fadetime < f) ++fadetime;
        if (fadetime > f) fadetime = f;
        fadebyte = fadealpha(f, fadetime);
      } else {
        fadebyte = 255;
      }
    } else if (fadetime == 0) {
      zeigen = false;
    } else {
      --fadetime;
      fadebyte = fadealpha(f, fadetime);
    }
    if (fadetime == c.fadetime && fadebyte == c.fadebyte && zeigen == c.zeigen) continue;
    RTextline& t = g.textlines[i];
    t.fadetime = fadetime;
    t.fadebyte = fadebyte;
    t.zeigen = zeigen;
  }
}

void particlestep() {
  do {
    particlepass();
    if (g.particlewarmup > 0) --g.particlewarmup;
  } while (g.particlewarmup > 0);
}

void boltstep() {
  for (int n = 1; n <= decltype(g.bolts)::high; ++n) {
    if (!std::as_const(g.bolts)[n].active) continue;
    Rbolt& b = g.bolts[n];
    // An interval below 1 (from an older save) still reshapes every step.
    if (--b.countdown > 0) continue;
    b.countdown = b.interval;
    b.previous = b.now;
    boltreshape(b);
  }
}

void lightfades() { worldfades(); }

// The offsets flip sign at random at the size the command gave them; over
// the last jigglestrength steps their size is the steps left. A shake at
// rest draws no random number, so it leaves the game's random sequence to
// the scripts.
void shakestep() {
  if (g.jiggletime == 0 && g.jigglex == 0 && g.jiggley == 0) return;
  const int k = random(3);
  if (k != 1) g.jigglex = -g.jigglex;
  if (k != 0) g.jiggley = -g.jiggley;
  if (g.jiggletime < g.jigglestrength) {
    const auto sized = [](Integer v) { return v < 0 ? -g.jiggletime : g.jiggletime; };
    g.jigglex = sized(g.jigglex);
    g.jiggley = sized(g.jiggley);
  }
  if (g.jiggletime > 0) --g.jiggletime;
}

void motionstep() {
  // New lines stand where they are going.
  const std::span<const RTextline> lines = usedlines();
  for (int i = decltype(g.textlines)::low; i < decltype(g.textlines)::low + static_cast<int>(lines.size()); ++i) {
    const RTextline& c = lines[static_cast<std::size_t>(i - decltype(g.textlines)::low)];
    if (c.pos.x == static_cast<Single>(c.sollpos.x) && c.pos.y == static_cast<Single>(c.sollpos.y)) continue;
    RTextline& t = g.textlines[i];
    movetoward(t.pos.x, t.sollpos.x, t.speedxy.x, t.movespeed);
    movetoward(t.pos.y, t.sollpos.y, t.speedxy.y, t.movespeed);
  }
  objectmotion();
}

}  // namespace vm
