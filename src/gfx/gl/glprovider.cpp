// The provider object and the window set-up the provider needs.
#include "gfx/gl/gl_local.h"

namespace vm {

TGLProvider::TGLProvider() : TGfxProvider(ProviderIdOpenGL) {}

std::unique_ptr<TGfxDevice> TGLProvider::CreateDevice() { return std::make_unique<TGLDevice>(); }
std::unique_ptr<TGfxCanvas> TGLProvider::CreateCanvas() { return std::make_unique<TGLCanvas>(); }
std::unique_ptr<TGfxLockableTexture> TGLProvider::CreateLockableTexture() {
  return std::make_unique<TGLLockableTexture>();
}
std::unique_ptr<TGfxRenderTargetTexture> TGLProvider::CreateRenderTargetTexture() {
  return std::make_unique<TGLRenderTargetTexture>();
}

bool glhasdepthbuffer(const TGfxRenderTargetTexture* target) {
  auto* t = dynamic_cast<const TGLRenderTargetTexture*>(target);
  return t && t->HasDepthBuffer();
}

void glwait() {
  if (SDL_GL_GetCurrentContext()) glFinish();
}

void glsetcontextattributes() {
  // Fixed-function state (shade model, texture enables, texture environment,
  // automatic mipmaps) needs a compatibility context; a core one refuses it.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

bool glsetwindowattributes() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  glsetcontextattributes();
  return true;
}

}  // namespace vm
