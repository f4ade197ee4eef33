// The shared window, device and canvas of the Direct3D 11 tests.
#include "gfx/d3d11/dx11fixture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <sstream>

#include "gfx/d3d11/layer/d11.h"

namespace vm {

namespace {

// Builds one window, device and canvas when a suite starts and lends them to its tests through a
// file-wide pointer. SetUpTestSuite turns validation on before making the device, SetUp stops a
// test whose window or device did not come up, and TearDownTestSuite takes it all down again.
// Tests make targets and textures through the factory, draw into a target or the window, get the
// pixels back in a system surface and judge them with the coverage and colour checks.
struct Tdx11world {
  std::uintptr_t window = 0;
  std::unique_ptr<TGfxDevice> device;
  std::unique_ptr<TGfxCanvas> canvas;
};
// Null outside a running suite; device() and canvas() dereference it unchecked, so they may be
// called only between SetUpTestSuite and TearDownTestSuite.
Tdx11world* world = nullptr;

// Searches by id first, so a later suite in the same process reuses the registered provider.
TGfxProvider* dx11provider() {
  for (int i = 0; i < GfxFactory().ProviderCount(); ++i)
    if (GfxFactory().Providers(i)->ProviderID() == ProviderIdDirect3D11) return GfxFactory().Providers(i);
  return new TDX11Provider;  // registers itself; the factory owns it
}

}  // namespace

void dx11validate() {
  // The Vulkan loader unloads the driver and the layers with each instance
  // (and SDL the OpenGL driver of the comparisons with its video);
  // LeakSanitizer would then find their own allocations unreachable at
  // exit. Loaded here once and never unloaded, they stay reachable.
  for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so",
                              "libVkLayer_MESA_device_select.so", "libvulkan_intel.so", "libvulkan_intel_hasvk.so",
                              "libvulkan_radeon.so", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
    dlopen(library, RTLD_NOW | RTLD_NODELETE);
  d11::injection().validation = true;
  // ADD_FAILURE is not fatal: the test runs on, and each further message is recorded too.
  d11::injection().validationerror = [](const char* message) { ADD_FAILURE() << "Vulkan validation: " << message; };
}

void Tdx11fixture::SetUpTestSuite() {
  dx11validate();
  dx11provider();
  GfxFactory().UseProvider(ProviderIdDirect3D11);
  world = new Tdx11world;
  world->window = dx11createwindow("d3d11 tests", windowwidth, windowheight, true);
  world->device = GfxFactory().CreateDevice();
  world->canvas = GfxFactory().CreateCanvas();
  // A failure here is not reported at once; the result of Connect is dropped, and SetUp checks the
  // device's state before each test.
  if (world->window && world->device) {
    world->device->SwapChains().Add(world->window, TPoint2px(windowwidth, windowheight));
    world->device->Connect();
  }
}

void Tdx11fixture::TearDownTestSuite() {
  if (!world) return;
  // The device is finalized while canvas and window still exist, and the window goes last because
  // the swap chain was added with its handle.
  if (world->device) world->device->Finalize();
  world->canvas.reset();
  world->device.reset();
  dx11destroywindow(world->window);
  dx11endvideo();
  delete world;
  world = nullptr;
}

void Tdx11fixture::SetUp() {
  ASSERT_NE(world->window, 0u) << "no window";
  ASSERT_EQ(world->device->State(), adsActive) << "the device did not start";
}

TGfxDevice& Tdx11fixture::device() { return *world->device; }
TGfxCanvas& Tdx11fixture::canvas() { return *world->canvas; }

std::unique_ptr<TGfxRenderTargetTexture> Tdx11fixture::target(int width, int height, bool mipmapping,
                                                              bool depthstencil) {
  auto t = GfxFactory().CreateRenderTargetTexture();
  t->SetWidth(width);
  t->SetHeight(height);
  t->SetFormat(apf_A8R8G8B8);
  t->SetDepthStencil(depthstencil);
  t->SetMipMapping(mipmapping);
  // A failed Initialize marks the test as failed, but the target is still returned.
  EXPECT_TRUE(t->Initialize()) << "render target " << width << " x " << height;
  return t;
}

std::unique_ptr<TGfxLockableTexture> Tdx11fixture::texture(int width, int height,
                                                           const std::function<std::uint32_t(int, int)>& pixel,
                                                           bool mipmapping, TGfxPixelFormat format, bool dynamic) {
  auto t = GfxFactory().CreateLockableTexture();
  t->SetWidth(width);
  t->SetHeight(height);
  t->SetFormat(format);
  t->SetMipMapping(mipmapping);
  t->SetDynamicTexture(dynamic);
  EXPECT_TRUE(t->Initialize());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) t->SetPixel(x, y, pixel(x, y));
  return t;
}

void Tdx11fixture::drawto(TGfxRenderTargetTexture& Target, std::uint32_t Background,
                          const std::function<void(TGfxCanvas&)>& draw, TSystemSurface& out) {
  // Reading happens after RenderTo has returned, so no explicit Flush is needed here, unlike in
  // drawwindow.
  device().RenderTo([&](TGfxDevice&) { draw(canvas()); }, Background, true, &Target);
  EXPECT_TRUE(device().ReadBack(&Target, out));
}

void Tdx11fixture::drawwindow(std::uint32_t Background, const std::function<void(TGfxCanvas&)>& draw,
                              TSystemSurface& out) {
  // Starts false so that a Render that never runs the callback also fails the check below.
  bool read = false;
  device().Render(
      0,
      [&](TGfxDevice& d) {
        draw(canvas());
        // The read takes place inside the scene, so batched primitives must be flushed first or
        // they would be missing from the picture.
        canvas().Flush();
        read = d.ReadBack(nullptr, out);
      },
      Background);
  EXPECT_TRUE(read);
}

void dx11drawtexture(TGfxCanvas& canvas, TGfxCustomTexture* texture, float left, float top, float width, float height,
                     TBlendingEffect effect, std::uint32_t color) {
  canvas.UseTexture(texture, MakeQuadBounds(0, 0, 1, 1));
  canvas.TexMap(MakeQuadBounds(left, top, width, height), MakeColor4(color), effect);
}

::testing::AssertionResult dx11coverageis(const TSystemSurface& surface, std::uint32_t background,
                                          const std::function<bool(int, int)>& inside) {
  std::ostringstream wrong;
  int count = 0;
  for (int y = 0; y < surface.Height(); ++y)
    for (int x = 0; x < surface.Width(); ++x) {
      // Any difference counts, alpha included; something drawn in exactly the background colour is
      // unlit.
      bool lit = surface.GetPixel(x, y) != background;
      if (lit == inside(x, y)) continue;
      // Counting goes on after ten but the list stops: 25 wrong pixels give the count 25 and ten
      // positions.
      if (++count <= 10) wrong << " (" << x << "," << y << (lit ? " lit" : " unlit") << ")";
    }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " pixels wrong:" << wrong.str();
}

::testing::AssertionResult dx11colornear(std::uint32_t actual, std::uint32_t expected, int tolerance) {
  // Compares each 8-bit channel by itself: with tolerance 1, 0xFF808080 matches 0xFF817F80, whose
  // channels differ by 0, 1, 1 and 0.
  for (int shift = 0; shift < 32; shift += 8) {
    int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance) {
      std::ostringstream text;
      text << std::hex << "0x" << actual << " is not within " << std::dec << tolerance << " of " << std::hex << "0x"
           << expected;
      return ::testing::AssertionFailure() << text.str();
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vm
