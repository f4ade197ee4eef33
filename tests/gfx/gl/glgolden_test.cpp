// Whole scenes against golden pictures made by the OpenGL provider on
// llvmpipe and checked by eye: coverage exact, colours within 2 per channel,
// for every provider (the scenes use nothing where they differ by design but
// the alpha left by translucent drawing, compared only where the provider
// blends alpha as OpenGL does).
// A missing golden picture (or VM_UPDATE_GOLDEN=1 on the OpenGL provider)
// is written instead of compared.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gfx/gl/glfixture.h"
#include "support/png.h"

namespace vm {

class Golden : public Tproviderfixture {
 protected:
  void compare(const std::string& name, const TSystemSurface& picture) {
    std::string path = std::string(VM_GOLDEN_DIR) + "/" + name + ".png";
    const char* update = std::getenv("VM_UPDATE_GOLDEN");
    const bool first = &provider() == &gfxproviders().front();
    if (first && ((update && std::string(update) == "1") || !std::filesystem::exists(path))) {
      ASSERT_TRUE(writepng(path, picture.Width(), picture.Height(), picture.Bits()));
      GTEST_SKIP() << "wrote " << path;
    }
    int width = 0, height = 0;
    std::vector<std::uint32_t> golden;
    ASSERT_TRUE(readpng(path, width, height, golden)) << path;
    ASSERT_EQ(width, picture.Width());
    ASSERT_EQ(height, picture.Height());
    int wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint32_t want = golden[static_cast<std::size_t>(y) * width + x], have = picture.GetPixel(x, y);
        bool coverage = (want == 0) == (have == 0);
        if (provider().alphaweighsitself) want = (want & 0x00FFFFFFu) | (have & 0xFF000000u);
        if ((!coverage || !colornear(have, want, 2)) && ++wrong <= 10)
          ADD_FAILURE() << name << " at " << x << "," << y << std::hex << ": 0x" << have << " instead of 0x" << want;
      }
    EXPECT_EQ(wrong, 0) << name;
  }
};
VM_PROVIDER_SUITE(Golden);

TEST_P(Golden, Shapes) {
  auto t = target(160, 120);
  TSystemSurface out;
  drawto(
      *t, 0,
      [](TGfxCanvas& cv) {
        cv.FillRect(TRect{4, 4, 60, 40}, MakeColor4Corners(0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu),
                    beNormal);
        cv.FrameRect(TRect{70, 4, 150, 44}, MakeColor4(0xFFFFFF00u), beNormal);
        cv.FillTri(TPoint2{90, 10}, TPoint2{140, 38}, TPoint2{76, 40}, 0x80FF00FFu, 0xC000FFFFu, 0xFFFFFFFFu, beAdd);
        for (int i = 0; i < 8; ++i)
          cv.Line(TPoint2{4.0f + i * 7, 50}, TPoint2{30.0f + i * 4, 110}, 0xFFFFFFFFu, 0xFF2060FFu);
        cv.WuLine(TPoint2{70, 52}, TPoint2{154, 80}, 0xFFFFFFFFu, 0xFFFF8000u);
        cv.WuLine(TPoint2{70, 112}, TPoint2{100, 56}, 0xFF80FF80u, 0xFF80FF80u);
        cv.FillCircle(128, 92, 20, 24, MakeColor4Corners(0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu), beNormal);
        cv.Circle(TPoint2{128, 92}, 24, 16, 0xFFFFFFFFu);
      },
      out);
  compare("gl_shapes", out);
}

TEST_P(Golden, LayersBlendedAndComposed) {
  // A layer with sprites in every effect, composed smaller, larger, mirrored
  // and flipped into a second target with mipmaps and linear filtering.
  auto sprite = texture(16, 16, [](int x, int y) {
    std::uint32_t alpha = (x == 0 || y == 0 || x == 15 || y == 15) ? 0x40u : 0xFFu;
    return alpha << 24 | static_cast<std::uint32_t>(x * 16) << 16 | static_cast<std::uint32_t>(y * 16) << 8 | 0x80u;
  });
  auto layer = target(128, 128, true);
  TSystemSurface out;
  drawto(
      *layer, 0xFF203040u,
      [&](TGfxCanvas& cv) {
        cv.FillRect(TRect{0, 64, 128, 128}, MakeColor4Corners(0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu),
                    beNormal);
        for (int e = beNormal; e <= beEraser; ++e) {
          float x = static_cast<float>((e - 1) % 4 * 32 + 4), y = static_cast<float>((e - 1) / 4 * 64 + 40);
          drawtexture(cv, sprite.get(), x, y, 24, 24, static_cast<TBlendingEffect>(e), 0xC0FFFFFFu);
        }
      },
      out);
  auto t = target(192, 144);
  setmipmapping(true);
  drawto(
      *t, 0,
      [&](TGfxCanvas& cv) {
        drawtexture(cv, layer.get(), 0, 0, 128, 128);
        cv.UseTexture(layer.get(), MirrorQuad(MakeQuadBounds(0, 0, 1, 1)));
        cv.TexMap(MakeQuadBounds(128, 0, 64, 64), MakeColor4(0xFFFFFFFFu), beNormal);
        cv.UseTexture(layer.get(), FlipQuad(MakeQuadBounds(0, 0, 1, 1)));
        cv.TexMap(MakeQuadBounds(128, 64, 40, 40), MakeColor4(0xFFFFFFFFu), beNormal);
        cv.UseTexture(layer.get(), MakeQuadBounds(0.25f, 0.25f, 0.25f, 0.25f));
        cv.TexMap(RotatedQuad(TPoint2{160, 124}, TPoint2{40, 40}, TPoint2{20, 20}, 0.5f, 0.5f), MakeColor4(0xFFFFFFFFu),
                  beAdd);
      },
      out);
  compare("gl_layers", out);
}

}  // namespace vm
