// A hidden window with the OpenGL provider's device and canvas connected,
// shared by the tests of one suite, and helpers that draw, read back and
// compare pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gfx/gfx.h"
#include "gfx/gl/glprovider.h"

namespace vm {

class Tglfixture : public ::testing::Test {
 public:
  static constexpr int windowwidth = 640, windowheight = 480;
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  void SetUp() override;

  static TGfxDevice& device();
  static TGfxCanvas& canvas();

  // An initialised target; a failed one fails the test.
  std::unique_ptr<TGfxRenderTargetTexture> target(int width, int height, bool mipmapping = false,
                                                  bool depthstencil = false);
  // An initialised lockable texture filled from pixel(x, y).
  std::unique_ptr<TGfxLockableTexture> texture(int width, int height,
                                               const std::function<std::uint32_t(int, int)>& pixel,
                                               bool mipmapping = false);
  // Draws into Target cleared to Background, then reads it back.
  void drawto(TGfxRenderTargetTexture& Target, std::uint32_t Background, const std::function<void(TGfxCanvas&)>& draw,
              TSystemSurface& out);
  // Draws into the window cleared to Background and reads its back buffer
  // before the swap.
  void drawwindow(std::uint32_t Background, const std::function<void(TGfxCanvas&)>& draw, TSystemSurface& out);
};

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
