// What a frame leaves undone and must not show: a target's levels made only
// when a shrunk draw reads them and a clear that covers only what was drawn
// (the composition of a transparent target's drawn part is in the shared
// provider suite).
#include <functional>

#include "gfx/d3d11/d3d11_local.h"
#include "gfx/d3d11/d3d11fixture.h"

namespace vm {

using DX11Frame = Tdx11fixture;

TEST_F(DX11Frame, ATargetsLevelsShowEachDrawingOnceShrunk) {
  auto layer = target(64, 64, true);
  auto* levels = static_cast<TDX11RenderTargetTexture*>(layer.get());
  auto shown = target(16, 8);
  TSystemSurface scratch, out;
  setmipmapping(true);
  // One colour a drawing: every level of a fresh chain is that colour, a
  // stale one the colour before.
  for (std::uint32_t colour : {0xFFFFFFFFu, 0xFF000000u, 0xFF2080C0u}) {
    drawto(
        *layer, 0, [&](TGfxCanvas& cv) { cv.FillRect(0, 0, 64, 64, colour, beNormal); }, scratch);
    EXPECT_TRUE(levels->MipsStale());
    drawto(
        *shown, 0,
        [&](TGfxCanvas& cv) {
          // A texel copy reads level 0 alone: the levels wait.
          cv.UseTexturePx(layer.get(), MakeQuadBounds(0, 0, 8, 8));
          cv.TexMap(MakeQuadBounds(0, 0, 8, 8), MakeColor4(0xFFFFFFFFu), beNormal);
          EXPECT_TRUE(levels->MipsStale());
          drawtexture(cv, layer.get(), 8, 0, 8, 8);  // an eighth of the size: level 3
          EXPECT_FALSE(levels->MipsStale());
        },
        out);
    EXPECT_EQ(out.GetPixel(3, 3), colour);
    EXPECT_TRUE(colornear(out.GetPixel(12, 3), colour, 1)) << std::hex << colour;
  }
  // Without mipmapping the sampler reads level 0 alone: the levels wait.
  drawto(
      *layer, 0, [&](TGfxCanvas& cv) { cv.FillRect(0, 0, 64, 64, 0xFFFFFFFFu, beNormal); }, scratch);
  drawto(
      *shown, 0,
      [&](TGfxCanvas& cv) {
        cv.SetMipMapping(false);
        drawtexture(cv, layer.get(), 8, 0, 8, 8);
      },
      out);
  EXPECT_TRUE(levels->MipsStale());
  EXPECT_EQ(out.GetPixel(12, 3), 0xFFFFFFFFu);
}

TEST_F(DX11Frame, AClearLeavesNothingOfTheLastDrawing) {
  const std::uint32_t background = 0xFF102030u, other = 0xFF405060u;
  auto red = texture(8, 8, [](int, int) { return 0xFFFF0000u; });
  const std::function<void(TGfxCanvas&)> nothing = [](TGfxCanvas&) {};
  const struct {
    const char* name;
    std::function<void(TGfxCanvas&)> draw;
  } drawings[] = {
      {"rectangle", [](TGfxCanvas& cv) { cv.FillRect(5, 6, 7, 3, 0xFFFFFFFFu, beNormal); }},
      {"line",
       [](TGfxCanvas& cv) {
         cv.Line(TPoint2{1, 30}, TPoint2{47, 2}, 0xFFFFFFFFu, 0xFFFFFFFFu);
       }},
      {"pixel in the far corner",
       [](TGfxCanvas& cv) {
         cv.PutPixel(TPoint2{47, 31}, 0xFFFFFFFFu);
       }},
      {"quad over every edge", [&](TGfxCanvas& cv) { drawtexture(cv, red.get(), -4, -4, 60, 40); }},
      {"turned quad",
       [&](TGfxCanvas& cv) {
         cv.UseTexture(red.get(), MakeQuadBounds(0, 0, 1, 1));
         cv.TexMap(RotatedQuad(TPoint2{24, 16}, TPoint2{30, 6}, TPoint2{15, 3}, 0.7f, 1.0f), MakeColor4(0xFFFFFFFFu),
                   beNormal);
       }},
      {"two drawings apart",
       [](TGfxCanvas& cv) {
         cv.FillRect(0, 0, 3, 3, 0xFFFFFFFFu, beNormal);
         cv.Flush();
         cv.FillRect(44, 28, 4, 4, 0xFFFFFFFFu, beAdd);
       }},
  };
  for (const auto& d : drawings) {
    auto t = target(48, 32);
    TSystemSurface drawn, out;
    drawto(*t, background, d.draw, drawn);
    ASSERT_FALSE(coverageis(drawn, background, [](int, int) { return false; })) << d.name << " drew nothing";
    drawto(*t, background, nothing, out);  // the same colour: only the drawn part needs it
    EXPECT_TRUE(coverageis(out, background, [](int, int) { return false; })) << d.name;
    drawto(*t, background, d.draw, drawn);
    drawto(*t, other, nothing, out);
    EXPECT_TRUE(coverageis(out, other, [](int, int) { return false; })) << d.name << ", another colour";
  }
}

}  // namespace vm
