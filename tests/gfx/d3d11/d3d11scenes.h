// Scenes drawn the same way through any provider, for comparing the
// Direct3D 11 provider's pixels with the OpenGL provider's (tests) and their
// speed (benchmarks): a world of one provider, made and ended whole so that
// only one provider's canvas listens to the device events at a time, and
// the engine-like frame.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/d3d11/d3d11provider.h"
#include "gfx/gfx.h"
#include "gfx/gl/glprovider.h"
#include "gfx/providerwindow.h"

namespace vm {

// A hidden window of the provider's kind with its device and canvas.
struct Tproviderworld {
  std::uint32_t provider = 0;
  std::uintptr_t window = 0;
  std::unique_ptr<TGfxDevice> device;
  std::unique_ptr<TGfxCanvas> canvas;

  // Registers the provider when the factory does not have it yet.
  static void registerprovider(std::uint32_t id) {
    for (int i = 0; i < GfxFactory().ProviderCount(); ++i)
      if (GfxFactory().Providers(i)->ProviderID() == id) return;
    if (id == ProviderIdOpenGL)
      new TGLProvider;
    else
      new TDX11Provider;
  }
  bool make(std::uint32_t id, int width, int height) {
    provider = id;
    registerprovider(id);
    GfxFactory().UseProvider(id);
    window = providerwindow(id, "compare", width, height);
    device = GfxFactory().CreateDevice();
    canvas = GfxFactory().CreateCanvas();
    if (!window || !device || !canvas) return false;
    device->SwapChains().Add(window, TPoint2px(width, height));
    return device->Connect();
  }
  void end() {
    if (device) device->Finalize();
    canvas.reset();
    device.reset();
    destroywindow(window);
    window = 0;
  }
  void wait() {
    if (provider == ProviderIdOpenGL)
      glwait();
    else
      dx11wait();
  }
};

inline std::uint32_t scenerandom(std::uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

// A texture of the current provider: opaque inside, soft edges (of the
// given alpha).
inline std::unique_ptr<TGfxLockableTexture> scenetexture(int width, int height, std::uint32_t seed, bool mipmapping,
                                                         std::uint32_t edgealpha = 0x60) {
  auto t = GfxFactory().CreateLockableTexture();
  t->SetWidth(width);
  t->SetHeight(height);
  t->SetFormat(apf_A8R8G8B8);
  t->SetMipMapping(mipmapping);
  t->Initialize();
  void* bits = nullptr;
  int pitch = 0;
  t->Lock(TRect{0, 0, width, height}, bits, pitch);
  if (bits)
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(bits) + y * pitch);
      for (int x = 0; x < width; ++x) {
        bool edge = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
        row[x] = (edge ? edgealpha << 24 : 0xFF000000u) | (scenerandom(seed) & 0x00FFFFFFu);
      }
    }
  t->Unlock();
  return t;
}

inline std::unique_ptr<TGfxRenderTargetTexture> scenetarget(int size, bool depth, bool mipmapping) {
  auto t = GfxFactory().CreateRenderTargetTexture();
  t->SetWidth(size);
  t->SetHeight(size);
  t->SetFormat(apf_A8R8G8B8);
  t->SetDepthStencil(depth);
  t->SetMipMapping(mipmapping);
  t->Initialize();
  return t;
}

// The engine's frame: scene and interface targets of side S with mipmaps
// and depth, a full-screen background, sprites with their own textures and
// 300 glyphs into them, then both composed into the window. Opaque: the
// pictures have no soft edges. The targets are its own, or the first two
// of a list the caller made.
struct Tenginelikeframe {
  int width, height;
  std::unique_ptr<TGfxRenderTargetTexture> ownscene, ownui;
  TGfxRenderTargetTexture *scene = nullptr, *ui = nullptr;
  std::unique_ptr<TGfxLockableTexture> background, font;
  std::vector<std::unique_ptr<TGfxLockableTexture>> sprites;
  std::vector<TPoint4> spriteplaces, glyphplaces, glyphcells;

  static int targetside(int w) { return w > 1024 ? 2048 : 1024; }

  Tenginelikeframe(int w, int h, int spritecount, bool opaque = false, TGfxRenderTargets* targets = nullptr)
      : width(w), height(h) {
    const std::uint32_t edge = opaque ? 0xFF : 0x60;
    if (targets) {
      scene = targets->Texture(0);
      ui = targets->Texture(1);
    } else {
      ownscene = scenetarget(targetside(w), true, true);
      ownui = scenetarget(targetside(w), true, true);
      scene = ownscene.get();
      ui = ownui.get();
    }
    background = scenetexture(w, h, 3, false, edge);
    font = scenetexture(512, 512, 4, true, edge);
    std::uint32_t seed = 11;
    for (int i = 0; i < spritecount; ++i) {
      int sw = 64 + static_cast<int>(scenerandom(seed) % 65), sh = 96 + static_cast<int>(scenerandom(seed) % 97);
      sprites.push_back(scenetexture(sw, sh, 100 + static_cast<std::uint32_t>(i), true, edge));
      float x = static_cast<float>(scenerandom(seed) % static_cast<std::uint32_t>(w - sw));
      float y = static_cast<float>(scenerandom(seed) % static_cast<std::uint32_t>(h - sh));
      spriteplaces.push_back(MakeQuadBounds(x, y, static_cast<float>(sw), static_cast<float>(sh)));
    }
    for (int i = 0; i < 300; ++i) {
      int cell = static_cast<int>(scenerandom(seed) % 512);
      glyphcells.push_back(
          MakeQuadBounds(static_cast<float>(cell % 32 * 16), static_cast<float>(cell / 32 * 24), 14, 22));
      glyphplaces.push_back(MakeQuadBounds(static_cast<float>(20 + i % 30 * 18),
                                           static_cast<float>(h - 100 + i / 30 % 4 * 24), 14, 22));
    }
  }

  void draw(Tproviderworld& world, TSystemSurface* capture) {
    TGfxCanvas& cv = *world.canvas;
    world.device->RenderTo(
        [&](TGfxDevice&) {
          cv.UseTexturePx(background.get(), MakeQuadBounds(0, 0, static_cast<float>(width), static_cast<float>(height)));
          cv.TexMap(MakeQuadBounds(0, 0, static_cast<float>(width), static_cast<float>(height)),
                    MakeColor4(0xFFFFFFFFu), beNormal);
          for (std::size_t i = 0; i < sprites.size(); ++i) {
            auto& s = sprites[i];
            cv.UseTexturePx(s.get(),
                            MakeQuadBounds(0, 0, static_cast<float>(s->Width()), static_cast<float>(s->Height())));
            cv.TexMap(spriteplaces[i], MakeColor4(0xFFFFFFFFu), beNormal);
          }
        },
        0, true, scene);
    world.device->RenderTo(
        [&](TGfxDevice&) {
          for (std::size_t i = 0; i < glyphplaces.size(); ++i) {
            cv.UseTexturePx(font.get(), glyphcells[i]);
            cv.TexMap(glyphplaces[i], MakeColor4(0xFFFFE0C0u), beNormal);
          }
        },
        0, true, ui);
    world.device->Render(
        0,
        [&](TGfxDevice& d) {
          cv.SetMipMapping(true);
          cv.SetAntialias(true);
          for (TGfxRenderTargetTexture* t : {scene, ui}) {
            cv.UseTexturePx(t, MakeQuadBounds(0, 0, static_cast<float>(width), static_cast<float>(height)));
            cv.TexMap(MakeQuadBounds(0, 0, static_cast<float>(width), static_cast<float>(height)),
                      MakeColor4(0xFFFFFFFFu), beNormal);
          }
          if (capture) {
            cv.Flush();
            d.ReadBack(nullptr, *capture);
          }
        },
        0);
    world.wait();
  }
};

}  // namespace vm
