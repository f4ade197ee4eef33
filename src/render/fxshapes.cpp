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

namespace {

// Whether shape k takes part in the current mask pass.
bool shapeselected(const Rfxshape& s, int k) {
  return (g.fxshapeindex == k || g.fxshapeindex == 4) && s.active && s.style == g.fxshapename;
}

// The box round the pixels of the selected shapes of the current style,
// with a pixel to spare, within the game area (empty when none is there).
// Outside it a shape's picture is erased whole, so the passes draw and cut
// it there alone.
TRect shapebox(const Rroom& room) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (int k = 1; k <= 3; ++k) {
    const Rfxshape& s = room.fxshape[k];
    if (!shapeselected(s, k)) continue;
    for (int n = 1; n <= 4; ++n) {
      const double x = static_cast<double>(s.ecken[n].x) - room.position.x;
      const double y = static_cast<double>(s.ecken[n].y) - room.position.y;
      if (!any || x < x0) x0 = x;
      if (!any || x > x1) x1 = x;
      if (!any || y < y0) y0 = y;
      if (!any || y > y1) y1 = y;
      any = true;
    }
  }
  if (!any || !(x1 - x0 < 1e7 && y1 - y0 < 1e7)) return any ? TRect{0, 0, g.gamewidth, g.gameheight} : TRect{};
  const auto held = [](double v, int high) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(high))); };
  TRect box{held(std::floor(x0) - 1, g.gamewidth), held(std::floor(y0) - 1, g.gameheight),
            held(std::ceil(x1) + 1, g.gamewidth), held(std::ceil(y1) + 1, g.gameheight)};
  if (box.right <= box.left || box.bottom <= box.top) return TRect{};
  return box;
}

bool emptybox(const TRect& b) { return b.right <= b.left || b.bottom <= b.top; }

}  // namespace

// Opaque black over the box of the selected shapes (index 4 selects all
// three) of the current style, but inside the shapes.
void fxshapemaskrender() {
  const Rroom* room = shownroom();
  TGfxCanvas* canvas = g.rendercanvas;
  if (canvas == nullptr || room == nullptr) return;
  const TRect box = shapebox(*room);
  if (emptybox(box)) return;
  canvas->FillRect(box.left, box.top, box.right - box.left, box.bottom - box.top, opaqueblack, beNormal);
  for (int k = 1; k <= 3; ++k) {
    const Rfxshape& s = room->fxshape[k];
    if (!shapeselected(s, k)) continue;
    const auto corner = [&](int n) {
      return TPoint2{static_cast<Single>(s.ecken[n].x - room->position.x),
                     static_cast<Single>(s.ecken[n].y - room->position.y)};
    };
    canvas->FillQuad(TPoint4{corner(1), corner(2), corner(3), corner(4)}, MakeColor4(opaquewhite), beEraser);
  }
}

// Erases the bound shape picture inside the box but outside the shapes, with
// this frame's mask texel for texel.
void fxshapecliprender() {
  const Rroom* room = shownroom();
  if (g.fxmasktargets < 0 || room == nullptr) return;
  const TRect b = shapebox(*room);
  if (emptybox(b)) return;
  TGfxCustomTexture* mask = targettexture(g.fxmasktargets + drawnparity());
  if (mask == nullptr || g.rendercanvas == nullptr) return;
  const int w = b.right - b.left, h = b.bottom - b.top;
  g.rendercanvas->UseTexturePx(mask, quadfrombounds(b.left, b.top, w, h));
  g.rendercanvas->TexMap(quadfrombounds(b.left, b.top, w, h), MakeColor4(opaquewhite), beEraser);
}

namespace {

// The shape's picture drawn within the box of its shape alone: everything
// outside the box would be erased by the clip.
void (*shapepicture)() = nullptr;

void shapepicturerender() {
  const Rroom* room = shownroom();
  TGfxCanvas* canvas = g.rendercanvas;
  if (canvas == nullptr || room == nullptr || shapepicture == nullptr) return;
  const TRect box = shapebox(*room);
  if (emptybox(box)) return;
  const TRect whole = canvas->ClipRect();
  canvas->SetClipRect(box);
  shapepicture();
  canvas->SetClipRect(whole);
}

}  // namespace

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
      g.fxshapename = style;
      shapepicture = picture;
      renderinto(shapepicturerender, target, true, 0);
      renderinto(fxshapemaskrender, mask, true, 0xFFFFFFFFu);
      renderinto(fxshapecliprender, target, false, 0);
    }
  };
  passes(0, g.fxshapetargets, reflectionrender);
  passes(1, g.fxmirrortargets, mirrorrender);
}

}  // namespace vm
