// The world layer of a frame: the loading screen, the room shown with its
// layers in depth order, its screen overlays, and the room transition.
//
// Sections: loading screen - room pictures - depth lines - overlays -
// transitions - renderworld
#include <algorithm>
#include <array>
#include <cmath>

#include "core/convert.h"
#include "render/render.h"
#include "render/render_local.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "world/world.h"

namespace vm {

namespace {


bool loadingstate(Tgamestate s) {
  return s == Tgamestate::prepreloading || s == Tgamestate::preloading || s == Tgamestate::loading ||
         s == Tgamestate::isloading || s == Tgamestate::loadingdone;
}

// Takes a position and a size, not two corners. The canvas is used unchecked; renderworld returns
// early when there is none.
void fill(double x, double y, double w, double h, Cardinal colour, TBlendingEffect effect = beNormal) {
  g.rendercanvas->FillQuad(quadfrombounds(x, y, w, h), MakeColor4(colour), effect);
}

// ---- loading screen -------------------------------------------------------------
void drawloading() {
  // The engine state moves here, once per drawn frame, through the same
  // function the headless frames call.
  loadingfade();
  const int gw = g.gamewidth, gh = g.gameheight;
  const Rimg& img = g.loadingimage;
  if (const TGfxImage* image = pictureimage(img)) {
    const int w = img.width, h = img.height;
    // Both halves are whole numbers, so an odd size loses a pixel: a picture 101 wide in a game
    // 960 wide spans 430 to 530. White with a changing alpha fades the picture without tinting it.
    imagequad(image, quadfromrect(gw / 2 - w / 2, gh / 2 - h / 2, gw / 2 + w / 2, gh / 2 + h / 2), w, h,
              alphabits(g.loadingalpha) | 0xFFFFFFu, beNormal);
  }
  // While preloading only the picture shows; the status text waits for the other loading states.
  if (g.gamestate == Tgamestate::preloading) return;
  TGfxFont* system = g.fontobjects == nullptr ? nullptr : g.fontobjects->Items(g.systemfontindex);
  if (system == nullptr) return;
  const int width = roundint(system->TextWidth(g.loadingstatus));
  const Cardinal c = alphabits(g.loadingalpha) | 0xFFFFFFu;
  system->TextOut(TPoint2{static_cast<Single>(gw / 2 - width / 2), static_cast<Single>(gh - 20)}, g.loadingstatus,
                  MakeColor2(c), 1.0f);
}

// ---- room pictures ----------------------------------------------------------------
// The slot of a room picture, kept from the last frame while it still holds
// the key.
int roompicture(int& cache, const std::string& name) {
  if (name.empty()) return -1;
  // The slot may have been given to another picture since the last frame, or the room may have
  // changed, so its key is compared before it is reused. Slot 0 is not taken from the cache but
  // searched again.
  if (cache > 0 && slotholds(cache, "roo", -1, name)) return cache;
  // No extraction while drawing: a picture that is not registered gives -1, is looked up again in
  // the next frame and is left out until then.
  cache = findimage("roo", name, false);
  return cache;
}

void drawroompicture(int slot, double x, double y, Cardinal colour) {
  const TGfxImage* image = slotimage(slot);
  if (image == nullptr) return;
  const Rimg& img = std::as_const(g.imagetable)[slot];
  imagequad(image, quadfrombounds(x, y, img.width, img.height), img.width, img.height, colour, beNormal);
}

void drawobjects(const Rroom& r, int viewstyle) {
  // maxobj is cut to the table's size, so a larger count cannot index past the last object.
  const int last = std::min(r.maxobj, Rroomobjects::high);
  for (int i = 1; i <= last; ++i) {
    // Within one view style the objects are drawn in slot order, so a higher slot covers a lower
    // one.
    const Rroomobj& o = r.objekt[i];
    if (!o.instance.empty() && o.viewstyle == viewstyle && o.zustand > 0) drawroomobj(i, g.activeroom);
  }
}

// Live particles, when the set is drawn in this view (1 front, 2
// behindfront, 3 behindmiddle, 4 back); classic dark shows none.
void drawparticles(int view) {
  if (g.effects.classicdark || g.particleset.layer != view) return;
  for (int i = 1; i <= decltype(g.particles)::high; ++i)
    if (std::as_const(g.particles)[i].active) drawparticle(i);
}

// The picture of an fx shape drawn in the previous frame, over the game area.
void drawshapepicture(const Table<Integer, 1, 3>& targets, int k, const Rfxshape& s) {
  if (targets[k] < 0) return;
  // Each shape has a pair of targets, and frameparity picks one of the two: a first index of 12
  // gives 12 or 13. The shape's strength becomes the picture's alpha.
  texquad(targettexture(targets[k] + g.frameparity), quadfrombounds(0, 0, g.gamewidth, g.gameheight), g.gamewidth,
          g.gameheight, alphabits(static_cast<int>(s.strength)) | 0xFFFFFFu, beNormal);
}

void drawreflections(const Rroom& r) {
  if (!g.fxshapesenabled) return;
  for (int k = 1; k <= 3; ++k) {
    const Rfxshape& s = r.fxshape[k];
    // Only style 0 is drawn here, behind all depth lines; style 1 shapes take their place among
    // the lines in drawdepthlines.
    if (s.active && s.style == 0) drawshapepicture(g.fxshapetargets, k, s);
  }
}

// ---- depth lines ------------------------------------------------------------------
constexpr int depthlines = 96;

// The depth of a room character in fine lines, unrounded.
double chardepth(const Rroomchar& rc) {
  // A cell size of zero or less is replaced by 5, which also prevents a division by zero. With
  // cell 5, a y of 203 and a walkpixel.y of 3 give depth 40.
  const double cell = g.finecell > 0 ? g.finecell : 5;
  return (rc.position.y - rc.walkpixel.y) / cell;
}

// The nearest line, a fraction of exactly one half going down; at least 1.
int depthline(double v) {
  const double line = std::ceil(v - 0.5);
  if (!(line >= 1)) return 1;
  // Capped before the cast, since converting a double too large for int is undefined. The cap is
  // far beyond the last line, so such a character is left out.
  return line > 1e6 ? 1000000 : static_cast<int>(line);
}

// Works in two passes: the first marks the lines that hold something, the second walks them from
// back to front. On one line the mirror shapes come first, then the objects, then the characters,
// so a character covers an object at the same depth.
void drawdepthlines(const Rroom& r) {
  std::array<bool, depthlines + 1> marked{};
  std::array<int, 128> charline{};  // 0: not in this room
  std::array<double, 128> chardepths{};
  const int last = std::min(r.maxobj, Rroomobjects::high);
  for (int i = 1; i <= last; ++i) {
    const Rroomobj& o = r.objekt[i];
    if (!o.instance.empty() && o.viewstyle == 1 && o.middleplus >= 1 && o.middleplus <= depthlines)
      marked[static_cast<std::size_t>(o.middleplus)] = true;
  }
  for (int c = 1; c <= 127; ++c) {
    const Rroomchar& rc = std::as_const(g.roomchars)[c];
    if (rc.instance.empty() || rc.iswhere != r.name) continue;
    // The unrounded depth is kept beside the line number, because it decides the order of
    // characters that share a line.
    chardepths[static_cast<std::size_t>(c)] = chardepth(rc);
    const int line = depthline(chardepths[static_cast<std::size_t>(c)]);
    if (line > depthlines) continue;  // below the last line: not drawn
    charline[static_cast<std::size_t>(c)] = line;
    marked[static_cast<std::size_t>(line)] = true;
  }
  for (int k = 1; k <= 3; ++k) {
    const Rfxshape& s = r.fxshape[k];
    if (s.active && s.style == 1 && s.middle >= 1 && s.middle * 2 <= depthlines)
      marked[static_cast<std::size_t>(s.middle * 2)] = true;
  }
  // Room for all 127 characters, so even a line that holds every one of them fits.
  std::array<int, 127> order{};
  for (int line = 1; line <= depthlines; ++line) {
    if (!marked[static_cast<std::size_t>(line)]) continue;
    if (g.fxshapesenabled) {
      for (int k = 1; k <= 3; ++k) {
        const Rfxshape& s = r.fxshape[k];
        if (s.active && s.style == 1 && s.middle * 2 == line) drawshapepicture(g.fxmirrortargets, k, s);
      }
    }
    for (int i = 1; i <= last; ++i) {
      const Rroomobj& o = r.objekt[i];
      if (!o.instance.empty() && o.zustand > 0 && o.viewstyle == 1 && o.middleplus == line)
        drawroomobj(i, g.activeroom);
    }
    int n = 0;
    for (int c = 1; c <= 127; ++c) {
      if (charline[static_cast<std::size_t>(c)] == line) order[static_cast<std::size_t>(n++)] = c;
    }
    // Nearer (larger depth) last; equal depths keep slot order. An insertion
    // sort: stable, and it needs no buffer.
    for (int k = 1; k < n; ++k) {
      const int c = order[static_cast<std::size_t>(k)];
      int j = k;
      // Only a strictly larger depth moves up, which keeps equals in place: slots 3, 5 and 8 at
      // depths 40.2, 39.8 and 40.2 come out as 5, 3, 8.
      for (; j > 0 && chardepths[static_cast<std::size_t>(order[static_cast<std::size_t>(j - 1)])] >
                          chardepths[static_cast<std::size_t>(c)];
           --j)
        order[static_cast<std::size_t>(j)] = order[static_cast<std::size_t>(j - 1)];
      order[static_cast<std::size_t>(j)] = c;
    }
    for (int k = 0; k < n; ++k) {
      const int c = order[static_cast<std::size_t>(k)];
      const Rroomchar& rc = std::as_const(g.roomchars)[c];
      // sourcenum is checked against the table before the lookup; a character without a valid
      // source counts as having no useleft.
      const bool useleft = rc.sourcenum >= 1 && decltype(g.characters)::inrange(rc.sourcenum) &&
                           std::as_const(g.characters)[rc.sourcenum].useleft;
      // Direction 4 is drawn as the mirrored picture unless the source character has useleft set.
      drawchar(c, rc.startdirection == 4 && !useleft);
    }
  }
}

// ---- overlays ----
// The alphas along a bolt's path: the first piece fades from `from` to
// `to`, the inner pieces and the start of the last one have `inner`, and
// the last piece fades to `end`.
struct Tboltalphas {
  int from, to, inner, end;
};

// The path runs from the bolt's start through its inner points to its end, so 3 points make 4
// pieces. The colour needs an empty top byte, because the alpha is or-ed into it.
void drawboltpath(const Rbolt& b, const Table<TPoint2, 1, 20>& points, Cardinal colour, Tboltalphas a) {
  TGfxCanvas& canvas = *g.rendercanvas;
  const auto c = [&](int alpha) { return alphabits(alpha) | colour; };
  // Cut to the size of the point tables, so that a larger count cannot read past entry 20.
  const int n = std::clamp(b.points, 0, 20);
  const TPoint2 start{b.x1, b.y1}, end{b.x2, b.y2};
  if (n == 0) {
    // Without inner points the bolt is one straight line that takes the first and the last alpha
    // of the set.
    canvas.WuLine(start, end, c(a.from), c(a.end));
    return;
  }
  canvas.WuLine(start, points[1], c(a.from), c(a.to));
  for (int i = 1; i < n; ++i) canvas.WuLine(points[i], points[i + 1], c(a.inner), c(a.inner));
  canvas.WuLine(points[n], end, c(a.inner), c(a.end));
}

void drawbolts() {
  for (int n = 1; n <= decltype(g.bolts)::high; ++n) {
    const Rbolt& b = std::as_const(g.bolts)[n];
    if (!b.active) continue;
    const Cardinal colour = swaprb(static_cast<Cardinal>(b.color));
    // The glow follows the shape before the last reshape, the core the new one.
    if (b.previous[1].x != -199) drawboltpath(b, b.previous, colour, {0, 0x77, 0x88, 0});
    // An x of -199 in the first point leaves the path out. The core comes second and at full
    // alpha, so it lies over the glow.
    if (b.now[1].x != -199) drawboltpath(b, b.now, colour, {0xFF, 0xFF, 0xFF, 0xFF});
  }
}

// A texture of the noise or scanline family over the game area.
void drawoverlaytexture(int index, double mw, double mh, Cardinal colour, TBlendingEffect effect) {
  if (index < 0) return;
  texquad(targettexture(index), quadfrombounds(0, 0, g.gamewidth, g.gameheight), mw, mh, colour, effect);
}
void drawanimation() {
  const Rmovie& a = g.animation;
  // anipos must lie within the image table before it is used as an index; otherwise no picture is
  // shown.
  if (!a.active || a.count < 1 || !decltype(a.images)::inrange(a.anipos)) return;
  const int slot = a.images[a.anipos];
  const TGfxImage* image = slotimage(slot);
  if (image == nullptr) return;
  const Rimg& img = std::as_const(g.imagetable)[slot];
  // The right and bottom of display are passed as width and height, not as a far corner.
  imagequad(image, quadfrombounds(a.display.left, a.display.top, a.display.right, a.display.bottom), img.width,
            img.height, opaquewhite, beNormal);
}

void drawtextlines(const Rroom& r) {
  for (int i = 1; i <= decltype(g.textlines)::high; ++i) {
    const RTextline& t = std::as_const(g.textlines)[i];
    // Only lines bound to this room by name are drawn here, and only while they are switched on
    // and have text.
    if (t.binded != 1 || !t.zeigen || t.showntext.empty() || t.bindtext != r.name) continue;
    // Takes one channel out of the text colour, dims it by the room's light and puts it back in
    // place: 200 under a light of 128 becomes 100. The light is held to 0..255 first, as
    // lightchannel expects.
    const auto lit = [&](int shift, int k) {
      return static_cast<Cardinal>(lightchannel((t.farbe >> shift) & 0xFF, std::clamp(r.lightist[k], 0, 255)))
             << shift;
    };
    const Cardinal colour = lit(0, 1) | lit(8, 2) | lit(16, 3);
    // Text is placed in room coordinates, so the scroll position is taken off; wx then moves it
    // past the left bar. With x 500, scroll 200 and wx 40 it is drawn at 340.
    printtext(t.showntext, colour, t.fontnum, roundint(t.pos.x - r.position.x + r.wx),
              roundint(t.pos.y - r.position.y), 255, t.align);
  }
}

void drawscreenoverlays(const Rroom& r) {
  const int gw = g.gamewidth, gh = g.gameheight;
  Reffects& e = g.effects;
  if (e.fognow > 0) {
    // The fog takes half the room's light as its colour, so a full channel of 255 gives 127; its
    // strength is the top byte of fognow.
    const auto half = [&](int k) { return static_cast<Cardinal>(std::clamp(r.lightist[k], 0, 255) / 2); };
    fill(0, 0, gw, gh, (e.fognow & 0xFF000000u) | half(1) << 16 | half(2) << 8 | half(3));
  }
  // The frames count 0..15, two frames to a texture; a frame out of that
  // range (an edited save) shows no texture rather than another target.
  const auto noiseoverlay = [&](int base, int frame, Cardinal now) {
    if (now == 0 || base < 0 || frame < 0 || frame > 15) return;
    // Only the alpha byte of the current value is used. Frames 6 and 7 both show texture base + 3.
    drawoverlaytexture(base + frame / 2, g.gamewidth, g.gameheight, (now & 0xFF000000u) | 0xFFFFFFu, beNormal);
  };
  noiseoverlay(g.noisetargets, e.noiseframe, e.noisenow);
  noiseoverlay(g.colornoisetargets, e.colornoiseframe, e.colornoisenow);
  if (e.scanlines)
    drawoverlaytexture(g.scanlinetarget, 512, 512, (e.scanlinealpha & 0xFF000000u) | 0xFFFFFFu, beShadow);
  if (e.monitor) {
    // The counter moves once per drawn frame and runs 1..50. The bands stay in place for counts
    // 1..25 and sit a quarter of the height lower for 26..50.
    ++e.monitorcount;
    if (e.monitorcount > 50) e.monitorcount = 1;
    const int offset = e.monitorcount < 26 ? 0 : gh / 4;
    const Cardinal band = e.monitoralpha & 0xFF000000u;
    // Three bands half a screen apart, so others still cross the picture when one has left it. At
    // height 480 they start at the line, 240 and 480 below it, and are 96 high.
    for (const int y : {e.monitorline + offset, e.monitorline + gh / 2 + offset, e.monitorline + gh + offset})
      fill(0, y, gw, gh / 5, band);
  }
  if (e.super8) {
    // Each flicker step adds 15 to every channel, so 4 brightens by 60; from 17 on the value stays
    // at 255.
    const Cardinal grey = static_cast<Cardinal>(std::clamp(e.flicker * 15, 0, 255));
    fill(0, 0, gw, gh, opaqueblack | grey << 16 | grey << 8 | grey, beAdd);
    for (int k = 1; k <= 3; ++k) {
      const auto x = static_cast<Single>(e.scratchx[k]);
      // Each scratch runs the full height and leans 4 pixels to the right.
      g.rendercanvas->WuLine(TPoint2{x, 0}, TPoint2{x + 4, static_cast<Single>(gh)}, 0x44000000u, 0x66000000u);
    }
    if (e.dustcount < 4) {
      for (int q = 1; q <= 2; ++q) {
        const auto& d = e.dust[q];
        g.rendercanvas->FillQuad(TPoint4{d[1], d[2], d[3], d[4]},
                                 MakeColor4Corners(0x66000000u, 0x44000000u, 0x99000000u, 0x77000000u), beNormal);
      }
    }
  }
  if (e.flashalpha > 0) fill(0, 0, gw, gh, alphabits(e.flashalpha) | 0xFFFFFFu);
  // The side bars come last, because the pictures and overlays before them also paint the strips
  // beside the room.
  if (g.widescreen && r.wx > 0) {
    fill(0, 0, r.wx, gh, opaqueblack);
    fill(gw - r.wx, 0, r.wx, gh, opaqueblack);
  }
}

void drawroom(const Rroom& r) {
  // One remembered slot for each of the two pictures, shared by all rooms; after a room change the
  // key check in roompicture finds the new one.
  static int parallaxslot = -1, mainslot = -1;
  const bool dark = g.effects.classicdark;
  // Both room pictures get the same shift, so shaking and sliding do not move them against each
  // other.
  const int jx = g.jigglex + g.slideoffset.x, jy = g.jiggley + g.slideoffset.y;
  if (!dark) {
    const int slot = roompicture(parallaxslot, r.paraimage);
    // The parallax picture moves at half the scroll, which makes it look farther away: at position
    // 300 it has moved 150 and the main picture 300.
    drawroompicture(slot, r.wx - r.position.x / 2 + jx, -(r.position.y / 2) + jy, roomlight(r));
  }
  drawparticles(4);
  const int main = roompicture(mainslot, r.mainimage);
  // In classic dark the main picture is still drawn, but with black in place of the room's light.
  drawroompicture(main, r.wx - r.position.x + jx, -r.position.y + jy, dark ? opaqueblack : roomlight(r));
  // From here the order is the depth order: view style 0 lies behind the depth lines, style 1 is
  // sorted into them and style 2 lies in front. Changing the order of these calls changes what
  // covers what.
  drawobjects(r, 0);
  drawreflections(r);
  drawparticles(3);
  drawdepthlines(r);
  drawparticles(2);
  drawobjects(r, 2);
  drawanimation();
  drawtextlines(r);
  drawbolts();
  drawparticles(1);
  drawscreenoverlays(r);
}

// ---- transitions ------------------------------------------------------------------
void drawtransition() {
  const int gw = g.gamewidth, gh = g.gameheight;
  // Progress 0 is fully covered and 255 fully open, so a fade-out runs this value down and a
  // fade-in runs it up.
  const int p = std::clamp(g.fadeprogress, 0, 255);
  TGfxCanvas& canvas = *g.rendercanvas;
  switch (g.screenchange) {
    case 1:
      fill(0, 0, gw, gh, alphabits(255 - p));
      break;
    case 2: {
      // Bars close in from all four edges. At height 480, h is 240 at progress 0, so top and
      // bottom meet, and 0 at 255. The side bars overlap the bottom one, which does not show
      // because all are opaque.
      const int h = roundint((gh / 2) / 255.0 * (255 - p));
      const int w = roundint((gw / 2) / 255.0 * (255 - p));
      fill(0, 0, gw, h, opaqueblack);
      fill(0, gh - h, gw, h, opaqueblack);
      fill(0, h, w, gh - h, opaqueblack);
      fill(gw - w, h, w, gh - h, opaqueblack);
      break;
    }
    case 3: {
      // The factor 2 makes the hole reach the screen's edges at half the progress and grow to
      // twice the screen by 255. At height 480, progress 51 gives ry 96.
      const int ry = roundint((gh / 2) / 255.0 * 2 * p);
      const int rx = roundint((gw / 2) / 255.0 * 2 * p);
      const int x1 = gw / 2 - rx, y1 = gh / 2 - ry;
      const int x2 = x1 + 2 * rx, y2 = y1 + 2 * ry;
      imagequad(pictureimage(g.holeimage), quadfromrect(x1, y1, x2, y2), 512, 512, opaquewhite, beNormal);
      // The area around the hole is filled only while its edge is on or close to the screen. The
      // bars start at -1, so a height of y1 + 1 ends exactly at the hole's upper edge.
      if (gh / 2 - ry > -2) {
        fill(-1, -1, gw + 2, y1 + 1, opaqueblack);
        fill(-1, y2, gw + 2, gh + 2, opaqueblack);
      }
      if (gw / 2 - rx > -2) {
        fill(-1, -1, x1 + 1, gh + 2, opaqueblack);
        fill(x2, -1, gw + 2, gh + 2, opaqueblack);
      }
      break;
    }
    case 4: {
      const int l = gh / 10;
      const int b = 256 - g.fadeprogress;
      // Ten strips, each 10 steps behind the one above. At height 480 a strip is 48 high; progress
      // 200 gives b 56, so strips 0 to 5 are 48, 46, 36, 26, 16 and 6 high and the rest are open.
      for (int i = 0; i <= 9 && 10 * i < b; ++i) fill(0, i * l, gw, std::min(b - 10 * i, l), opaqueblack);
      break;
    }
    case 5: {
      const double cx = gw / 2, cy = gh / 2;
      for (int k = 0; k <= 3; ++k) {
        // Each quarter of the screen takes 64 steps. Progress 100 leaves 155 steps, so quarters 0
        // and 1 are full, quarter 2 has 27 and quarter 3 is not drawn.
        const int v = std::min(255 - g.fadeprogress - 64 * k, 64);
        if (v <= 0) continue;
        const double dy = roundint(gh / 64.0 * v), dx = roundint(gw / 64.0 * v);
        TPoint4 q{};
        const auto pt = [](double x, double y) { return TPoint2{static_cast<Single>(x), static_cast<Single>(y)}; };
        // The last corner is given twice, which makes the quad a triangle from the centre. Its
        // outer points lie a full screen size from the centre, so the slanted side passes through
        // the screen's corner once the quarter is full.
        if (k == 0) q = {pt(cx, cy), pt(cx, -cy), pt(cx + dx, dy - cy), pt(cx + dx, dy - cy)};
        if (k == 1) q = {pt(cx, cy), pt(3 * cx, cy), pt(3 * cx - dx, cy + dy), pt(3 * cx - dx, cy + dy)};
        if (k == 2) q = {pt(cx, cy), pt(cx, 3 * cy), pt(cx - dx, 3 * cy - dy), pt(cx - dx, 3 * cy - dy)};
        if (k == 3) q = {pt(cx, cy), pt(-cx, cy), pt(dx - cx, cy - dy), pt(dx - cx, cy - dy)};
        canvas.FillQuad(q, MakeColor4(opaqueblack), beNormal);
      }
      break;
    }
    default:
      break;
  }
}

void drawblendtransition() {
  const int fp = g.fadeprogress;
  // The snapshot of the old picture fades as the progress rises: 100 gives alpha 155. A progress
  // outside 0..255 leaves it opaque.
  int a = fp >= 0 && fp <= 255 ? 255 - fp : 255;
  // Until the fade-in starts the snapshot stays fully opaque, whatever the progress, and hides
  // what is drawn beneath it.
  if (g.fadestate == Tfadestate::fadeout || g.fadestate == Tfadestate::leer) a = 255;
  texquad(targettexture(g.transitiontarget), quadfrombounds(0, 0, g.gamewidth, g.gameheight), g.gamewidth,
          g.gameheight, alphabits(a) | 0xFFFFFFu, beNormal);
}

}  // namespace

// ---- renderworld --------------------------------------------------------------------
void renderworld() {
  // The one canvas check for this layer: fill and several other helpers use the canvas without
  // testing it.
  if (g.rendercanvas == nullptr) return;
  if (loadingstate(g.gamestate)) drawloading();
  // Read after drawloading, because loadingfade can change the state; a frame that ends the
  // loading can then already show the room.
  const bool ingame = g.gamestate == Tgamestate::ingame;
  const bool roomexists = g.activeroom >= 1 && decltype(g.rooms)::inrange(g.activeroom);
  if (ingame && g.fadestate != Tfadestate::leer && roomexists) drawroom(std::as_const(g.rooms)[g.activeroom]);
  // A fade-in is drawn in any game state, a fade-out only in the game.
  if (g.fadestate == Tfadestate::fadein || (g.fadestate == Tfadestate::fadeout && ingame)) drawtransition();
  if (ingame && g.fadestate == Tfadestate::leer) fill(-1, -1, g.gamewidth + 2, g.gameheight + 2, opaqueblack);
  // Changes numbered above 5 are the blend transitions, which drawtransition ignores. The snapshot
  // comes after the black fill, so between two rooms it shows instead of black.
  if (ingame && g.screenchange > 5 && g.fadestate != Tfadestate::voll) drawblendtransition();
}

}  // namespace vm
