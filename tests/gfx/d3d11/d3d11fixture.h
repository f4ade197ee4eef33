// The provider fixture's world made with the Direct3D 11 provider, under
// the Vulkan validation layer (any error it reports fails the test that
// caused it), with the fixture's helpers that draw and read back pixels.
#pragma once

#include "gfx/d3d11/d3d11provider.h"
#include "gfx/gl/glfixture.h"

namespace vm {

// The validation layer with a messenger that fails the current test on
// each error; set before a device is made.
void dx11validate();

// The Direct3D 11 line of the provider table.
const Tgfxprovider& dx11provider();

class Tdx11fixture : public Tglfixture {
 public:
  static void SetUpTestSuite();

 protected:
  const Tgfxprovider& provider() const override { return dx11provider(); }
};

}  // namespace vm
