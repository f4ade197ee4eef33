// The Direct3D 9 provider against the OpenGL provider: a busy engine-like
// frame drawn by both agrees within 1 per channel. (Where they differ by
// design, the frame does not go: no primitive without an effect, colour
// effects only over opaque pixels, filters set inside the scenes.)
#include <cmath>

#include "gfx/gl/glfixture.h"

namespace vm {

namespace {

std::uint32_t nextrandom(std::uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

}  // namespace

class DX9AgainstGL : public Tglfixture {
 protected:
  // The frame: a scene target with mipmaps and depth holding a background,
  // sprites of their own textures in every effect, fills, lines and pixels;
  // an interface target with glyphs of one atlas; both composed into the
  // window, the scene shrunk and the interface one to one.
  void frame(const Tgfxprovider& p, TSystemSurface& out) {
    useprovider(p);
    std::uint32_t seed = 5;
    auto random = [&](int n) { return static_cast<int>(nextrandom(seed) % static_cast<std::uint32_t>(n)); };
    auto background = texture(160, 120, [&](int x, int y) { return 0xFF000000u | (x * 1597u + y * 51749u) % 0xFFFFFFu; });
    auto atlas = texture(
        128, 128, [&](int x, int y) { return ((x % 16 < 12 && y % 16 < 14) ? 0xFF000000u : 0x00000000u) | 0xE0C0A0u; },
        true);
    std::vector<std::unique_ptr<TGfxLockableTexture>> sprites;
    for (int i = 0; i < 24; ++i)
      sprites.push_back(texture(
          8 + random(40), 8 + random(40),
          [&](int x, int y) { return (x == 0 || y == 0) ? 0x40FF8000u : 0xFF000000u | ((x * 37 + y * 11 + i * 90) & 0xFFFFFFu); },
          i % 2 == 0));
    auto scene = target(256, 256, true, true);
    auto ui = target(256, 256);
    TSystemSurface ignored;
    drawto(
        *scene, 0xFF102030u,
        [&](TGfxCanvas& cv) {
          cv.UseTexturePx(background.get(), MakeQuadBounds(0, 0, 160, 120));
          cv.TexMap(MakeQuadBounds(0, 0, 256, 256), MakeColor4(0xFFFFFFFFu), beNormal);
          for (std::size_t i = 0; i < sprites.size(); ++i) {
            auto& s = sprites[i];
            const auto effect = static_cast<TBlendingEffect>(beNormal + static_cast<int>(i) % 8);
            const float x = static_cast<float>(random(200)), y = static_cast<float>(random(200));
            cv.UseTexturePx(s.get(), MakeQuadBounds(0, 0, static_cast<float>(s->Width()), static_cast<float>(s->Height())));
            cv.TexMap(MakeQuadBounds(x, y, static_cast<float>(s->Width()), static_cast<float>(s->Height())),
                      MakeColor4(0xC0FFFFFFu), effect == beEraser ? beNormal : effect);
          }
          cv.FillRect(20, 200, 60, 30, 0x8020FF40u, beNormal);
          cv.FillRect(TRect{100, 180, 180, 220}, MakeColor4Corners(0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu),
                      beAdd);
          for (int i = 0; i < 10; ++i) cv.Line(TPoint2{5.0f + i * 9, 5}, TPoint2{40.0f + i * 3, 90}, 0xFFFFFFFFu, 0xFF2060FFu);
          for (int i = 0; i < 40; ++i) cv.PutPixel(static_cast<float>(200 + i % 10), static_cast<float>(10 + i / 10), 0xFFFFFF00u);
          cv.WuLine(TPoint2{150, 20}, TPoint2{250, 70}, 0xFFFFFFFFu, 0xFFFF8000u);
        },
        ignored);
    drawto(
        *ui, 0,
        [&](TGfxCanvas& cv) {
          for (int i = 0; i < 120; ++i) {
            const int cell = random(64);
            cv.UseTexturePx(atlas.get(), MakeQuadBounds(static_cast<float>(cell % 8 * 16), static_cast<float>(cell / 8 * 16), 12, 14));
            cv.TexMap(MakeQuadBounds(static_cast<float>(8 + i % 20 * 12), static_cast<float>(150 + i / 20 * 16), 12, 14),
                      MakeColor4(0xFFFFE0C0u), beNormal);
          }
        },
        ignored);
    drawwindow(
        0xFF000000u,
        [&](TGfxCanvas& cv) {
          cv.SetMipMapping(true);
          cv.UseTexturePx(scene.get(), MakeQuadBounds(0, 0, 256, 256));
          cv.TexMap(MakeQuadBounds(10, 10, 200, 200), MakeColor4(0xFFFFFFFFu), beNormal);
          cv.UseTexturePx(scene.get(), MakeQuadBounds(0, 0, 256, 256));
          cv.TexMap(MakeQuadBounds(220, 10, 256, 256), MakeColor4(0xFFFFFFFFu), beNormal);
          cv.UseTexturePx(ui.get(), MakeQuadBounds(0, 0, 256, 256));
          cv.TexMap(MakeQuadBounds(220, 10, 256, 256), MakeColor4(0xFFFFFFFFu), beNormal);
        },
        out);
  }
};

TEST_F(DX9AgainstGL, BusyFrameAgreesWithOpenGLWithinOne) {
  const Tgfxprovider* gl = findgfxprovider("gl");
  const Tgfxprovider* dx9 = findgfxprovider("d3d9");
  ASSERT_TRUE(gl && dx9);
  TSystemSurface a, b;
  frame(*gl, a);
  frame(*dx9, b);
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  int wrong = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (!colornear(b.GetPixel(x, y), a.GetPixel(x, y), 1) && ++wrong <= 10)
        ADD_FAILURE() << "at " << x << "," << y << std::hex << ": 0x" << b.GetPixel(x, y) << " instead of 0x"
                      << a.GetPixel(x, y);
  EXPECT_EQ(wrong, 0);
}

}  // namespace vm
