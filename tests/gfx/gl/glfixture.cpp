// The shared window, device and canvas of the provider tests, and the
// table of providers.
#include "gfx/gl/glfixture.h"

#include <dlfcn.h>

#include "gfx/d3d11/d3d11provider.h"
#include "gfx/d3d9/d3d9provider.h"
#include "gfx/providerwindow.h"

#include <cstdlib>
#include <sstream>

namespace vm {

namespace {

// Builds at most one hidden window with its device and canvas at a time, for whichever provider
// the running test asks for, and keeps it between tests through one pointer. SetUp switches that
// world to the test's provider and resets the filters; the tests then create targets and textures,
// draw through drawto or drawwindow, and get the pixels back as a surface. The scene functions
// supply fixed drawings, and the two comparison functions turn pixels into test results. The world
// has to exist before device(), canvas() or a drawing helper is used, and it is torn down when the
// provider changes or the suite ends.
struct Tglworld {
  const Tgfxprovider* provider = nullptr;
  std::uintptr_t window = 0;
  std::unique_ptr<TGfxDevice> device;
  std::unique_ptr<TGfxCanvas> canvas;
};
// Null while no world exists. useprovider allocates it and endworld deletes it; device() and
// canvas() dereference it unchecked, so they are valid only between those two calls.
Tglworld* world = nullptr;

template <class T>
TGfxProvider* make() {
  return new T;  // registers itself; the factory owns it
}

}  // namespace

// The order matters: the first entry is the default of plain fixtures and the one allowed to write
// golden pictures, and the index is the slot used by VM_PROVIDER_SUITE. The table is built once
// and never changes, so pointers to its entries stay valid and serve as identities.
const std::vector<Tgfxprovider>& gfxproviders() {
  // name, ID, provider, description; keeps texture, no effect writes, colour effects weigh alpha,
  // fresh texel, alpha weighs itself, untextured texel, point ignores mipmaps, batch capacity.
  static const std::vector<Tgfxprovider> table = {
      {"gl", ProviderIdOpenGL, make<TGLProvider>, "OpenGL 4.3", true, true, true, 0xFF000000u, false, 0xFFFFFFFFu,
       false, 4096},
      {"d3d9", ProviderIdDirect3D9, make<TDX9Provider>, "DirectX 9 Ex (Vista)", false, false, false, 0, false,
       0xFFFFFFFFu, false, 4096},
      {"d3d11", ProviderIdDirect3D11, make<TDX11Provider>, "DirectX 11 (feature level 11.0)", false, true, false, 0,
       true, 0, true, 8192},
  };
  return table;
}

const Tgfxprovider* findgfxprovider(const std::string& name) {
  for (const Tgfxprovider& p : gfxproviders())
    if (name == p.name) return &p;
  return nullptr;
}

// An index past the end gives an empty list instead of failing. With three entries, slot 3 is
// empty, so the p3 instantiation of a suite has no tests.
std::vector<const Tgfxprovider*> gfxproviderslot(std::size_t index) {
  if (index >= gfxproviders().size()) return {};
  return {&gfxproviders()[index]};
}

std::string gfxprovidername(const ::testing::TestParamInfo<const Tgfxprovider*>& info) { return info.param->name; }

// Compares addresses, not IDs, so p has to be an entry of the table or at least outlive the world,
// which keeps the pointer. Asking for the current provider again costs nothing and keeps the same
// window and device.
void Tglfixture::useprovider(const Tgfxprovider& p) {
  if (world && world->provider == &p) return;
  endworld(false);  // SDL's video stays: ending and starting it again can fail on X11
  bool registered = false;
  // The factory keeps its providers when a world ends, so coming back to an earlier provider must
  // not make a second one with the same ID.
  for (int i = 0; i < GfxFactory().ProviderCount(); ++i) registered |= GfxFactory().Providers(i)->ProviderID() == p.id;
  if (!registered) p.make();
  // Has to come before CreateDevice and CreateCanvas, which take no provider and build for the one
  // in use.
  GfxFactory().UseProvider(p.id);
  world = new Tglworld;
  world->provider = &p;
  world->window = providerwindow(p.id, "provider tests", windowwidth, windowheight);
  world->device = GfxFactory().CreateDevice();
  world->canvas = GfxFactory().CreateCanvas();
  // Without a window the world is still kept, unconnected, and SetUp's assertion reports it. Later
  // tests of the same provider find this world and fail in the same way; nothing is retried.
  if (world->window && world->device) {
    // This is the first swap chain of a new device, the index 0 that drawwindow renders to.
    world->device->SwapChains().Add(world->window, TPoint2px(windowwidth, windowheight));
    world->device->Connect();
    // Mesa unloads its driver when the video subsystem ends, and the Vulkan
    // loader its drivers and layers with each instance; LeakSanitizer would
    // then find the drivers' own allocations unreachable at exit. Pinning
    // the drivers (only those loaded) keeps them reachable.
    for (const char* library :
         {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libvulkan_lvp.so", "libVkLayer_MESA_device_select.so",
          "libvulkan_intel.so", "libvulkan_intel_hasvk.so", "libvulkan_radeon.so"})
      dlopen(library, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

// Suites of the other providers start with this world too; their first SetUp replaces it through
// provider().
void Tglfixture::SetUpTestSuite() { useprovider(gfxproviders().front()); }

void Tglfixture::TearDownTestSuite() { endworld(true); }

// Does nothing without a world, not even ending the video. The parameter hides the function of the
// same name, hence the qualified call below.
void Tglfixture::endworld(bool endvideo) {
  if (!world) return;
  // The device is finalized while the canvas still exists, because canvases listen to device
  // events. The window goes last, after the device whose swap chain draws into it.
  if (world->device) world->device->Finalize();
  world->canvas.reset();
  world->device.reset();
  destroywindow(world->window);
  if (endvideo) {
    dx11releaseidle();
    vm::endvideo();
  }
  delete world;
  world = nullptr;
}

// The provider is chosen first because that may replace the canvas; settings made earlier would be
// lost with the old one. The canvas outlives a test, so both filters and both remembered choices
// are reset here to keep one test's choice out of the next.
void Tglfixture::SetUp() {
  useprovider(provider());
  ASSERT_NE(world->window, 0u) << "no window";
  ASSERT_EQ(world->device->State(), adsActive) << "the device did not start";
  canvas().SetAntialias(true);
  canvas().SetMipMapping(false);
  antialias.reset();
  mipmapping.reset();
}

// Called inside the scene callbacks, since a value set before the scene may be replaced by the
// provider's defaults. A filter the test has not chosen is left as it is.
void Tglfixture::choosefilters() {
  if (antialias) canvas().SetAntialias(*antialias);
  if (mipmapping) canvas().SetMipMapping(*mipmapping);
}

TGfxDevice& Tglfixture::device() { return *world->device; }
TGfxCanvas& Tglfixture::canvas() { return *world->canvas; }

// The size, format and flags are set before Initialize, which creates the target from them. A
// failure is recorded with EXPECT, as ASSERT cannot be used in a function that returns a value, so
// the caller still receives the object.
std::unique_ptr<TGfxRenderTargetTexture> Tglfixture::target(int width, int height, bool mipmapping, bool depthstencil) {
  auto t = GfxFactory().CreateRenderTargetTexture();
  t->SetWidth(width);
  t->SetHeight(height);
  t->SetFormat(apf_A8R8G8B8);
  t->SetDepthStencil(depthstencil);
  t->SetMipMapping(mipmapping);
  EXPECT_TRUE(t->Initialize()) << "render target " << width << " x " << height;
  return t;
}

std::unique_ptr<TGfxLockableTexture> Tglfixture::texture(int width, int height,
                                                         const std::function<std::uint32_t(int, int)>& pixel,
                                                         bool mipmapping, TGfxPixelFormat format, bool dynamic) {
  auto t = GfxFactory().CreateLockableTexture();
  t->SetWidth(width);
  t->SetHeight(height);
  t->SetFormat(format);
  t->SetMipMapping(mipmapping);
  t->SetDynamicTexture(dynamic);
  EXPECT_TRUE(t->Initialize());
  void* bits = nullptr;
  int pitch = 0;
  t->Lock(TRect{0, 0, width, height}, bits, pitch);
  EXPECT_NE(bits, nullptr);
  // A failed lock has already failed the test; the texture is returned unfilled rather than
  // writing through null.
  if (!bits) return t;
  std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    // Each row is gathered as A8R8G8B8 and then converted to the format the texture reports, which
    // need not be the one requested. Rows are placed by pitch, in bytes, because a locked row may
    // be longer than its pixels.
    for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = pixel(x, y);
    ArgbToRow(row.data(), static_cast<std::uint8_t*>(bits) + y * pitch, t->Format(), width);
  }
  t->Unlock();
  return t;
}

void Tglfixture::drawto(TGfxRenderTargetTexture& Target, std::uint32_t Background,
                        const std::function<void(TGfxCanvas&)>& draw, TSystemSurface& out) {
  device().RenderTo(
      [&](TGfxDevice&) {
        choosefilters();
        draw(canvas());
      },
      Background, true, &Target);
  // Read after RenderTo has returned, so the scene is complete and needs no explicit flush, unlike
  // in drawwindow.
  EXPECT_TRUE(device().ReadBack(&Target, out));
}

void Tglfixture::drawwindow(std::uint32_t Background, const std::function<void(TGfxCanvas&)>& draw,
                            TSystemSurface& out) {
  // Stays false if the scene callback never runs, so a skipped scene fails the test too.
  bool read = false;
  device().Render(
      0,
      [&](TGfxDevice& d) {
        choosefilters();
        draw(canvas());
        // The canvas batches its primitives; without this flush the read back would miss those
        // still waiting.
        canvas().Flush();
        read = d.ReadBack(nullptr, out);
      },
      Background);
  EXPECT_TRUE(read);
}

void drawshapes(TGfxCanvas& cv) {
  cv.FillRect(TRect{4, 4, 60, 40}, MakeColor4Corners(0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu), beNormal);
  cv.FrameRect(TRect{70, 4, 150, 44}, MakeColor4(0xFFFFFF00u), beNormal);
  cv.FillTri(TPoint2{90, 10}, TPoint2{140, 38}, TPoint2{76, 40}, 0x80FF00FFu, 0xC000FFFFu, 0xFFFFFFFFu, beAdd);
  // The starts are 7 pixels apart and the ends 4, so each line has its own slope: the first runs
  // from x 4 to 30, the last from 53 to 58.
  for (int i = 0; i < 8; ++i) cv.Line(TPoint2{4.0f + i * 7, 50}, TPoint2{30.0f + i * 4, 110}, 0xFFFFFFFFu, 0xFF2060FFu);
  cv.WuLine(TPoint2{70, 52}, TPoint2{154, 80}, 0xFFFFFFFFu, 0xFFFF8000u);
  cv.WuLine(TPoint2{70, 112}, TPoint2{100, 56}, 0xFF80FF80u, 0xFF80FF80u);
  cv.FillCircle(128, 92, 20, 24, MakeColor4Corners(0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu), beNormal);
  cv.Circle(TPoint2{128, 92}, 24, 16, 0xFFFFFFFFu);
}

std::uint32_t layersprite(int x, int y) {
  // The one-texel border is mostly transparent, so blending shows at the edges as well as inside.
  // Texel (3, 5) is 0xFF305080; 15 * 16 is 240, so the channels do not overflow for a 16 x 16
  // sprite.
  const std::uint32_t alpha = (x == 0 || y == 0 || x == 15 || y == 15) ? 0x40u : 0xFFu;
  return alpha << 24 | static_cast<std::uint32_t>(x * 16) << 16 | static_cast<std::uint32_t>(y * 16) << 8 | 0x80u;
}

void drawlayer(TGfxCanvas& cv, TGfxCustomTexture* sprite) {
  cv.FillRect(TRect{0, 64, 128, 128}, MakeColor4Corners(0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu), beNormal);
  for (int e = beNormal; e <= beEraser; ++e) {
    // Four effects to a row, in cells 32 wide and 64 high. Effect value 6 gives column 1, row 1,
    // so its sprite is at (36, 104), on the gradient; the first row ends at y 64, where the
    // gradient begins.
    float x = static_cast<float>((e - 1) % 4 * 32 + 4), y = static_cast<float>((e - 1) / 4 * 64 + 40);
    drawtexture(cv, sprite, x, y, 24, 24, static_cast<TBlendingEffect>(e), 0xC0FFFFFFu);
  }
}

void composelayer(TGfxCanvas& cv, TGfxCustomTexture* layer) {
  drawtexture(cv, layer, 0, 0, 128, 128);
  cv.UseTexture(layer, MirrorQuad(MakeQuadBounds(0, 0, 1, 1)));
  cv.TexMap(MakeQuadBounds(128, 0, 64, 64), MakeColor4(0xFFFFFFFFu), beNormal);
  cv.UseTexture(layer, FlipQuad(MakeQuadBounds(0, 0, 1, 1)));
  cv.TexMap(MakeQuadBounds(128, 64, 40, 40), MakeColor4(0xFFFFFFFFu), beNormal);
  // A quarter of the layer each way, 32 x 32 of its 128 x 128 texels, starting at texel (32, 32).
  cv.UseTexture(layer, MakeQuadBounds(0.25f, 0.25f, 0.25f, 0.25f));
  cv.TexMap(RotatedQuad(TPoint2{160, 124}, TPoint2{40, 40}, TPoint2{20, 20}, 0.5f, 0.5f), MakeColor4(0xFFFFFFFFu),
            beAdd);
}

void drawtexture(TGfxCanvas& canvas, TGfxCustomTexture* texture, float left, float top, float width, float height,
                 TBlendingEffect effect, std::uint32_t color) {
  // Chosen anew for every quad, because some providers forget the texture after a flush.
  canvas.UseTexture(texture, MakeQuadBounds(0, 0, 1, 1));
  canvas.TexMap(MakeQuadBounds(left, top, width, height), MakeColor4(color), effect);
}

::testing::AssertionResult coverageis(const TSystemSurface& surface, std::uint32_t background,
                                      const std::function<bool(int, int)>& inside) {
  std::ostringstream wrong;
  int count = 0;
  for (int y = 0; y < surface.Height(); ++y)
    for (int x = 0; x < surface.Width(); ++x) {
      // All 32 bits count, so a pixel that differs from the background only in alpha is lit.
      bool lit = surface.GetPixel(x, y) != background;
      if (lit == inside(x, y)) continue;
      if (++count <= 10) wrong << " (" << x << "," << y << (lit ? " lit" : " unlit") << ")";
    }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " pixels wrong:" << wrong.str();
}

::testing::AssertionResult colornear(std::uint32_t actual, std::uint32_t expected, int tolerance) {
  // Goes from blue up to alpha and reports the first channel that is too far off. The tolerance is
  // inclusive: 0x12 against 0x10 passes with 2 and fails with 1.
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
