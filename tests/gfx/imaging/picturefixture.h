// The OpenGL test window with the picture bridge registered.
#pragma once

#include "gfx/gl/glfixture.h"
#include "gfx/imaging/imaging.h"

namespace vm {

class Tpicturefixture : public Tglfixture {
 public:
  static void SetUpTestSuite() {
    Tglfixture::SetUpTestSuite();
    RegisterImagingBitmap();
  }
  static void TearDownTestSuite() {
    UnregisterImagingBitmap();
    Tglfixture::TearDownTestSuite();
  }
};

}  // namespace vm
