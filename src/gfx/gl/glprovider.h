// The OpenGL provider (ID ProviderIdOpenGL): device, canvas and textures on
// OpenGL 2.0 through SDL2 (window and compatibility context) and libepoxy.
// The only public face of gfx/gl; nothing here includes SDL or GL.
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/gfx.h"

namespace vm {

// The provider object; GfxStartup makes it through TGfxProviderUnits::OpenGL
// ([] { return new TGLProvider; }), and it registers itself with the factory.
class TGLProvider : public TGfxProvider {
 public:
  TGLProvider();
  std::unique_ptr<TGfxDevice> CreateDevice() override;
  std::unique_ptr<TGfxCanvas> CreateCanvas() override;
  std::unique_ptr<TGfxLockableTexture> CreateLockableTexture() override;
  std::unique_ptr<TGfxRenderTargetTexture> CreateRenderTargetTexture() override;
};

// Savings that leave every pixel as it is. All on by default; a benchmark
// turns them off to measure the plain road beside them. Change them only
// while no device exists.
struct TGLSettings {
  // A mipmapped target marks its chain stale when drawing ends, and a
  // lockable texture when unlocked; the chain is regenerated when a quad
  // that minifies samples it with a mipmapping filter.
  bool lazymipmaps = true;
  // No depth-stencil buffer is made for targets, and clears touch colour
  // only: nothing the canvas draws tests depth or stencil.
  bool depthondemand = true;
  // The program and the vertex layout stay bound between batches instead of
  // being unbound after each flush and set up again for the next.
  bool leanflush = true;
  // A batch of quads that all copy texels one to one onto pixel centres is
  // filtered nearest even when linear filtering is chosen: both read the one
  // texel. A quad of another scale in the batch keeps the chosen filter.
  bool nearestcopies = true;
  // A target remembers the part drawn since its last clear: clearing it to
  // the same colour again clears only that part, and a texel copy of it
  // with a transparent clear colour draws only that part (the rest would be
  // discarded anyway).
  bool cleardrawn = true;
  // A scaled upright quad of such a target, filtered without mipmaps, is
  // scissored to the pixels whose filter reaches a texel drawn since the
  // clear: every other pixel reads only transparent texels and is discarded.
  bool scissordrawn = true;
};
extern TGLSettings glsettings;

// Diagnostics: whether a target of this provider carries a depth-stencil
// buffer.
bool glhasdepthbuffer(const TGfxRenderTargetTexture* target);
// Waits until every drawing command given so far has finished (benchmarks).
void glwait();

// The window the provider draws into is an OpenGL window (platform/window
// makes it) with these attributes, set before it is made: RGBA 8 bits,
// depth 24, stencil 8, double-buffered, a GL 2.0 compatibility context.
// False when SDL's video subsystem is not running.
bool glsetwindowattributes();

}  // namespace vm
