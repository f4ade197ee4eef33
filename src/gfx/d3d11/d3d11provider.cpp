// The provider object and the window set-up the provider needs.
#include <SDL.h>

#include "gfx/d3d11/d3d11_local.h"

namespace vm {

TDX11Provider::TDX11Provider() : TGfxProvider(ProviderIdDirect3D11) {}

std::unique_ptr<TGfxDevice> TDX11Provider::CreateDevice() { return std::make_unique<TDX11Device>(); }
std::unique_ptr<TGfxCanvas> TDX11Provider::CreateCanvas() { return std::make_unique<TDX11Canvas>(); }
std::unique_ptr<TGfxLockableTexture> TDX11Provider::CreateLockableTexture() {
  return std::make_unique<TDX11LockableTexture>();
}
std::unique_ptr<TGfxRenderTargetTexture> TDX11Provider::CreateRenderTargetTexture() {
  return std::make_unique<TDX11RenderTargetTexture>();
}

bool dx11hasdepthbuffer(const TGfxRenderTargetTexture* target) {
  auto* t = dynamic_cast<const TDX11RenderTargetTexture*>(target);
  return t && t->DepthStencilView() != nullptr;
}

void dx11wait() {
  if (dx11().context) dx11().context->finish();
}

namespace {
bool startedvideo = false;
}

bool dx11setwindowattributes() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    startedvideo = true;
  }
  return true;
}

std::uint32_t dx11windowflags() { return SDL_WINDOW_VULKAN; }

std::uintptr_t dx11createwindow(const char* title, int width, int height, bool hidden) {
  if (!dx11setwindowattributes()) return 0;
  const Uint32 shown = hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                        SDL_WINDOW_VULKAN | shown);
  // A video driver without Vulkan (SDL's offscreen one): a plain window, and
  // the device presents into images of its own.
  if (!window)
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, shown);
  return reinterpret_cast<std::uintptr_t>(window);
}

void dx11destroywindow(std::uintptr_t handle) {
  if (handle) SDL_DestroyWindow(reinterpret_cast<SDL_Window*>(handle));
}

void dx11endvideo() {
  d11::releaseidle();
  if (!startedvideo) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  startedvideo = false;
}

}  // namespace vm
