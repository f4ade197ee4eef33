// Whole scenes against golden pictures made by the OpenGL provider on
// llvmpipe and checked by eye: coverage exact, colours within 2 per channel,
// for every provider (the scenes use nothing where they differ by design but
// the alpha left by translucent drawing, compared only where the provider
// blends alpha as OpenGL does).
// A missing golden picture (or VM_UPDATE_GOLDEN=1 on the OpenGL provider)
// is written instead of compared.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gfx/gl/glfixture.h"
#include "support/png.h"

namespace vm {

class Golden : public Tproviderfixture {
 protected:
  void compare(const std::string& name, const TSystemSurface& picture) {
    std::string path = std::string(VM_GOLDEN_DIR) + "/" + name + ".png";
    const char* update = std::getenv("VM_UPDATE_GOLDEN");
    const bool first = &provider() == &gfxproviders().front();
    if (first && ((update && std::string(update) == "1") || !std::filesystem::exists(path))) {
      ASSERT_TRUE(writepng(path, picture.Width(), picture.Height(), picture.Bits()));
      GTEST_SKIP() << "wrote " << path;
    }
    int width = 0, height = 0;
    std::vector<std::uint32_t> golden;
    ASSERT_TRUE(readpng(path, width, height, golden)) << path;
    ASSERT_EQ(width, picture.Width());
    ASSERT_EQ(height, picture.Height());
    int wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint32_t want = golden[static_cast<std::size_t>(y) * width + x], have = picture.GetPixel(x, y);
        bool coverage = (want == 0) == (have == 0);
        if (provider().alphaweighsitself) want = (want & 0x00FFFFFFu) | (have & 0xFF000000u);
        if ((!coverage || !colornear(have, want, 2)) && ++wrong <= 10)
          ADD_FAILURE() << name << " at " << x << "," << y << std::hex << ": 0x" << have << " instead of 0x" << want;
      }
    EXPECT_EQ(wrong, 0) << name;
  }
};
VM_PROVIDER_SUITE(Golden);

TEST_P(Golden, Shapes) {
  auto t = target(160, 120);
  TSystemSurface out;
  drawto(*t, 0, drawshapes, out);
  compare("gl_shapes", out);
}

TEST_P(Golden, LayersBlendedAndComposed) {
  // A layer with sprites in every effect, composed smaller, larger, mirrored
  // and flipped into a second target with mipmaps and linear filtering.
  auto sprite = texture(16, 16, layersprite);
  auto layer = target(128, 128, true);
  TSystemSurface out;
  drawto(*layer, 0xFF203040u, [&](TGfxCanvas& cv) { drawlayer(cv, sprite.get()); }, out);
  auto t = target(192, 144);
  setmipmapping(true);
  drawto(*t, 0, [&](TGfxCanvas& cv) { composelayer(cv, layer.get()); }, out);
  compare("gl_layers", out);
}

}  // namespace vm
