// The composition of a frame in window pixels: the scene picture of the
// frame shown (the targets drawn in the previous frame, or its pixelated
// copy) stretched into the viewport, bent, zoomed, turned and inverted by the
// screen effects, with its glow copies and motion-blur ghosts, then the
// interface picture and the black bars round it.
#include <cstdint>

#include "core/convert.h"
#include "render/render.h"
#include "render/render_local.h"
#include "state/globals.h"
#include "state/lookups.h"

namespace vm {

namespace {


TPoint2 pt(double x, double y) { return TPoint2{static_cast<Single>(x), static_cast<Single>(y)}; }

// The corner offsets of the picture (top-left, top-right, bottom-right,
// bottom-left), each pushing its corner outwards.
struct Tcorneroffsets {
  double x[4], y[4];
};

struct Tzoom {
  Tcorneroffsets corners;  // the effect's corners with the zoom's growth
  int zx, zy;              // the shift that keeps the zoom centre in place
};

Tzoom zoomedcorners() {
  const Reffects& e = g.effects;
  Tzoom z{};
  for (int k = 0; k < 4; ++k) {
    const TPoint& c = e.corners[k + 1];
    z.corners.x[k] = c.x;
    z.corners.y[k] = c.y;
  }
  const int percent = e.zoomnow;
  const int wz = roundint(g.gamewidth / 100.0 * percent - g.gamewidth);
  const int hz = roundint(g.gameheight / 100.0 * percent - g.gameheight);
  z.corners.x[1] += wz;
  z.corners.x[2] += wz;
  z.corners.y[2] += hz;
  z.corners.y[3] += hz;
  z.zx = roundint(e.zoomx / 100.0 * percent) - e.zoomx;
  z.zy = roundint(e.zoomy / 100.0 * percent) - e.zoomy;
  return z;
}

// The picture quad grown by e on every side, then turned by flip and mirror.
TPoint4 picturequad(const Tcorneroffsets& c, int zx, int zy, double e) {
  const TRect& v = g.viewport;
  TPoint4 q{pt(v.left - c.x[0] - zx - e, v.top - c.y[0] - zy - e),
            pt(v.right + c.x[1] - zx + e, v.top - c.y[1] - zy - e),
            pt(v.right + c.x[2] - zx + e, v.bottom + c.y[2] - zy + e),
            pt(v.left - c.x[3] - zx - e, v.bottom + c.y[3] - zy + e)};
  if (g.effects.flip) q = FlipQuad(q);
  if (g.effects.mirror) q = MirrorQuad(q);
  return q;
}

struct Tglow {
  TBlendingEffect blend;
  int copies;
};

// By glow type 1..5 (bloom, emboss, whoosh, hell, bright); any other type
// draws no copies.
Tglow glowof(int type) {
  switch (type) {
    case 1: return {beAdd, 6};
    case 2: return {beInvMultiply, 3};
    case 3: return {beNormal, 6};
    case 4: return {beMultiply, 2};
    case 5: return {beSrcColorAdd, 2};
    default: return {beNormal, 0};
  }
}

// The alpha byte of the glow copies: the top byte of glowalpha (an alpha in
// the top byte) scaled by the pulse level.
int glowalphabyte() {
  const double scaled = static_cast<double>(g.effects.glowalpha) * g.effects.glowshift;
  if (!(scaled > 0)) return 0;
  return static_cast<int>((static_cast<std::uint64_t>(roundint64(scaled)) >> 24) & 0xFF);
}

}  // namespace

void finalrender() {
  TGfxCanvas* canvas = g.rendercanvas;
  if (canvas == nullptr) return;
  const Reffects& e = g.effects;
  canvas->SetMipMapping(true);
  canvas->SetAntialias(g.fxblurmode);
  const TRect& v = g.viewport;
  const TPoint4 viewport = quadfromrect(v.left, v.top, v.right, v.bottom);
  const TPoint4 mapping = quadfrombounds(0, 0, g.gamewidth, g.gameheight);
  const Tzoom zoom = zoomedcorners();
  if (e.classicdark) canvas->FillRect(v.left, v.top, v.right - v.left, v.bottom - v.top, 0xFF222222u, beNormal);
  int base = g.scenetarget, d = 1;
  if (e.pixelate) {
    const int k = pixeldivisor(e.pixellevel);
    const int pixel = k == 2 ? g.pixeltarget2 : k == 4 ? g.pixeltarget4 : k == 8 ? g.pixeltarget8 : -1;
    if (pixel >= 0) base = pixel, d = k;
  }
  const bool shown = g.fadestate != Tfadestate::leer;
  TBlendingEffect blend = beNormal;
  if (shown && e.negative) {
    canvas->FillRect(v.left, v.top, v.right - v.left, v.bottom - v.top, opaquewhite, beNormal);
    blend = beInvMultiply;
  }
  TGfxCustomTexture* scene = base < 0 ? nullptr : targettexture(base + g.frameparity);
  const TPoint4 scenemapping = quadfrombounds(0, 0, g.gamewidth / d, g.gameheight / d);
  if (g.gamestate != Tgamestate::ingame) {
    if (scene != nullptr && !e.flip && !e.mirror) {
      canvas->UseTexturePx(scene, scenemapping);
      canvas->TexMap(viewport, MakeColor4(opaquewhite), beNormal);
    }
    return;
  }
  if (scene != nullptr) {
    canvas->UseTexturePx(scene, scenemapping);
    canvas->TexMap(picturequad(zoom.corners, zoom.zx, zoom.zy, 0), MakeColor4(opaquewhite), blend);
  }
  if (shown && e.glowshift > 0.0) {
    const Tglow glow = glowof(e.glowtype);
    const Cardinal colour = alphabits(glowalphabyte()) | 0xFFFFFFu;
    if (glow.copies > 0) blend = glow.blend;
    for (int i = 1; scene != nullptr && i <= glow.copies; ++i) {
      canvas->UseTexturePx(scene, scenemapping);
      canvas->TexMap(picturequad(zoom.corners, zoom.zx, zoom.zy, 4 * i), MakeColor4(colour), blend);
    }
  }
  if (e.motionblur && shown && e.motioncount > 10 && g.ghosttargets >= 0) {
    const Cardinal colour = (e.motionalpha & 0xFF000000u) | 0xFFFFFFu;
    for (int j = 4; j >= 1; --j) {
      int slot = e.ghostindex - 1 + j;
      if (slot > 5) slot -= 5;
      if (slot < 1 || slot > 5) continue;  // a ring index out of 1..5 names no slot
      Tcorneroffsets corners = zoom.corners;
      if (!e.ghostkeepcorners) {
        for (int k = 0; k < 4; ++k) {
          corners.x[k] = e.ghostcorners[slot][k + 1].x;
          corners.y[k] = e.ghostcorners[slot][k + 1].y;
        }
      }
      TGfxCustomTexture* ghost = targettexture(g.ghosttargets + slot - 1);
      if (ghost == nullptr) continue;
      canvas->UseTexturePx(ghost, mapping);
      canvas->TexMap(picturequad(corners, zoom.zx, zoom.zy, 0), MakeColor4(colour), blend);
    }
  }
  if (TGfxCustomTexture* ui = g.uitarget < 0 ? nullptr : targettexture(g.uitarget + g.frameparity)) {
    canvas->UseTexturePx(ui, mapping);
    canvas->TexMap(viewport, MakeColor4(opaquewhite), beNormal);
  }
  drawvideo();
  const int mw = g.monitorwidth, mh = g.monitorheight;
  if (v.left > 0) canvas->FillRect(0, 0, v.left, mh, opaqueblack, beNormal);
  if (v.right < mw) canvas->FillRect(v.right, 0, v.left + 10, mh, opaqueblack, beNormal);
  if (v.top > 0) canvas->FillRect(0, 0, mw, v.top, opaqueblack, beNormal);
  if (v.bottom < mh) canvas->FillRect(0, v.bottom, mw, v.top + 10, opaqueblack, beNormal);
}

}  // namespace vm
