// The devices and textures of every provider: start-up facts, failures,
// textures that outlive their device; and the OpenGL provider's own: the
// formats and buffers its textures get, and the savings that must not change
// a pixel.
#include "gfx/gl/glfixture.h"

namespace vm {

class Device : public Tproviderfixture {};
VM_PROVIDER_SUITE(Device);
class GLDevice : public Tglfixture {};

TEST_P(Device, DescribesItself) {
  // OpenGL: the highest version it knows of llvmpipe's 4.5.
  EXPECT_EQ(DeviceDescription(&device()), provider().description);
}

TEST_P(Device, WithoutASwapChainTheDeviceFailsToStart) {
  auto nochain = GfxFactory().CreateDevice();
  EXPECT_FALSE(nochain->Connect());
  EXPECT_EQ(nochain->State(), adsInitFailed);
}

TEST_F(GLDevice, WithoutAUsableWindowTheDeviceFailsToStart) {
  auto nowindow = GfxFactory().CreateDevice();
  nowindow->SwapChains().Add(0, TPoint2px(64, 64));
  EXPECT_FALSE(nowindow->Connect());
  EXPECT_EQ(nowindow->State(), adsInitFailed);
}

TEST_P(Device, RenderClearsTheWindowToTheBackground) {
  TSystemSurface out;
  drawwindow(
      0xFF336699u, [](TGfxCanvas&) {}, out);
  EXPECT_EQ(out.Width(), windowwidth);
  EXPECT_EQ(out.GetPixel(0, 0), 0xFF336699u);
  EXPECT_EQ(out.GetPixel(windowwidth - 1, windowheight - 1), 0xFF336699u);
}

TEST_F(GLDevice, TexturesAreAlwaysA8R8G8B8) {
  auto lockable = GfxFactory().CreateLockableTexture();
  lockable->SetFormat(apf_L8);
  ASSERT_TRUE(lockable->Initialize());
  EXPECT_EQ(lockable->Format(), apf_A8R8G8B8);
  EXPECT_EQ(lockable->GetPixel(3, 3), 0xFF000000u);  // starts opaque black
  auto t = GfxFactory().CreateRenderTargetTexture();
  t->SetFormat(apf_R5G6B5);
  ASSERT_TRUE(t->Initialize());
  EXPECT_EQ(t->Format(), apf_A8R8G8B8);
}

TEST_F(GLDevice, DepthStencilOnlyWhereAskedAndWhereItCanMatter) {
  EXPECT_FALSE(glhasdepthbuffer(target(64, 64, false, false).get()));
  // Nothing the canvas draws tests depth or stencil, so none is made...
  EXPECT_FALSE(glhasdepthbuffer(target(64, 64, false, true).get()));
  // ... unless the saving is off.
  glsettings.depthondemand = false;
  EXPECT_TRUE(glhasdepthbuffer(target(64, 64, false, true).get()));
  glsettings.depthondemand = true;
}

TEST_P(Device, ResizingAnActiveLockableTextureResizesItsPixels) {
  auto tex = texture(8, 8, [](int, int) { return 0xFFFFFFFFu; });
  tex->SetWidth(64);
  tex->SetHeight(32);
  ASSERT_TRUE(tex->Active());
  void* bits = nullptr;
  int pitch = 0;
  tex->Lock(TRect{0, 0, 64, 32}, bits, pitch);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(pitch, 64 * 4);
  tex->Unlock();
  EXPECT_EQ(tex->GetPixel(63, 31), provider().freshtexel);
  tex->Lock(TRect{0, 0, 65, 32}, bits, pitch);
  EXPECT_EQ(bits, nullptr);
  EXPECT_EQ(pitch, 0);
}

TEST_P(Device, TexturesMayOutliveTheDeviceWhichStartsAgain) {
  auto tex = texture(
      8, 8, [](int, int) { return 0xFFFFFFFFu; }, true);
  auto t = target(32, 32, true, true);
  device().Finalize();
  EXPECT_EQ(device().State(), adsNotActive);
  tex.reset();  // their GL objects went with the context
  t.reset();
  ASSERT_TRUE(device().Connect());
  TSystemSurface out;
  drawwindow(
      0xFF000000u, [](TGfxCanvas& cv) { cv.FillRect(1, 1, 2, 2, 0xFF00FF00u, beNormal); }, out);
  EXPECT_EQ(out.GetPixel(2, 2), 0xFF00FF00u);
}

TEST_F(GLDevice, SavingsLeaveEveryPixelAsItWas) {
  // The same two frames with every saving on and off: a mipmapped target
  // drawn magnified, one to one and minified; a transparent target redrawn
  // smaller in the second frame and copied one to one; all blended into the
  // window.
  auto scene = [this](TSystemSurface& out) {
    auto sprite = texture(
        32, 32, [](int x, int y) { return (x * 8) << 16 | (y * 8) << 8 | 0x80000040u; }, true);
    auto layer = target(128, 128, true, true);
    auto overlay = target(256, 256, false, true);
    for (int frame = 0; frame < 2; ++frame) {
      setantialias(true);
      setmipmapping(false);
      TSystemSurface ignored;
      drawto(
          *layer, 0x20000000u,
          [&](TGfxCanvas& cv) {
            cv.FillRect(10, 10, 100 - frame * 40, 50, 0xC0FF8000u, beNormal);
            drawtexture(cv, sprite.get(), 20, 40, 64, 64, beAdd);
            drawtexture(cv, sprite.get(), 90, 90, 8, 8);
          },
          ignored);
      drawto(
          *overlay, 0,
          [&](TGfxCanvas& cv) {
            cv.FillRect(40, 30, 120 - frame * 80, 20, 0xFFFFFFFFu, beNormal);
            cv.Line(10, 200, 250, 150 + frame * 40, 0xFF00FF00u);
          },
          ignored);
      setmipmapping(true);
      drawwindow(
          0xFF102030u,
          [&](TGfxCanvas& cv) {
            drawtexture(cv, layer.get(), 0, 0, 128, 128);
            drawtexture(cv, layer.get(), 200, 0, 256, 256);
            drawtexture(cv, layer.get(), 0, 300, 32, 32, beMultiply);
            drawtexture(cv, overlay.get(), 300, 200, 256, 256);
            cv.UseTexturePx(overlay.get(), MakeQuadBounds(30, 20, 100, 100));
            cv.TexMap(MakeQuadBounds(20, 360, 100, 100), MakeColor4(0xFFFFFFFFu), beAdd);
            cv.SetAntialias(false);
            drawtexture(cv, layer.get(), 500, 300, 20, 40);
          },
          out);
    }
  };
  TSystemSurface saving, plain;
  scene(saving);
  glsettings = TGLSettings{false, false, false, false, false, false};
  scene(plain);
  glsettings = TGLSettings{};
  ASSERT_EQ(saving.Width(), plain.Width());
  int different = 0;
  for (int y = 0; y < saving.Height(); ++y)
    for (int x = 0; x < saving.Width(); ++x) different += saving.GetPixel(x, y) != plain.GetPixel(x, y);
  EXPECT_EQ(different, 0);
}

// Quads of a target cleared transparent and drawn in part, scaled up and
// down, mirrored and reaching round its edges, as the composition draws the
// scene, its glow copies and motion-blur ghosts: the same bytes with the
// scissor to the drawn part and without.
TEST_F(GLDevice, ScissoringScaledQuadsToTheDrawnPartLeavesEveryPixelAsItWas) {
  struct Tplace {
    int left, top, width, height;
  };
  // Where the random picture lies in the 256 x 256 target: inside, as a
  // strip at the foot of the game area, and against two edges, where
  // filtered texels wrap round.
  const Tplace pictures[] = {{70, 50, 90, 60}, {8, 100, 140, 12}, {200, 0, 56, 40}};
  auto scene = [this](const Tplace& at, std::uint32_t seed, bool mipmapped, TSystemSurface& window,
                      TSystemSurface& intarget) {
    auto picture = texture(at.width, at.height, [&seed](int, int) {
      seed = seed * 1664525u + 1013904223u;
      return seed;  // any colour, any alpha
    });
    auto layer = target(256, 256, mipmapped);
    auto shown = target(300, 200);
    setantialias(true);
    setmipmapping(false);
    TSystemSurface ignored;
    drawto(
        *layer, 0,
        [&](TGfxCanvas& cv) { drawtexture(cv, picture.get(), at.left, at.top, at.width, at.height, beNormal); },
        ignored);
    setmipmapping(true);
    const auto compose = [&](TGfxCanvas& cv) {
      const TPoint4 game = MakeQuadBounds(0, 0, 160, 120);
      // Magnified 1.5 times, with six glow copies growing by 4 pixels, then
      // four ghosts mirrored and flipped.
      cv.UseTexturePx(layer.get(), game);
      cv.TexMap(MakeQuadBounds(10, 10, 240, 180), MakeColor4(0xFFFFFFFFu), beNormal);
      for (int i = 1; i <= 6; ++i) {
        cv.UseTexturePx(layer.get(), game);
        cv.TexMap(MakeQuadBounds(10.0f - 4 * i, 10.0f - 4 * i, 240.0f + 8 * i, 180.0f + 8 * i),
                  MakeColor4(0x11FFFFFFu), i % 2 ? beAdd : beNormal);
      }
      for (int j = 1; j <= 4; ++j) {
        const TPoint4 q = MakeQuadBounds(20.0f + j, 5.0f, 240, 180);
        cv.UseTexturePx(layer.get(), MakeQuadBounds(40, 30, 200, 150));
        cv.TexMap(j % 2 ? MirrorQuad(q) : FlipQuad(q), MakeColor4(0x1EFFFFFFu), beNormal);
      }
      // Minified, whole and in part, and a little magnified past the edge.
      cv.UseTexturePx(layer.get(), MakeQuadBounds(0, 0, 256, 256));
      cv.TexMap(MakeQuadBounds(5, 5, 100, 100), MakeColor4(0xFFFFFFFFu), beAdd);
      cv.UseTexturePx(layer.get(), MakeQuadBounds(60, 40, 190, 180));
      cv.TexMap(MakeQuadBounds(150, 90, 77, 61), MakeColor4(0x80FFFFFFu), beNormal);
      cv.UseTexturePx(layer.get(), MakeQuadBounds(180, -20, 100, 80));
      cv.TexMap(MakeQuadBounds(120, 0, 130, 110), MakeColor4(0xFFFFFFFFu), beNormal);
    };
    drawwindow(0xFF102030u, compose, window);
    drawto(*shown, 0xFF203010u, compose, intarget);
  };
  for (const Tplace& at : pictures) {
    for (const bool mipmapped : {false, true}) {
      for (const std::uint32_t seed : {1u, 77u}) {
        SCOPED_TRACE(testing::Message() << "picture at " << at.left << ", " << at.top << (mipmapped ? ", mipmapped" : "")
                                        << ", seed " << seed);
        TSystemSurface window[2], intarget[2];
        for (const bool scissor : {true, false}) {
          glsettings.scissordrawn = scissor;
          scene(at, seed, mipmapped, window[scissor], intarget[scissor]);
        }
        glsettings = TGLSettings{};
        for (const TSystemSurface* s : {window, intarget}) {
          ASSERT_EQ(s[0].Width(), s[1].Width());
          ASSERT_EQ(s[0].Height(), s[1].Height());
          int different = 0;
          for (int y = 0; y < s[0].Height(); ++y)
            for (int x = 0; x < s[0].Width(); ++x) different += s[0].GetPixel(x, y) != s[1].GetPixel(x, y);
          EXPECT_EQ(different, 0) << (s == window ? "in the window" : "in a target");
        }
      }
    }
  }
}

}  // namespace vm
