// The passes of a room's fx shapes: the reflection and mirror pictures of
// the room's characters, the mask of the shapes and the clip that cuts each
// picture to its shape; and the frame's sequence that runs them before the
// world is drawn.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/convert.h"
#include "render/render.h"
#include "render/render_local.h"
#include "state/globals.h"
#include "state/lookups.h"

namespace vm {

namespace {

// Depth in the fx passes is counted in coarse lines, 48 of them.
constexpr int coarselines = 48;

const Rroom* shownroom() {
  if (g.activeroom < 1 || !decltype(g.rooms)::inrange(g.activeroom)) return nullptr;
  return &std::as_const(g.rooms)[g.activeroom];
}

const Rfxshape* selectedshape(const Rroom& r) {
  const int k = g.fxshapeindex;
  if (k < 1 || k > 3) return nullptr;
  return &r.fxshape[k];
}

// The depth of a room character of the room shown in coarse lines,
// unrounded; false when the slot holds no character of that room.
bool coarsedepth(const Rroom& r, int slot, double& depth) {
  const Rroomchar& rc = std::as_const(g.roomchars)[slot];
  if (rc.instance.empty() || rc.iswhere != r.name) return false;
  const double cell = g.coarsecell > 0 ? g.coarsecell : 1;
  depth = (rc.position.y - rc.walkpixel.y) / cell;
  return true;
}

// A line number held to at least 1 and kept in int range.
int lineof(double rounded) {
  if (!(rounded >= 1)) return 1;
  return rounded > 1e6 ? 1000000 : static_cast<int>(rounded);
}

}  // namespace

// Characters upside down, the far lines first; on one line the nearer last,
// equal depths in slot order. Halves go down to the upper line.
void reflectionrender() {
  const Rroom* room = shownroom();
  if (room == nullptr || g.rendercanvas == nullptr) return;
  std::array<int, 128> line{};
  std::array<double, 128> depth{};
  for (int c = 1; c <= 127; ++c) {
    double d = 0;
    if (!coarsedepth(*room, c, d)) continue;
    depth[static_cast<std::size_t>(c)] = d;
    line[static_cast<std::size_t>(c)] = lineof(std::ceil(d - 0.5));
  }
  std::array<int, 127> order{};
  for (int l = 1; l <= coarselines; ++l) {
    int n = 0;
    for (int c = 1; c <= 127; ++c)
      if (line[static_cast<std::size_t>(c)] == l) order[static_cast<std::size_t>(n++)] = c;
    std::stable_sort(order.begin(), order.begin() + n, [&](int a, int b) {
      return depth[static_cast<std::size_t>(a)] < depth[static_cast<std::size_t>(b)];
    });
    for (int k = 0; k < n; ++k) {
      const int c = order[static_cast<std::size_t>(k)];
      const Rroomchar& rc = std::as_const(g.roomchars)[c];
      const bool useleft = rc.sourcenum >= 1 && decltype(g.characters)::inrange(rc.sourcenum) &&
                           std::as_const(g.characters)[rc.sourcenum].useleft;
      drawcharflipped(c, rc.startdirection == 4 && !useleft);
    }
  }
}

// The characters at or in front of the mirror's middle line, the nearest
// first (a mirror shows them back to front); on one line in slot order.
// Halves go to the even line.
void mirrorrender() {
  const Rroom* room = shownroom();
  if (room == nullptr || g.rendercanvas == nullptr) return;
  const Rfxshape* shape = selectedshape(*room);
  if (shape == nullptr) return;
  std::array<int, 128> line{};
  for (int c = 1; c <= 127; ++c) {
    double d = 0;
    if (!coarsedepth(*room, c, d)) continue;
    const int l = lineof(std::nearbyint(d));
    if (l >= shape->middle) line[static_cast<std::size_t>(c)] = l;
  }
  for (int l = coarselines; l >= 1; --l) {
    for (int c = 1; c <= 127; ++c) {
      if (line[static_cast<std::size_t>(c)] != l) continue;
      drawcharmirrored(c, shape->mirrorview.x, shape->mirrorview.y, shape->middle, shape->useroompos);
    }
  }
}

// Opaque black everywhere but inside the selected shapes (index 4 selects
// all three) of the current style.
void fxshapemaskrender() {
  const Rroom* room = shownroom();
  TGfxCanvas* canvas = g.rendercanvas;
  if (canvas == nullptr) return;
  canvas->FillRect(0, 0, g.gamewidth, g.gameheight, opaqueblack, beNormal);
  if (room == nullptr) return;
  for (int k = 1; k <= 3; ++k) {
    if (g.fxshapeindex != k && g.fxshapeindex != 4) continue;
    const Rfxshape& s = room->fxshape[k];
    if (!s.active || s.style != g.fxshapename) continue;
    const auto corner = [&](int n) {
      return TPoint2{static_cast<Single>(s.ecken[n].x - room->position.x),
                     static_cast<Single>(s.ecken[n].y - room->position.y)};
    };
    canvas->FillQuad(TPoint4{corner(1), corner(2), corner(3), corner(4)}, MakeColor4(opaquewhite), beEraser);
  }
}

void fxshapecliprender() {
  if (g.fxmasktargets < 0) return;
  texquad(targettexture(g.fxmasktargets + drawnparity()), quadfrombounds(0, 0, g.gamewidth, g.gameheight),
          g.gamewidth, g.gameheight, opaquewhite, beEraser);
}

void renderfxshapes() {
  const Rroom* room = shownroom();
  if (!g.fxshapesenabled || room == nullptr) return;
  const int p = drawnparity();
  const int mask = g.fxmasktargets < 0 ? -1 : g.fxmasktargets + p;
  const auto passes = [&](int style, const Table<Integer, 1, 3>& targets, void (*picture)()) {
    for (int k = 1; k <= 3; ++k) {
      const Rfxshape& s = room->fxshape[k];
      if (!s.active || s.style != style) continue;
      const int target = targets[k] < 0 ? -1 : targets[k] + p;
      g.fxshapeindex = k;
      renderinto(picture, target, true, 0);
      g.fxshapename = style;
      renderinto(fxshapemaskrender, mask, true, 0xFFFFFFFFu);
      renderinto(fxshapecliprender, target, false, 0);
    }
  };
  passes(0, g.fxshapetargets, reflectionrender);
  passes(1, g.fxmirrortargets, mirrorrender);
}

}  // namespace vm
