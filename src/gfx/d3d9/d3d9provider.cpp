// The provider object and the window set-up the provider needs.
#include <SDL.h>

#include "gfx/d3d9/d3d9_local.h"

namespace vm {

TDX9Provider::TDX9Provider() : TGfxProvider(ProviderIdDirect3D9) { dx9().clearrecords(); }

std::unique_ptr<TGfxDevice> TDX9Provider::CreateDevice() { return std::make_unique<TDX9Device>(); }
std::unique_ptr<TGfxCanvas> TDX9Provider::CreateCanvas() { return std::make_unique<TDX9Canvas>(); }
std::unique_ptr<TGfxLockableTexture> TDX9Provider::CreateLockableTexture() {
  return std::make_unique<TDX9LockableTexture>();
}
std::unique_ptr<TGfxRenderTargetTexture> TDX9Provider::CreateRenderTargetTexture() {
  return std::make_unique<TDX9RenderTargetTexture>();
}

namespace {
bool startedvideo = false;
}

bool dx9setwindowattributes() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    startedvideo = true;
  }
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  return true;
}

std::uintptr_t dx9createwindow(const char* title, int width, int height, bool hidden) {
  if (!dx9setwindowattributes()) return 0;
  Uint32 flags = SDL_WINDOW_OPENGL | (hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
  return reinterpret_cast<std::uintptr_t>(window);
}

void dx9destroywindow(std::uintptr_t handle) {
  if (handle) SDL_DestroyWindow(reinterpret_cast<SDL_Window*>(handle));
}

void dx9endvideo() {
  if (!startedvideo) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  startedvideo = false;
}

void dx9wait() {
  if (dx9().Device) dx9().Device->Wait();
}

}  // namespace vm
