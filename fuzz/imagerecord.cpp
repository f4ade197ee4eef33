// Fuzz target: the image record reader over pages kept in memory. A record
// that loads has pages of the size it states and writes back to the bytes
// it was read from (up to the end of its pages); one that fails leaves no
// pages; pattern lookups never leave the pages.
#include "fuzzing.h"
#include "gfx/gfx.h"

using namespace vm;

namespace {

class Tmemorytexture : public TGfxLockableTexture {
 public:
  ~Tmemorytexture() override { Finalize(); }
  void Lock(const TRect& Rect, void*& Bits, int& Pitch) override {
    Bits = nullptr;
    Pitch = 0;
    if (!FActive || Rect.left < 0 || Rect.top < 0 || Rect.right > FWidth || Rect.bottom > FHeight) return;
    Pitch = pixels.Pitch();
    Bits = pixels.GetPixelPtr(Rect.left, Rect.top);
  }
  void Unlock() override {}

 protected:
  bool CreateApiTexture() override {
    if (PixelFormatBits(FFormat) < 8) FFormat = apf_A8R8G8B8;
    return pixels.SetSize(FWidth, FHeight, FFormat, PixelFormatBits(FFormat) / 8);
  }
  void DestroyApiTexture() override { pixels.SetSize(0, 0, apf_Unknown, 0); }

 private:
  TPixelSurface pixels;
};

class Tmemoryprovider : public TGfxProvider {
 public:
  Tmemoryprovider() : TGfxProvider(0x7E570000) {}
  std::unique_ptr<TGfxDevice> CreateDevice() override { return nullptr; }
  std::unique_ptr<TGfxCanvas> CreateCanvas() override { return nullptr; }
  std::unique_ptr<TGfxLockableTexture> CreateLockableTexture() override { return std::make_unique<Tmemorytexture>(); }
  std::unique_ptr<TGfxRenderTargetTexture> CreateRenderTargetTexture() override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    new Tmemoryprovider;  // registers itself; the factory owns it
    GfxFactory().UseProvider(0x7E570000);
    return true;
  }();
  (void)ready;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TGfxImage image;
  if (!image.LoadFromStream(bytes)) {
    fuzz::check(image.TextureCount() == 0);
    return 0;
  }
  for (int i = 0; i < image.TextureCount(); ++i)
    fuzz::check(image.Texture(i)->Width() == (data[13] | data[14] << 8) &&
                image.Texture(i)->Height() == (data[15] | data[16] << 8));
  TPoint4 m{};
  for (int pattern : {-1, 0, 1, image.PatternCount, 1 << 30}) {
    const int page = image.RetrieveTex(pattern, m);
    fuzz::check(page >= -1 && page < image.TextureCount());
  }
  std::string out;
  if (image.TextureCount() > 0 && image.SaveToStream(out)) fuzz::check(bytes.substr(0, out.size()) == out);
  return 0;
}
