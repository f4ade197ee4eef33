// A hidden window with one provider's device and canvas connected, shared by
// the tests of one suite, and helpers that draw, read back and compare
// pixels. The provider suites run once per provider of the table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "gfx/gl/glprovider.h"

namespace vm {

// Opaque black and white as the canvases read them back.
inline constexpr std::uint32_t black = 0xFF000000u, white = 0xFFFFFFFFu;

// A provider the pixel tests run on: how to make it, and what it does
// differently by design (its window: gfx/providerwindow.h).
struct Tgfxprovider {
  const char* name;
  std::uint32_t id;
  std::function<TGfxProvider*()> make;
  std::string description;  // DeviceDescription of its device here
  // The texture chosen by UseTexture survives a flush.
  bool keepstexture;
  // A primitive without an effect is written without blending (else it
  // blends as whatever effect was set last).
  bool unknowneffectwrites;
  // The alpha factors of beMultiply, beInvMultiply, beSrcColor and
  // beSrcColorAdd are source alpha and target alpha (else one and one).
  bool coloreffectsweighalpha;
  // What a new lockable texture holds.
  std::uint32_t freshtexel;
  // The alpha factors of every effect but beEraser are source alpha and one
  // (the source's alpha weighs itself); this overrides coloreffectsweighalpha.
  bool alphaweighsitself;
  // A textured quad drawn with no texture chosen reads this texel (one with
  // alpha 0 is discarded: the quad draws nothing).
  std::uint32_t untexturedtexel;
  // With Antialias off, textures are sampled nearest from level 0 even when
  // mipmapping (else the nearest level is used).
  bool pointignoresmipmaps;
  // The most vertices, and the most indices, one batch holds.
  int batchcapacity;
};

// The table: one line per provider, in the order the suites run.
const std::vector<Tgfxprovider>& gfxproviders();
const Tgfxprovider* findgfxprovider(const std::string& name);
// The providers at one place of the table (none past its end), for the
// instantiations of VM_PROVIDER_SUITE.
std::vector<const Tgfxprovider*> gfxproviderslot(std::size_t index);
std::string gfxprovidername(const ::testing::TestParamInfo<const Tgfxprovider*>& info);

class Tglfixture : public ::testing::Test {
 public:
  static constexpr int windowwidth = 640, windowheight = 480;
  static void SetUpTestSuite();  // the first provider of the table
  static void TearDownTestSuite();
  // Makes p's world the one the helpers use, ending another provider's
  // first (one canvas at a time: canvases hear every device's events).
  static void useprovider(const Tgfxprovider& p);
  // Ends the world, and SDL's video with it when asked.
  static void endworld(bool endvideo);

 protected:
  void SetUp() override;
  virtual const Tgfxprovider& provider() const { return gfxproviders().front(); }

  static TGfxDevice& device();
  static TGfxCanvas& canvas();
  // The filters drawto and drawwindow choose at the start of each scene once
  // set (some providers start every scene with their defaults).
  void setantialias(bool value) { antialias = value; }
  void setmipmapping(bool value) { mipmapping = value; }

  // An initialised target; a failed one fails the test.
  std::unique_ptr<TGfxRenderTargetTexture> target(int width, int height, bool mipmapping = false,
                                                  bool depthstencil = false);
  // An initialised lockable texture filled from pixel(x, y) (A8R8G8B8,
  // converted to the texture's format).
  std::unique_ptr<TGfxLockableTexture> texture(int width, int height,
                                               const std::function<std::uint32_t(int, int)>& pixel,
                                               bool mipmapping = false, TGfxPixelFormat format = apf_A8R8G8B8,
                                               bool dynamic = false);
  // Draws into Target cleared to Background, then reads it back.
  void drawto(TGfxRenderTargetTexture& Target, std::uint32_t Background, const std::function<void(TGfxCanvas&)>& draw,
              TSystemSurface& out);
  // Draws into the window cleared to Background and reads its back buffer
  // before the swap.
  void drawwindow(std::uint32_t Background, const std::function<void(TGfxCanvas&)>& draw, TSystemSurface& out);

 private:
  std::optional<bool> antialias, mipmapping;
  void choosefilters();
};

// A suite run once for every provider of the table: its tests are TEST_P
// and the fixture derives from Tproviderfixture. Each provider's tests form
// a suite of their own ("p0/Name", "p1/Name"), so that they run together.
class Tproviderfixture : public Tglfixture, public ::testing::WithParamInterface<const Tgfxprovider*> {
 protected:
  const Tgfxprovider& provider() const override { return *GetParam(); }
};

#define VM_PROVIDER_SUITE(suite)                                                                     \
  INSTANTIATE_TEST_SUITE_P(p0, suite, ::testing::ValuesIn(::vm::gfxproviderslot(0)), ::vm::gfxprovidername); \
  INSTANTIATE_TEST_SUITE_P(p1, suite, ::testing::ValuesIn(::vm::gfxproviderslot(1)), ::vm::gfxprovidername); \
  INSTANTIATE_TEST_SUITE_P(p2, suite, ::testing::ValuesIn(::vm::gfxproviderslot(2)), ::vm::gfxprovidername); \
  INSTANTIATE_TEST_SUITE_P(p3, suite, ::testing::ValuesIn(::vm::gfxproviderslot(3)), ::vm::gfxprovidername)

// The shapes of the golden scene "gl_shapes" (a 160 x 120 target).
void drawshapes(TGfxCanvas& canvas);
// The golden scene "gl_layers": a 16 x 16 sprite's texel at x, y; the
// sprite in every effect over a gradient (a 128 x 128 target); that layer
// composed smaller, larger, mirrored, flipped and rotated (192 x 144).
std::uint32_t layersprite(int x, int y);
void drawlayer(TGfxCanvas& canvas, TGfxCustomTexture* sprite);
void composelayer(TGfxCanvas& canvas, TGfxCustomTexture* layer);

// Draws Texture's whole mapping into the quad Left, Top, Width, Height.
void drawtexture(TGfxCanvas& canvas, TGfxCustomTexture* texture, float left, float top, float width, float height,
                 TBlendingEffect effect = beNormal, std::uint32_t color = 0xFFFFFFFFu);

// Pixels whose membership of "lit" (different from Background) disagrees
// with inside(x, y); each is named in the failure message, at most ten.
::testing::AssertionResult coverageis(const TSystemSurface& surface, std::uint32_t background,
                                      const std::function<bool(int, int)>& inside);
// Every channel within tolerance.
::testing::AssertionResult colornear(std::uint32_t actual, std::uint32_t expected, int tolerance);

}  // namespace vm
