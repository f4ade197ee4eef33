// The Direct3D 11 provider (lavapipe) against the OpenGL provider
// (llvmpipe): the golden scenes and the engine-like frame drawn by each,
// colours within 1 per channel. Alpha is where they differ: Direct3D 11
// blends alpha with SRC_ALPHA and ONE for every effect but the eraser, the
// OpenGL provider with ONE and ONE (or SRC_ALPHA and DST_ALPHA), so a
// translucent picture drawn over a transparent part of a target leaves a
// different alpha there, and the colours of that target composed later
// differ too. The comparisons leave alpha out and draw the engine-like
// frame with opaque pictures; one test pins the difference itself.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "gfx/d3d11/d3d11fixture.h"
#include "gfx/d3d11/d3d11scenes.h"
#include "support/png.h"

namespace vm {

namespace {

constexpr int comparewidth = 640, compareheight = 480;

struct Tpictures {
  TSystemSurface shapes, layers, frame, window, translucent;
  bool made = false;
};
Tpictures pictures[2];  // OpenGL, then Direct3D 11

std::unique_ptr<TGfxRenderTargetTexture> maketarget(int w, int h, bool mipmapping) {
  auto t = GfxFactory().CreateRenderTargetTexture();
  t->SetWidth(w);
  t->SetHeight(h);
  t->SetFormat(apf_A8R8G8B8);
  t->SetMipMapping(mipmapping);
  t->Initialize();
  return t;
}

void drawinto(Tproviderworld& world, TGfxRenderTargetTexture& target, std::uint32_t background,
              const std::function<void(TGfxCanvas&)>& draw, TSystemSurface& out) {
  world.device->RenderTo([&](TGfxDevice&) { draw(*world.canvas); }, background, true, &target);
  world.device->ReadBack(&target, out);
}

void drawscenes(Tproviderworld& world, Tpictures& p) {
  auto shapes = maketarget(160, 120, false);
  drawinto(world, *shapes, 0, drawshapes, p.shapes);

  // Sprites in every effect over an opaque layer, the layer's levels made,
  // then composed smaller, larger, mirrored, flipped and rotated.
  auto sprite = GfxFactory().CreateLockableTexture();
  sprite->SetWidth(16);
  sprite->SetHeight(16);
  sprite->SetFormat(apf_A8R8G8B8);
  sprite->Initialize();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) sprite->SetPixel(x, y, layersprite(x, y));
  auto layer = maketarget(128, 128, true);
  TSystemSurface scratch;
  drawinto(world, *layer, 0xFF203040u, [&](TGfxCanvas& cv) { drawlayer(cv, sprite.get()); }, scratch);
  // The layer's levels are made by the shrunk draws that need them.
  auto composed = maketarget(192, 144, false);
  drawinto(
      world, *composed, 0,
      [&](TGfxCanvas& cv) {
        cv.SetMipMapping(true);
        composelayer(cv, layer.get());
      },
      p.layers);

  {
    Tenginelikeframe frame(comparewidth, compareheight, 60, true);
    frame.draw(world, &p.frame);
  }

  auto over = maketarget(4, 4, false);
  drawinto(world, *over, 0, [](TGfxCanvas& cv) { cv.FillRect(0, 0, 4, 4, 0x80FF0000u, beNormal); }, p.translucent);

  // The window: a gradient, a sprite and a point and line.
  world.device->Render(
      0,
      [&](TGfxDevice& d) {
        TGfxCanvas& cv = *world.canvas;
        cv.FillRect(TRect{0, 0, 320, 240}, MakeColor4Corners(0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u),
                    beNormal);
        cv.UseTexture(sprite.get(), MakeQuadBounds(0, 0, 1, 1));
        cv.TexMap(MakeQuadBounds(100, 100, 64, 64), MakeColor4(0xFFFFFFFFu), beNormal);
        cv.PutPixel(TPoint2{5, 5}, 0xFFFFFFFFu);
        cv.Line(TPoint2{10, 300}, TPoint2{200, 300}, 0xFFFF0000u, 0xFF00FF00u);
        cv.Flush();
        d.ReadBack(nullptr, p.window);
      },
      0xFF000000u);
  p.made = true;
}

::testing::AssertionResult colourswithin1(const TSystemSurface& a, const TSystemSurface& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.Width() == 0)
    return ::testing::AssertionFailure() << "sizes " << a.Width() << "x" << a.Height() << " and " << b.Width() << "x"
                                         << b.Height();
  std::ostringstream wrong;
  int count = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const std::uint32_t pa = a.GetPixel(x, y) & 0xFFFFFFu, pb = b.GetPixel(x, y) & 0xFFFFFFu;
      if (colornear(pa, pb, 1)) continue;
      if (++count <= 10) wrong << std::hex << " (" << std::dec << x << "," << y << std::hex << ": 0x" << pa << " / 0x" << pb << ")";
    }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " pixels differ:" << wrong.str();
}

}  // namespace

class DX11AgainstGL : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    dx11validate();
    Tproviderworld gl;
    if (gl.make(ProviderIdOpenGL, comparewidth, compareheight)) drawscenes(gl, pictures[0]);
    gl.end();
    Tproviderworld dx;
    if (dx.make(ProviderIdDirect3D11, comparewidth, compareheight)) drawscenes(dx, pictures[1]);
    dx.end();
    dx11releaseidle();
    endvideo();
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(pictures[0].made) << "the OpenGL provider drew nothing";
    ASSERT_TRUE(pictures[1].made) << "the Direct3D 11 provider drew nothing";
  }
};

TEST_F(DX11AgainstGL, Shapes) { EXPECT_TRUE(colourswithin1(pictures[1].shapes, pictures[0].shapes)); }
TEST_F(DX11AgainstGL, LayersBlendedAndComposed) {
  EXPECT_TRUE(colourswithin1(pictures[1].layers, pictures[0].layers));
}
TEST_F(DX11AgainstGL, EngineLikeFrame) { EXPECT_TRUE(colourswithin1(pictures[1].frame, pictures[0].frame)); }
TEST_F(DX11AgainstGL, Window) { EXPECT_TRUE(colourswithin1(pictures[1].window, pictures[0].window)); }

TEST_F(DX11AgainstGL, TranslucentOverTransparentKeepsEachProvidersAlpha) {
  // Red at alpha 128 over a transparent target: the colour is the same, the
  // alpha 128 x 128 / 255 against OpenGL's 128.
  EXPECT_TRUE(colornear(pictures[0].translucent.GetPixel(1, 1), 0x80800000u, 1));
  EXPECT_TRUE(colornear(pictures[1].translucent.GetPixel(1, 1), 0x40800000u, 1));
}

TEST_F(DX11AgainstGL, ShapesMatchTheGoldenPicture) {
  int width = 0, height = 0;
  std::vector<std::uint32_t> golden;
  ASSERT_TRUE(readpng(std::string(VM_GOLDEN_DIR) + "/gl_shapes.png", width, height, golden));
  TSystemSurface g;
  ASSERT_TRUE(g.SetSize(width, height));
  std::memcpy(g.Bits(), golden.data(), golden.size() * 4);
  EXPECT_TRUE(colourswithin1(pictures[1].shapes, g));
}

}  // namespace vm
