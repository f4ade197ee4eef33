// The canvas, its shader effects and the textures: program choice, the
// per-scene states, what a flush forgets, the discard threshold, blending,
// clipping, mipmaps, and the texture objects' lives.
#include <cstring>
#include <memory>

#include "gfx/d3d11/d3d11_local.h"
#include "gfx/d3d11/d3d11fixture.h"
#include "gfx/d3d11/layer/d11.h"

namespace vm {

using DX11Canvas = Tdx11fixture;

// The grey quad and the coloured one go into the same scene, so the canvas has to change its
// program in the middle of it.
TEST_F(DX11Canvas, LuminanceTexturesUseTheAchromaticProgram) {
  auto grey = texture(2, 2, [](int, int) { return 0xFFC8C8C8u; }, false, apf_A8L8);
  // An ASSERT, because the format search may give a colour format where the two-channel one is not
  // supported, and the program checks below would then mean nothing.
  ASSERT_EQ(grey->Format(), apf_A8L8);
  auto colour = texture(2, 2, [](int, int) { return 0xFF0000FFu; });
  auto t = target(8, 4);
  auto* cv = static_cast<TDX11Canvas*>(&canvas());
  TSystemSurface out;
  int stallsbefore = 0;
  drawto(*t, 0, [&](TGfxCanvas&) {
    drawtexture(*cv, grey.get(), 0, 0, 4, 4);
    EXPECT_EQ(cv->ActiveProgram(), cpTexturedAchromatic);
    // Read while the grey quad is still queued. The next quad needs another program, so the queued
    // batch has to be drawn first and the count rises by exactly one.
    stallsbefore = cv->CacheStall();
    drawtexture(*cv, colour.get(), 4, 0, 4, 4);
    EXPECT_EQ(cv->CacheStall(), stallsbefore + 1);  // the switch drew the grey quad
    EXPECT_EQ(cv->ActiveProgram(), cpTextured);
  }, out);
  EXPECT_TRUE(colornear(out.GetPixel(1, 1), 0xFFC8C8C8u, 1));
  EXPECT_EQ(out.GetPixel(5, 1), 0xFF0000FFu);
}

TEST_F(DX11Canvas, EachSceneStartsWithLinearFilteringAndNoMipmaps) {
  // Both states are set to the opposite of what the scene must show, so the checks pass only if
  // starting a scene sets them again.
  canvas().SetAntialias(false);
  canvas().SetMipMapping(true);
  auto t = target(4, 4);
  TSystemSurface out;
  drawto(*t, 0, [](TGfxCanvas& cv) {
    EXPECT_TRUE(cv.GetAntialias());
    EXPECT_FALSE(cv.GetMipMapping());
  }, out);
}

TEST_F(DX11Canvas, AFlushForgetsTheTexture) {
  auto red = texture(2, 2, [](int, int) { return 0xFFFF0000u; });
  auto t = target(4, 4);
  TSystemSurface out;
  drawto(*t, 0xFF000000u, [&](TGfxCanvas& cv) {
    // The texture is chosen before the flush and not chosen again after it, so the TexMap below
    // has no texture to draw with.
    cv.UseTexture(red.get(), MakeQuadBounds(0, 0, 1, 1));
    cv.SetAntialias(true);  // flushes
    cv.TexMap(MakeQuadBounds(0, 0, 4, 4), MakeColor4(0xFFFFFFFFu), beNormal);
  }, out);
  // The predicate is false everywhere: each pixel must still be the background, neither red nor
  // the white of the vertex colours.
  EXPECT_TRUE(coverageis(out, 0xFF000000u, [](int, int) { return false; }));
}

TEST_F(DX11Canvas, NearlyTransparentFragmentsAreDiscarded) {
  // Multiplying by black blackens whatever is drawn; a dropped fragment
  // leaves the white background. Alpha 1/255 is above the 1/256 threshold.
  auto t = target(4, 2);
  for (std::uint32_t alpha : {0u, 1u}) {
    SCOPED_TRACE(alpha);
    auto tex = texture(1, 1, [&](int, int) { return alpha << 24; });
    TSystemSurface out;
    drawto(*t, 0xFFFFFFFFu, [&](TGfxCanvas& cv) {
      // The same black reaches the target in two ways, as a vertex colour here and as a texel
      // below, so the threshold is checked with and without a texture.
      cv.FillRect(0, 0, 2, 2, alpha << 24, beMultiply);
      cv.UseTexture(tex.get(), MakeQuadBounds(0, 0, 1, 1));
      cv.TexMap(MakeQuadBounds(2, 0, 2, 2), MakeColor4(0xFFFFFFFFu), beMultiply);
    }, out);
    const std::uint32_t expected = alpha == 0 ? 0xFFFFFFFFu : 0xFF000000u;
    // The OR sets alpha to 255 on the value read, which leaves only the colour to compare. Alpha 0
    // must leave white, alpha 1 must leave black.
    EXPECT_EQ(out.GetPixel(0, 0) | 0xFF000000u, expected) << "solid";
    EXPECT_EQ(out.GetPixel(2, 0) | 0xFF000000u, expected) << "textured";
  }
}

TEST_F(DX11Canvas, UnknownEffectDrawsUnblendedAfterABlendedBatch) {
  auto t = target(4, 2);
  TSystemSurface out;
  drawto(*t, 0xFFFFFFFFu, [](TGfxCanvas& cv) {
    // Black at alpha 128 over white leaves 255 x (1 - 128 / 255) = 127, the 0x7F expected below.
    // This batch turns blending on, and the next one must not inherit it.
    cv.FillRect(0, 0, 2, 2, 0x80000000u, beNormal);
    cv.FillRect(2, 0, 2, 2, 0x80000000u, beUnknown);
  }, out);
  EXPECT_TRUE(colornear(out.GetPixel(0, 0), 0xFF7F7F7Fu, 1));
  EXPECT_EQ(out.GetPixel(2, 0), 0x80000000u);  // written as it is
}

TEST_F(DX11Canvas, PixelsAndLinesLandOnTheirPixels) {
  auto t = target(16, 8);
  TSystemSurface out;
  drawto(*t, 0, [](TGfxCanvas& cv) {
    cv.PutPixel(TPoint2{3, 5}, 0xFFFFFFFFu);
    // The end point is not drawn: the line from x = 0 to x = 10 lights pixels 0 to 9, as the
    // predicate below demands.
    cv.Line(TPoint2{0, 1}, TPoint2{10, 1}, 0xFFFFFFFFu);
  }, out);
  EXPECT_TRUE(coverageis(out, 0, [](int x, int y) { return (x == 3 && y == 5) || (y == 1 && x < 10); }));
}

TEST_F(DX11Canvas, ClippingCountsFromTheTopInTargets) {
  auto t = target(16, 8);
  TSystemSurface out;
  drawto(*t, 0, [](TGfxCanvas& cv) {
    // Right and bottom are exclusive, so columns 2 to 9 and rows 1 to 3 remain. Counted from the
    // bottom of this 8-row target, the same rectangle would light rows 4 to 6 instead.
    cv.SetClipRect(TRect{2, 1, 10, 4});
    cv.FillRect(0, 0, 16, 8, 0xFFFFFFFFu, beNormal);
    // Read inside the scene, where the clip is still in force; it must come back in the same
    // top-down coordinates it was given in.
    TRect clip = cv.ClipRect();
    EXPECT_EQ(clip, (TRect{2, 1, 10, 4}));
  }, out);
  EXPECT_TRUE(coverageis(out, 0, [](int x, int y) { return x >= 2 && x < 10 && y >= 1 && y < 4; }));
}

TEST_F(DX11Canvas, MipmappedTexturesAndTargetsShowTheirAverageWhenSmall) {
  // Black and white columns: at an eighth of the size every level-3 texel is grey.
  auto stripes = [](int x, int) { return (x & 1) ? 0xFFFFFFFFu : 0xFF000000u; };
  // 64 pixels drawn as 8 is a reduction by 8, or 2 to the power 3, hence level 3. The average of 0
  // and 255 is 127.5, so 0x7F with a tolerance of 2 is expected.
  auto tex = texture(64, 64, stripes, true);
  auto layer = target(64, 64, true);
  TSystemSurface scratch;
  drawto(*layer, 0, [&](TGfxCanvas& cv) {
    // The stripes are copied one to one with the point filter, so the target's top level holds the
    // same pure black and white columns as the texture.
    cv.SetAntialias(false);
    drawtexture(cv, tex.get(), 0, 0, 64, 64);
  }, scratch);
  // Called after the drawing, because the smaller levels are derived from the pixels the top level
  // holds at that moment.
  layer->UpdateMipmaps();
  auto t = target(16, 8);
  TSystemSurface out;
  drawto(*t, 0, [&](TGfxCanvas& cv) {
    // Has to be set inside the scene, since each scene starts with mipmapping off. Without it the
    // shrunk draws would read the top level and could hit a pure black or white column.
    cv.SetMipMapping(true);
    drawtexture(cv, tex.get(), 0, 0, 8, 8);
    drawtexture(cv, layer.get(), 8, 0, 8, 8);
  }, out);
  EXPECT_TRUE(colornear(out.GetPixel(3, 3), 0xFF7F7F7Fu, 2)) << "texture";
  EXPECT_TRUE(colornear(out.GetPixel(11, 3), 0xFF7F7F7Fu, 2)) << "target";
}

TEST_F(DX11Canvas, DynamicTexturesShowEachUnlock) {
  auto tex = texture(2, 2, [](int, int) { return 0xFFFF0000u; }, false, apf_A8R8G8B8, true);
  auto t = target(4, 4);
  TSystemSurface first, second;
  // Drawn once before the change, so that a copy left over from this draw would show as red in the
  // second picture.
  drawto(*t, 0, [&](TGfxCanvas& cv) { drawtexture(cv, tex.get(), 0, 0, 4, 4); }, first);
  // All four texels are changed, each by its own SetPixel, so the later draw is wholly green only
  // if none of the writes is lost.
  tex->SetPixel(0, 0, 0xFF00FF00u);
  tex->SetPixel(1, 0, 0xFF00FF00u);
  tex->SetPixel(0, 1, 0xFF00FF00u);
  tex->SetPixel(1, 1, 0xFF00FF00u);
  drawto(*t, 0, [&](TGfxCanvas& cv) {
    cv.SetAntialias(false);
    drawtexture(cv, tex.get(), 0, 0, 4, 4);
  }, second);
  EXPECT_EQ(first.GetPixel(2, 2), 0xFFFF0000u);
  EXPECT_EQ(second.GetPixel(2, 2), 0xFF00FF00u);
}

TEST_F(DX11Canvas, PixelsSurviveADeviceReset) {
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic);
    auto tex = texture(2, 2, [](int, int) { return 0xFF123456u; }, false, apf_A8R8G8B8, dynamic);
    auto* dx = static_cast<TDX11LockableTexture*>(tex.get());
    tex->HandleDeviceLost();
    EXPECT_EQ(dx->Texture(), nullptr);
    // The test writes no pixels between the loss and this reset, so the colour drawn below can
    // only come from a copy the texture itself kept.
    tex->HandleDeviceReset();
    ASSERT_NE(dx->Texture(), nullptr);
    auto t = target(2, 2);
    TSystemSurface out;
    drawto(*t, 0, [&](TGfxCanvas& cv) { drawtexture(cv, tex.get(), 0, 0, 2, 2); }, out);
    EXPECT_EQ(out.GetPixel(1, 1), 0xFF123456u);
  }
}

TEST_F(DX11Canvas, AStaticTextureNeverUnlockedHasNothingToBind) {
  // Made by hand instead of with the fixture's helper, which fills in pixels: here nothing is ever
  // written after Initialize.
  auto tex = GfxFactory().CreateLockableTexture();
  tex->SetWidth(4);
  tex->SetHeight(4);
  tex->SetFormat(apf_A8R8G8B8);
  ASSERT_TRUE(tex->Initialize());
  EXPECT_EQ(static_cast<TDX11LockableTexture*>(tex.get())->Texture(), nullptr);
  auto t = target(4, 4);
  TSystemSurface out;
  // Drawing with such a texture is allowed and must leave the background untouched.
  drawto(*t, 0xFF000000u, [&](TGfxCanvas& cv) { drawtexture(cv, tex.get(), 0, 0, 4, 4); }, out);
  EXPECT_TRUE(coverageis(out, 0xFF000000u, [](int, int) { return false; }));
}

TEST_F(DX11Canvas, LockHandsOutOnlyRectanglesInsideTheSurface) {
  auto tex = texture(8, 4, [](int, int) { return 0u; });
  // In turn: left of the surface, one column too wide, one row too low, starting at the right
  // edge, and empty because left equals right.
  for (TRect r : {TRect{-1, 0, 2, 2}, TRect{0, 0, 9, 4}, TRect{0, 2, 8, 5}, TRect{8, 0, 9, 1}, TRect{3, 3, 3, 4}}) {
    // Both outputs start as something other than null and zero, so the checks show that a refused
    // Lock clears them.
    void* bits = reinterpret_cast<void*>(1);
    int pitch = 1;
    tex->Lock(r, bits, pitch);
    EXPECT_EQ(bits, nullptr) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_EQ(pitch, 0);
  }
  void* bits = nullptr;
  int pitch = 0;
  // The last pixel is the smallest rectangle that touches both far edges. The pitch is that of the
  // whole surface, 8 pixels x 4 bytes = 32, not that of the single pixel locked.
  tex->Lock(TRect{7, 3, 8, 4}, bits, pitch);
  EXPECT_NE(bits, nullptr);
  EXPECT_EQ(pitch, 32);
}

TEST_F(DX11Canvas, RenderTargetsAlwaysHaveDepthAndReportTheirSamples) {
  auto plain = target(8, 8, false, false);
  EXPECT_TRUE(dx11hasdepthbuffer(plain.get()));
  auto ms = GfxFactory().CreateRenderTargetTexture();
  ms->SetWidth(8);
  ms->SetHeight(8);
  ms->SetFormat(apf_A8R8G8B8);
  // The sample count is set before Initialize, which replaces it with the count the device really
  // gave.
  ms->SetMultisamples(4);
  ASSERT_TRUE(ms->Initialize());
  EXPECT_EQ(ms->Multisamples(), 4);
  // A multisampled target is read through its resolved copy.
  TSystemSurface scratch, out;
  drawto(*ms, 0, [](TGfxCanvas& cv) { cv.FillRect(0, 0, 8, 8, 0xFF00FF00u, beNormal); }, scratch);
  auto t = target(8, 8);
  drawto(*t, 0, [&](TGfxCanvas& cv) { drawtexture(cv, ms.get(), 0, 0, 8, 8); }, out);
  EXPECT_EQ(out.GetPixel(4, 4), 0xFF00FF00u);
  // Eight asked: the highest count below that the device has.
  auto eight = GfxFactory().CreateRenderTargetTexture();
  eight->SetFormat(apf_A8R8G8B8);
  eight->SetMultisamples(8);
  // Emptied so that the first entry afterwards is the first count this Initialize asks for.
  d11::fakeadapter().multisamplequeries.clear();
  ASSERT_TRUE(eight->Initialize());
  EXPECT_EQ(d11::fakeadapter().multisamplequeries.front(), 8u);
  // The search stops at the first count the device accepts, so the last query and the reported
  // count must agree.
  EXPECT_EQ(eight->Multisamples(), static_cast<int>(d11::fakeadapter().multisamplequeries.back()));
  EXPECT_LT(eight->Multisamples(), 8);
}

TEST_F(DX11Canvas, ADeviceResetRemakesOnlyWhatALossReleased) {
  auto t = target(8, 8);
  auto* dx = static_cast<TDX11RenderTargetTexture*>(t.get());
  TSystemSurface out;
  drawto(*t, 0xFF0000FFu, [](TGfxCanvas&) {}, out);
  // The reset that follows every device's creation finds the targets its
  // create handlers made: their objects and pixels stay.
  const d11::Ttexture2d* made = dx->Texture().get();
  t->HandleDeviceReset();
  // The same address means the reset did not replace the texture; the pixel check below shows that
  // it was not cleared either.
  EXPECT_EQ(dx->Texture().get(), made);
  ASSERT_TRUE(device().ReadBack(t.get(), out));
  EXPECT_EQ(out.GetPixel(7, 7), 0xFF0000FFu);
  // A loss releases the objects; the reset after it makes new ones.
  std::weak_ptr<d11::Ttexture2d> old = dx->Texture();
  // Weak pointers do not keep the objects alive, so their expiry proves that the target gave up
  // the last reference. A shared pointer held here would make the checks fail.
  std::weak_ptr<d11::Tdepthstencilview> olddepth = dx->DepthStencilView();
  t->HandleDeviceLost();
  EXPECT_TRUE(old.expired());
  EXPECT_TRUE(olddepth.expired());
  t->HandleDeviceReset();
  ASSERT_NE(dx->Texture(), nullptr);
  EXPECT_NE(dx->DepthStencilView(), nullptr);
  drawto(*t, 0xFF00FF00u, [](TGfxCanvas&) {}, out);
  EXPECT_EQ(out.GetPixel(7, 7), 0xFF00FF00u);
}

TEST_F(DX11Canvas, ConstantBufferWritesStayInsideTheirVariable) {
  TDX11ShaderEffect effect;
  TDX11ConstantBuffer* b = effect.AddConstantBuffer("Values", cbtPixel, 0, 32);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(effect.AddConstantBuffer("values", cbtPixel, 1, 16), nullptr);  // names ignore case
  EXPECT_EQ(effect.AddConstantBuffer("", cbtPixel, 1, 16), nullptr);
  // Offset 8 and size 8: element 0 lies at byte 8 and element 1 at byte 12. Element 2 would start
  // at byte 16, where the variable ends, and is refused.
  b->Declare("pair", 8, 8);
  // 28 + 16 = 44 exceeds the 32 bytes of the buffer, so the four-float write below must fail
  // instead of running past the storage.
  b->Declare("Tail", 28, 16);  // declared past the buffer's end
  EXPECT_TRUE(b->SetFloat("PAIR", 1.5f, 1));
  EXPECT_FALSE(b->SetFloat("pair", 2.5f, 2));  // at the variable's end
  EXPECT_FALSE(b->SetVector4("tail", TVector4{1, 2, 3, 4}));
  EXPECT_FALSE(b->SetFloat("missing", 1));
  float stored = 0;
  // Byte 12 is offset 8 plus one float of 4 bytes. Finding 1.5 there also shows that the refused
  // write of 2.5 did not land on it.
  std::memcpy(&stored, b->SystemBuffer().data() + 12, 4);
  EXPECT_EQ(stored, 1.5f);
  EXPECT_TRUE(effect.ConstantBuffer("VALUES") == b);
  EXPECT_TRUE(effect.UpdateBindAllBuffers());
}

}  // namespace vm

namespace vm {

TEST_F(DX11Canvas, AQuadThatScalesKeepsLinearFilteringBesideTexelCopies) {
  // Copies are read with the point sampler; one scaled quad in the batch
  // keeps the filter chosen, so its middle is a blend of black and white.
  auto tex = texture(2, 1, [](int x, int) { return x ? 0xFFFFFFFFu : 0xFF000000u; });
  auto t = target(16, 2);
  TSystemSurface out;
  drawto(*t, 0, [&](TGfxCanvas& cv) {
    cv.UseTexturePx(tex.get(), MakeQuadBounds(0, 0, 2, 1));
    // The scaled quad comes first and the copy last, so a sampler chosen from the last quad alone
    // would give the wrong filter here.
    cv.TexMap(MakeQuadBounds(4, 1, 12, 1), MakeColor4(0xFFFFFFFFu), beNormal);
    cv.UseTexturePx(tex.get(), MakeQuadBounds(0, 0, 2, 1));
    cv.TexMap(MakeQuadBounds(0, 0, 2, 1), MakeColor4(0xFFFFFFFFu), beNormal);
  }, out);
  // In the one-to-one copy the texel centres fall on pixel centres, so linear filtering returns
  // the exact texels as well.
  EXPECT_EQ(out.GetPixel(0, 0), 0xFF000000u);
  EXPECT_EQ(out.GetPixel(1, 0), 0xFFFFFFFFu);
  // The centre of pixel 10 is 6.5 / 12 of the way across, or 1.08 texels in. That is 0.58 of the
  // way from the black centre to the white one, about 0x95; the point sampler would give 0xFF.
  const std::uint32_t middle = out.GetPixel(10, 1) & 0xFFu;
  EXPECT_GT(middle, 0x20u);
  EXPECT_LT(middle, 0xE0u);
}

}  // namespace vm
