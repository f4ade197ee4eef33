// A hidden window with the Direct3D 11 provider's device and canvas
// connected, shared by the tests of one suite, under the Vulkan validation
// layer (any error it reports fails the test that caused it), and helpers
// that draw and read back pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gfx/d3d11/d3d11provider.h"
#include "gfx/gfx.h"

namespace vm {

// The validation layer with a messenger that fails the current test on
// each error; set before a device is made.
void dx11validate();

class Tdx11fixture : public ::testing::Test {
 public:
  static constexpr int windowwidth = 640, windowheight = 480;
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  void SetUp() override;

  static TGfxDevice& device();
  static TGfxCanvas& canvas();

  std::unique_ptr<TGfxRenderTargetTexture> target(int width, int height, bool mipmapping = false,
                                                  bool depthstencil = false);
  std::unique_ptr<TGfxLockableTexture> texture(int width, int height,
                                               const std::function<std::uint32_t(int, int)>& pixel,
                                               bool mipmapping = false, TGfxPixelFormat format = apf_A8R8G8B8,
                                               bool dynamic = false);
  void drawto(TGfxRenderTargetTexture& Target, std::uint32_t Background, const std::function<void(TGfxCanvas&)>& draw,
              TSystemSurface& out);
  void drawwindow(std::uint32_t Background, const std::function<void(TGfxCanvas&)>& draw, TSystemSurface& out);
};

void dx11drawtexture(TGfxCanvas& canvas, TGfxCustomTexture* texture, float left, float top, float width, float height,
                     TBlendingEffect effect = beNormal, std::uint32_t color = 0xFFFFFFFFu);
::testing::AssertionResult dx11coverageis(const TSystemSurface& surface, std::uint32_t background,
                                          const std::function<bool(int, int)>& inside);
::testing::AssertionResult dx11colornear(std::uint32_t actual, std::uint32_t expected, int tolerance);

}  // namespace vm
