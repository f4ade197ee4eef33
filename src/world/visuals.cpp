// Visual state in the step: the image-sequence animation, text lines and
// their fades, particles, lightning, light and alpha fades, screen shake and
// the motion of text lines and room objects. Not built yet (each leaves the
// state as it is): the animation, particles, lightning and the shake.
#include <algorithm>
#include <span>

#include "core/convert.h"
#include "state/expressions.h"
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

// The text lines up to the last one the state wrote to; those after it are
// as new ones are.
std::span<const RTextline> usedlines() {
  const auto& lines = std::as_const(g.textlines);
  return {lines.begin(), static_cast<std::size_t>(lines.lasttouched() - lines.low + 1)};
}

}  // namespace

void sequenceanimation() {}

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

void particlestep() {}
void boltstep() {}
void lightfades() { worldfades(); }
void shakestep() {}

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
