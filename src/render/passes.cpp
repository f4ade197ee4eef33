// The screen-effect passes: render handlers that run with an effect's render
// target bound (copies of the scene, the pixelation shrink, the warp-speed,
// heat and underwater distortions drawn from one work copy in shifted
// stripes, and the noise and scanline textures made once), and the frame's
// sequence that runs them. The fx-shape passes are in fxshapes.cpp.
//
// Sections: targets - copies - textures - distortions - the frame's passes
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "render/render.h"
#include "render/render_local.h"
#include "state/globals.h"
#include "state/lookups.h"

namespace vm {

// ---- targets ----------------------------------------------------------------------
int drawnparity() { return g.frameparity ^ 1; }

int worktarget(int n) { return g.worktargets < 0 ? -1 : g.worktargets + n + drawnparity(); }

void renderinto(void (*pass)(), int index, bool clear, Cardinal background) {
  if (g.renderdevice == nullptr || g.rendertargets == nullptr || index < 0) return;
  TGfxRenderTargetTexture* target = effecttarget(index);
  if (target == nullptr) return;
  g.renderdevice->RenderTo([pass](TGfxDevice&) { pass(); }, background, clear, target);
}

namespace {

TPoint4 gamearea(double dx = 0, double dy = 0) { return quadfrombounds(dx, dy, g.gamewidth, g.gameheight); }

// A target holding a game picture, mapped 1:1 over the game area moved by
// (dx, dy).
void drawgamepicture(int index, Cardinal colour, TBlendingEffect effect, double dx = 0, double dy = 0) {
  texquad(targettexture(index), gamearea(dx, dy), g.gamewidth, g.gameheight, colour, effect);
}

constexpr Cardinal white(int alpha) { return static_cast<Cardinal>(alpha & 0xFF) << 24 | 0xFFFFFFu; }

// Calls run(top, rows) for each run of the rows 0..count-1 that keep(y) picks.
template <typename Keep>
void forrowruns(int count, Keep keep, const std::function<void(int top, int rows)>& run) {
  int top = -1;
  for (int y = 0; y <= count; ++y) {
    const bool in = y < count && keep(y);
    if (in && top < 0) top = y;
    if (!in && top >= 0) {
      run(top, y - top);
      top = -1;
    }
  }
}

// The game picture of a target shifted right by dx, over the rows top ..
// top + rows - 1 alone. The clip cuts the whole picture's quad rather than
// drawing a smaller one, so every pixel samples the texture exactly where
// the whole quad samples it. This stands for a striped copy of the picture
// with the other rows erased: those rows would be drawn transparent, which
// draws nothing.
void drawgamerows(int index, Cardinal colour, double dx, int top, int rows) {
  g.rendercanvas->SetClipRect(TRect{0, top, g.gamewidth + 2, top + rows});
  drawgamepicture(index, colour, beNormal, dx);
}

}  // namespace

// ---- copies -----------------------------------------------------------------------
void copyrenderblack() {
  if (g.rendercanvas == nullptr) return;
  g.rendercanvas->FillRect(-10, -10, g.gamewidth + 20, g.gameheight + 20, opaqueblack, beNormal);
  drawgamepicture(g.scenetarget + g.frameparity, opaquewhite, beNormal);
}

void snapshotroom() { renderinto(copyrenderblack, g.transitiontarget, false, 0); }

void copyrender() { drawgamepicture(g.scenetarget + g.frameparity, opaquewhite, beNormal); }

void copyrender2() { drawgamepicture(g.scenetarget + drawnparity(), opaquewhite, beNormal); }

// ---- textures ---------------------------------------------------------------------
namespace {

constexpr int noiseside = 512;

// A noise picture of 513 x 513 random points, column by column, each of
// Perpoint random numbers: the last row and column fall outside the texture
// but still take their random numbers, which keeps the game's random
// sequence where the scripts expect it. The points are set on the CPU and
// drawn as one texture: a quarter of a million points drawn one by one is
// what made the loading screen stand still for about a second.
constexpr std::size_t noisedrawn = noiseside + 1;
constexpr std::size_t greynumbers = noisedrawn * noisedrawn, colournumbers = 3 * greynumbers;

// The texture the noise pictures go through: makeeffecttextures has its
// sixteen share one, made at the first; a picture drawn alone makes its own.
bool sharingnoise = false;
std::unique_ptr<TGfxLockableTexture> sharednoise;

std::unique_ptr<TGfxLockableTexture> makenoisetexture() {
  std::unique_ptr<TGfxLockableTexture> texture = GfxFactory().CreateLockableTexture();
  if (!texture) return nullptr;
  texture->SetWidth(noiseside);
  texture->SetHeight(noiseside);
  texture->SetFormat(apf_A8R8G8B8);
  texture->SetMipMapping(false);
  if (!texture->Initialize()) return nullptr;
  return texture;
}

template <std::size_t Perpoint, typename Colour>
void drawnoise(Colour colour) {
  TGfxCanvas* canvas = g.rendercanvas;
  if (canvas == nullptr) return;
  // Every number is written before it is read.
  constexpr std::size_t count = noisedrawn * noisedrawn * Perpoint;
  const auto numbers = std::make_unique_for_overwrite<std::uint8_t[]>(count);
  randombytes(255, std::span<std::uint8_t>(numbers.get(), count));
  std::unique_ptr<TGfxLockableTexture> own;
  if (sharingnoise && !sharednoise) sharednoise = makenoisetexture();
  TGfxLockableTexture* texture = sharingnoise ? sharednoise.get() : (own = makenoisetexture()).get();
  if (texture == nullptr) return;
  void* bits = nullptr;
  int pitch = 0;
  texture->Lock(TRect{0, 0, noiseside, noiseside}, bits, pitch);
  if (bits == nullptr) return;
  for (std::size_t y = 0; y < noiseside; ++y) {
    auto* row = reinterpret_cast<Cardinal*>(static_cast<std::uint8_t*>(bits) + static_cast<std::ptrdiff_t>(y) * pitch);
    for (std::size_t x = 0; x < noiseside; ++x) row[x] = colour(&numbers[(x * noisedrawn + y) * Perpoint]);
  }
  texture->Unlock();
  // Texel for texel, opaque over the cleared target: the same pixels the
  // points gave. The draw goes out before the texture is freed or filled
  // again.
  texquad(texture, quadfrombounds(0, 0, noiseside, noiseside), noiseside, noiseside, opaquewhite, beNormal);
  canvas->Flush();
}

}  // namespace

void noiserender() {
  drawnoise<1>([](const std::uint8_t* v) { return opaqueblack | Cardinal{v[0]} << 16 | Cardinal{v[0]} << 8 | v[0]; });
}

// Each point takes its blue, green and red in that order.
void colornoiserender() {
  drawnoise<3>([](const std::uint8_t* v) { return opaqueblack | Cardinal{v[2]} << 16 | Cardinal{v[1]} << 8 | v[0]; });
}

void scanlinerender() {
  TGfxCanvas* canvas = g.rendercanvas;
  if (canvas == nullptr) return;
  for (int i = 0; i <= 170; ++i) {
    const auto y = static_cast<float>(3 * i + 2);
    canvas->Line(0, y, 512, y, opaqueblack);
  }
}

void effecttexturesahead() {
  std::vector<std::size_t> blocks;
  if (g.noisetargets >= 0) blocks.insert(blocks.end(), 8, greynumbers);
  if (g.colornoisetargets >= 0) blocks.insert(blocks.end(), 8, colournumbers);
  startrandomahead(255, std::move(blocks));
}

void makeeffecttextures() {
  sharingnoise = true;
  if (g.noisetargets >= 0)
    for (int i = 0; i < 8; ++i) renderinto(noiserender, g.noisetargets + i, true, 0);
  if (g.colornoisetargets >= 0)
    for (int i = 0; i < 8; ++i) renderinto(colornoiserender, g.colornoisetargets + i, true, 0);
  sharednoise.reset();
  sharingnoise = false;
  renderinto(scanlinerender, g.scanlinetarget, true, 0);
}

// ---- distortions --------------------------------------------------------------------
int pixeldivisor(int level) {
  switch (level) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    default: return 0;
  }
}

void pixelaterender() {
  const int k = pixeldivisor(g.effects.pixellevel);
  if (k == 0) return;
  texquad(targettexture(g.scenetarget + g.frameparity), quadfrombounds(0, 0, g.gamewidth / k, g.gameheight / k),
          g.gamewidth, g.gameheight, opaquewhite, beNormal);
}

void warpspeedrender() {
  if (g.fadestate == Tfadestate::leer) return;
  const int a = ((g.effects.warpstrength & 0xFF) + 128) % 256;
  for (int n = 0; n < 2; ++n) {
    const double dx = (random(3) - 1.5) / 10;
    const double dy = (random(3) - 1.5) / 10;
    drawgamepicture(worktarget(0), white(a), beNormal, dx, dy);
  }
}

namespace {

// The rows of heat pass `pass`: those whose heat line equals it.
void heatrows(int pass, const std::function<void(int top, int rows)>& run) {
  const Reffects& e = g.effects;
  const int last = std::min(g.gameheight - 1, decltype(e.heatlines)::high);
  forrowruns(last + 1, [&](int y) { return e.heatlines[y] == pass; }, run);
}

}  // namespace

void heatrender() {
  if (g.rendercanvas == nullptr || g.fadestate == Tfadestate::leer || g.effects.heatcount <= 0) return;
  const TRect whole = g.rendercanvas->ClipRect();
  const double shift[2] = {0.7, 1.4};
  for (const int pass : {1, 2}) {
    g.effects.heatpass = static_cast<Byte>(pass);
    heatrows(pass, [&](int top, int rows) {
      drawgamerows(worktarget(0), white(0x88), shift[pass - 1], top, rows);
    });
  }
  g.rendercanvas->SetClipRect(whole);
}

namespace {

struct Tband {
  int start, height;
};
struct Tbands {
  int count;
  Tband band[3];
};
constexpr Tbands underwaterbands[4] = {
    {3, {{0, 4}, {12, 12}, {24, 32}}},
    {2, {{0, 12}, {24, 40}, {}}},
    {2, {{0, 36}, {44, 12}, {}}},
    {2, {{0, 44}, {56, 8}, {}}},
};

// The rows of underwater pass `pass` (1..4): those outside its bands, which
// repeat every 64 rows moved up by the effect's count.
void underwaterrows(int pass, const std::function<void(int top, int rows)>& run) {
  if (pass < 1 || pass > 4 || g.gameheight <= 0) return;
  const Tbands& bands = underwaterbands[pass - 1];
  const int repeats = g.gameheight / 64 + 1;
  const int o = g.effects.underwatercount;
  std::vector<bool> kept(static_cast<std::size_t>(g.gameheight), true);
  for (int b = 0; b <= repeats; ++b)
    for (int i = 0; i < bands.count; ++i) {
      const int top = 64 * b - o + bands.band[i].start;
      for (int y = std::max(top, 0); y < std::min(top + bands.band[i].height, g.gameheight); ++y)
        kept[static_cast<std::size_t>(y)] = false;
    }
  forrowruns(g.gameheight, [&](int y) { return kept[static_cast<std::size_t>(y)]; }, run);
}

}  // namespace

void underwaterrender() {
  if (g.rendercanvas == nullptr || g.fadestate == Tfadestate::leer) return;
  const TRect whole = g.rendercanvas->ClipRect();
  const double shift[4] = {0.5, 1, -0.5, -1};
  for (int pass = 1; pass <= 4; ++pass) {
    g.effects.underwaterpass = pass;
    underwaterrows(pass, [&](int top, int rows) {
      drawgamerows(worktarget(0), opaquewhite, shift[pass - 1], top, rows);
    });
  }
  g.rendercanvas->SetClipRect(whole);
}

namespace {

bool heatrowsmarked() {
  const Reffects& e = g.effects;
  const int last = std::min(g.gameheight, decltype(e.heatlines)::high);
  for (int y = 0; y <= last; ++y)
    if (e.heatlines[y] == 1 || e.heatlines[y] == 2) return true;
  return false;
}

}  // namespace

// ---- the frame's passes -----------------------------------------------------------
void rendereffectpasses() {
  Reffects& e = g.effects;
  const int p = drawnparity();
  const int scene = g.scenetarget < 0 ? -1 : g.scenetarget + p;
  if (e.pixelate) {
    const int k = pixeldivisor(e.pixellevel);
    const int base = k == 2 ? g.pixeltarget2 : k == 4 ? g.pixeltarget4 : k == 8 ? g.pixeltarget8 : -1;
    if (base >= 0) renderinto(pixelaterender, base + p, true, 0);
  }
  if (e.warpspeed) {
    renderinto(copyrender, worktarget(0), true, 0);
    renderinto(warpspeedrender, scene, false, 0);
  }
  // A heat table with no row marked 1 or 2 (a calm start, the end of a
  // fade) would erase both work copies completely and add two transparent
  // copies: the same picture without the passes.
  if (e.heatcount > 0 && heatrowsmarked()) {
    renderinto(copyrender2, worktarget(0), true, 0);
    renderinto(heatrender, scene, false, 0);
  }
  if (e.underwater) {
    renderinto(copyrender2, worktarget(0), true, 0);
    renderinto(underwaterrender, scene, false, 0);
  }
  if (e.ghostcapture) {
    // A ring index out of 1..5 (a hand-edited save) starts the ring again
    // rather than writing past the ghost targets.
    if (e.ghostindex < 1 || e.ghostindex > 5) e.ghostindex = 1;
    if (g.ghosttargets >= 0) renderinto(copyrender2, g.ghosttargets + e.ghostindex - 1, true, 0);
    if (!e.ghostkeepcorners) {
      for (int c = 1; c <= 4; ++c) {
        const TPoint& corner = std::as_const(e.corners)[c];
        e.ghostcorners[e.ghostindex][c] = TPoint2{static_cast<Single>(corner.x), static_cast<Single>(corner.y)};
      }
    }
    e.ghostindex = e.ghostindex >= 5 ? 1 : e.ghostindex + 1;
    e.ghostcapture = false;
  }
}

}  // namespace vm
