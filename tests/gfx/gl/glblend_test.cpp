// Colours of every provider's canvas: every blending effect over a known
// background, texture filtering with and without mipmaps, and batching.
#include "gfx/gl/glfixture.h"

#include <algorithm>
#include <cmath>

namespace vm {

namespace {

enum Tfactor { zero, one, srcalpha, invsrcalpha, srccolor, invsrccolor, dstalpha };

struct Tblend {
  TBlendingEffect effect;
  Tfactor srcrgb, dstrgb, srca, dsta;
};

// What each effect must do: result = source x its factor + target x its factor.
const Tblend blends[] = {
    {beNormal, srcalpha, invsrcalpha, one, one},
    {beShadow, zero, invsrcalpha, one, one},
    {beAdd, srcalpha, one, one, one},
    {beMultiply, zero, srccolor, srcalpha, dstalpha},
    {beInvMultiply, zero, invsrccolor, srcalpha, dstalpha},
    {beSrcColor, srccolor, invsrccolor, srcalpha, dstalpha},
    {beSrcColorAdd, srccolor, one, srcalpha, dstalpha},
    {beEraser, zero, invsrcalpha, zero, invsrcalpha},
};

double channel(std::uint32_t c, int shift) { return ((c >> shift) & 0xFF) / 255.0; }

double factor(Tfactor f, std::uint32_t src, std::uint32_t dst, int shift) {
  switch (f) {
    case zero:
      return 0;
    case one:
      return 1;
    case srcalpha:
      return channel(src, 24);
    case invsrcalpha:
      return 1 - channel(src, 24);
    case srccolor:
      return channel(src, shift);
    case invsrccolor:
      return 1 - channel(src, shift);
    case dstalpha:
      return channel(dst, 24);
  }
  return 0;
}

std::uint32_t blended(const Tblend& b, std::uint32_t src, std::uint32_t dst) {
  std::uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    bool alpha = shift == 24;
    double v = channel(src, shift) * factor(alpha ? b.srca : b.srcrgb, src, dst, shift) +
               channel(dst, shift) * factor(alpha ? b.dsta : b.dstrgb, src, dst, shift);
    result |= static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)) << shift;
  }
  return result;
}

}  // namespace

class Blend : public Tproviderfixture {};
VM_PROVIDER_SUITE(Blend);

TEST_P(Blend, EveryEffectOverAKnownBackground) {
  const std::uint32_t background = 0xC0406080u;
  const std::uint32_t sources[] = {0x80C020A0u, 0xFF30D0F0u, 0x10FFFFFFu};
  auto t = target(32, 32);
  for (Tblend b : blends) {
    if (!provider().coloreffectsweighalpha && b.srca == srcalpha) {
      b.srca = one;  // Direct3D 9 adds the alphas for the colour effects
      b.dsta = one;
    }
    if (provider().alphaweighsitself && b.effect != beEraser) {
      b.srca = srcalpha;  // Direct3D 11: the source alpha times itself, plus the target's
      b.dsta = one;
    }
    for (std::uint32_t src : sources) {
      TSystemSurface out;
      // Filled and textured: the texel is white, so texel x colour = colour.
      auto tex = texture(4, 4, [](int, int) { return white; });
      drawto(
          *t, background,
          [&](TGfxCanvas& cv) {
            cv.FillRect(0, 0, 8, 8, src, b.effect);
            drawtexture(cv, tex.get(), 8, 0, 8, 8, b.effect, src);
          },
          out);
      std::uint32_t expected = blended(b, src, background);
      EXPECT_TRUE(colornear(out.GetPixel(3, 3), expected, 1))
          << "fill, effect " << int(b.effect) << std::hex << " source 0x" << src;
      EXPECT_TRUE(colornear(out.GetPixel(11, 3), expected, 1)) << "texture, effect " << int(b.effect);
      EXPECT_EQ(out.GetPixel(20, 20), background);
    }
  }
}

TEST_P(Blend, NoBlendingWritesTheSourceAndAlmostTransparentIsDropped) {
  auto t = target(32, 32);
  TSystemSurface out;
  drawto(
      *t, 0xC0406080u,
      [](TGfxCanvas& cv) {
        cv.FillRect(0, 0, 4, 4, 0x80102030u, beUnknown);
        cv.FillRect(4, 0, 4, 4, 0x00FFFFFFu, beUnknown);  // alpha below 1/256: discarded
        cv.FillRect(8, 0, 4, 4, 0x01FFFFFFu, beUnknown);
      },
      out);
  // Without an effect Direct3D 9 keeps whatever blending was set last.
  EXPECT_EQ(out.GetPixel(5, 1), 0xC0406080u);
  if (provider().unknowneffectwrites) {
    EXPECT_EQ(out.GetPixel(1, 1), 0x80102030u);
    EXPECT_EQ(out.GetPixel(9, 1), 0x01FFFFFFu);
  } else {
    EXPECT_NE(out.GetPixel(9, 1), 0xC0406080u);  // alpha 1 in 255 passes the alpha test
  }
}

TEST_P(Blend, BilinearFilteringBetweenTexels) {
  // A ramp 0, 85, 170, 255 across four texels, copied one to one and then
  // magnified twice in the same batch: inner pixels of the magnified quad
  // sit a quarter texel off the centres.
  auto tex = texture(4, 4, [](int x, int) { return 0xFF000000u | static_cast<std::uint32_t>(x * 85) * 0x010101u; });
  auto t = target(16, 16);
  TSystemSurface out;
  drawto(
      *t, black,
      [&](TGfxCanvas& cv) {
        drawtexture(cv, tex.get(), 10, 10, 4, 4);
        drawtexture(cv, tex.get(), 0, 0, 8, 8);
      },
      out);
  EXPECT_EQ(canvas().CacheStall(), 1);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(out.GetPixel(10 + x, 11), 0xFF000000u | (x * 85) * 0x010101u);
  for (int x = 1; x < 7; ++x) {
    double position = (x + 0.5) / 2 - 0.5;
    int left = static_cast<int>(position);
    double v = (left + (position - left)) * 85;
    std::uint32_t expected = 0xFF000000u | static_cast<std::uint32_t>(std::lround(v)) * 0x010101u;
    EXPECT_TRUE(colornear(out.GetPixel(x, 4), expected, 2)) << "x " << x;
  }
}

TEST_P(Blend, MipmappingAndAntialiasChooseTheFilter) {
  // A checker of 2 x 2 texel cells shrunk four times: nearest sampling of
  // level 0 hits one colour of cells everywhere, the other filters average.
  auto tex = texture(
      64, 64, [](int x, int y) { return ((x / 2 + y / 2) % 2) ? white : black; }, true);
  struct Tcase {
    bool antialias, mipmapping;
    std::uint32_t expected;
    int tolerance;
  } cases[] = {
      {false, false, black, 0},
      {true, false, 0xFF808080u, 2},
      // Direct3D 11 samples nearest from level 0 whenever Antialias is off.
      {false, true, provider().pointignoresmipmaps ? black : 0xFF808080u, 2},
      {true, true, 0xFF808080u, 2},
  };
  auto t = target(32, 32);
  for (const Tcase& c : cases) {
    setantialias(c.antialias);
    setmipmapping(c.mipmapping);
    TSystemSurface out;
    drawto(
        *t, 0xFF0000FFu, [&](TGfxCanvas& cv) { drawtexture(cv, tex.get(), 0, 0, 16, 16); }, out);
    for (int y = 0; y < 16; y += 5)
      for (int x = 0; x < 16; x += 5)
        EXPECT_TRUE(colornear(out.GetPixel(x, y), c.expected, c.tolerance))
            << "antialias " << c.antialias << " mipmapping " << c.mipmapping << " at " << x << "," << y;
  }
}

TEST_P(Blend, MipmapsOfATargetFollowWhatWasLastDrawn) {
  auto source = target(64, 64, true);
  auto t = target(16, 16);
  setmipmapping(true);
  for (std::uint32_t color : {0xFFFF0000u, 0xFF00FF00u}) {
    TSystemSurface out;
    drawto(
        *source, color, [](TGfxCanvas&) {}, out);
    drawto(
        *t, black, [&](TGfxCanvas& cv) { drawtexture(cv, source.get(), 0, 0, 8, 8); }, out);
    EXPECT_TRUE(colornear(out.GetPixel(4, 4), color, 1));
  }
}

TEST_P(Blend, BatchesFlushOnlyWhenSomethingChanges) {
  auto a = texture(4, 4, [](int, int) { return white; });
  auto b = texture(4, 4, [](int, int) { return 0xFFFF0000u; });
  auto t = target(64, 64);
  // Just over what one batch holds (a quad takes six indices).
  const int quads = provider().batchcapacity / 6 + 18;
  struct Tcase {
    const char* name;
    std::function<void(TGfxCanvas&)> draw;
    int flushes;
  } cases[] = {
      {"same texture twice",
       [&](TGfxCanvas& cv) {
         drawtexture(cv, a.get(), 0, 0, 4, 4);
         drawtexture(cv, a.get(), 4, 0, 4, 4);
       },
       1},
      {"line then quad",
       [&](TGfxCanvas& cv) {
         cv.Line(0, 10, 10, 10, white);
         drawtexture(cv, a.get(), 0, 0, 4, 4);
       },
       2},
      {"textures alternating",
       [&](TGfxCanvas& cv) {
         for (int i = 0; i < 10; ++i) drawtexture(cv, i % 2 ? b.get() : a.get(), i * 4, 0, 4, 4);
       },
       10},
      {"effect change",
       [&](TGfxCanvas& cv) {
         cv.FillRect(0, 0, 4, 4, white, beNormal);
         cv.FillRect(4, 0, 4, 4, white, beAdd);
       },
       2},
      {"same texture one to one, then scaled up and down",
       [&](TGfxCanvas& cv) {
         drawtexture(cv, a.get(), 0, 0, 4, 4);
         drawtexture(cv, a.get(), 10, 0, 16, 16);
         drawtexture(cv, a.get(), 30, 0, 2, 2);
         drawtexture(cv, a.get(), 40, 0, 4, 4);
       },
       1},
      {"a batch and a bit of quads of one texture",
       [&](TGfxCanvas& cv) {
         for (int i = 0; i < quads; ++i) drawtexture(cv, a.get(), i % 60, 0, 4, 4);
       },
       2},
  };
  for (bool antialias : {true, false}) {
    setantialias(antialias);
    for (const Tcase& c : cases) {
      TSystemSurface out;
      drawto(*t, black, c.draw, out);
      EXPECT_EQ(canvas().CacheStall(), c.flushes) << c.name << ", antialias " << antialias;
    }
  }
}

TEST_P(Blend, MipmapsMadeForAShrunkQuadKeepTheBatch) {
  // A mipmapped target freshly drawn (its chain is made only when a quad
  // shrinks it), copied one to one and then shrunk four times in one batch.
  auto checker = texture(64, 64, [](int x, int y) { return ((x / 2 + y / 2) % 2) ? white : black; });
  auto source = target(64, 64, true);
  auto t = target(128, 64);
  setmipmapping(true);
  for (bool antialias : {true, false}) {
    TSystemSurface out;
    drawto(
        *source, black, [&](TGfxCanvas& cv) { drawtexture(cv, checker.get(), 0, 0, 64, 64); }, out);
    setantialias(antialias);
    drawto(
        *t, 0xFF0000FFu,
        [&](TGfxCanvas& cv) {
          drawtexture(cv, source.get(), 0, 0, 64, 64);
          drawtexture(cv, source.get(), 64, 0, 16, 16);
        },
        out);
    EXPECT_EQ(canvas().CacheStall(), 1) << "antialias " << antialias;
    for (int y = 0; y < 64; y += 7)
      for (int x = 0; x < 64; x += 7)
        EXPECT_EQ(out.GetPixel(x, y), ((x / 2 + y / 2) % 2) ? white : black) << x << "," << y;
    for (int y = 0; y < 16; y += 5)
      for (int x = 64; x < 80; x += 5) {
        // Nearest from level 0: the texel under the pixel's centre.
        int u = (x - 64) * 4 + 2, v = y * 4 + 2;
        std::uint32_t expected =
            !antialias && provider().pointignoresmipmaps ? (((u / 2 + v / 2) % 2) ? white : black) : 0xFF808080u;
        EXPECT_TRUE(colornear(out.GetPixel(x, y), expected, 2)) << "antialias " << antialias << " at " << x << "," << y;
      }
    setantialias(true);
  }
}

TEST_P(Blend, TextureChosenBeforeAFlushDrawsOnlyWhereKept) {
  auto red = texture(4, 4, [](int, int) { return 0xFFFF0000u; });
  auto t = target(16, 16);
  TSystemSurface out;
  drawto(
      *t, black,
      [&](TGfxCanvas& cv) {
        cv.UseTexture(red.get(), MakeQuadBounds(0, 0, 1, 1));
        cv.Flush();
        cv.TexMap(MakeQuadBounds(0, 0, 8, 8), MakeColor4(white), beNormal);
      },
      out);
  // The Direct3D canvases forget it: the quad is drawn without a texture,
  // reading white (Direct3D 9) or transparent black and so nothing at all
  // (Direct3D 11).
  const std::uint32_t untextured = provider().untexturedtexel >> 24 ? provider().untexturedtexel : black;
  EXPECT_EQ(out.GetPixel(4, 4), provider().keepstexture ? 0xFFFF0000u : untextured);
}

}  // namespace vm
