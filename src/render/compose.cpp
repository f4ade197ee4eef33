// The composition of a frame in window pixels: the scene and interface
// pictures of the frame shown (the targets drawn in the previous frame)
// stretched into the viewport, and the black bars round it.
#include "core/convert.h"
#include "render/render.h"
#include "render/render_local.h"
#include "state/globals.h"
#include "state/lookups.h"

namespace vm {

namespace {


TPoint2 pt(double x, double y) { return TPoint2{static_cast<Single>(x), static_cast<Single>(y)}; }

// The picture quad: the viewport with the corner offsets pushing each corner
// outwards and the zoom's growth and shift, then turned by flip and mirror.
TPoint4 picturequad() {
  const TRect& v = g.viewport;
  const Reffects& e = g.effects;
  TPoint c[4] = {e.corners[1], e.corners[2], e.corners[3], e.corners[4]};
  const int z = e.zoomnow;
  const int wz = roundint(g.gamewidth / 100.0 * z - g.gamewidth);
  const int hz = roundint(g.gameheight / 100.0 * z - g.gameheight);
  c[1].x += wz;
  c[2].x += wz;
  c[2].y += hz;
  c[3].y += hz;
  const int zx = roundint(e.zoomx / 100.0 * z) - e.zoomx;
  const int zy = roundint(e.zoomy / 100.0 * z) - e.zoomy;
  TPoint4 q{pt(v.left - c[0].x - zx, v.top - c[0].y - zy), pt(v.right + c[1].x - zx, v.top - c[1].y - zy),
            pt(v.right + c[2].x - zx, v.bottom + c[2].y - zy), pt(v.left - c[3].x - zx, v.bottom + c[3].y - zy)};
  if (e.flip) q = FlipQuad(q);
  if (e.mirror) q = MirrorQuad(q);
  return q;
}

}  // namespace

void finalrender() {
  TGfxCanvas* canvas = g.rendercanvas;
  if (canvas == nullptr) return;
  canvas->SetMipMapping(true);
  canvas->SetAntialias(g.fxblurmode);
  const TRect& v = g.viewport;
  const TPoint4 viewport = quadfromrect(v.left, v.top, v.right, v.bottom);
  const TPoint4 mapping = quadfrombounds(0, 0, g.gamewidth, g.gameheight);
  // (The classic-dark base, the pixelated source and the negative come with
  // the screen effects.)
  TGfxCustomTexture* scene = targettexture(g.scenetarget + g.frameparity);
  if (g.gamestate != Tgamestate::ingame) {
    if (scene != nullptr && !g.effects.flip && !g.effects.mirror) {
      canvas->UseTexturePx(scene, mapping);
      canvas->TexMap(viewport, MakeColor4(opaquewhite), beNormal);
    }
    return;
  }
  if (scene != nullptr) {
    canvas->UseTexturePx(scene, mapping);
    canvas->TexMap(picturequad(), MakeColor4(opaquewhite), beNormal);
  }
  // (The glow copies and the motion-blur ghosts come here with the screen
  // effects.)
  if (TGfxCustomTexture* ui = targettexture(g.uitarget + g.frameparity)) {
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
