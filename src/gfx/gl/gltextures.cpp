// The provider's textures: lockable textures that keep a CPU copy of their
// pixels, and render targets drawn through a framebuffer object.
#include "gfx/gl/gl_local.h"

#include <algorithm>
#include <cmath>

namespace vm {

namespace {

// GL objects can be released only while a context is current; after the
// device has stopped they are gone with it.
bool glcurrent() { return SDL_GL_GetCurrentContext() != nullptr; }

}  // namespace

bool glmipsdirty(TGfxCustomTexture* texture) {
  if (auto* t = dynamic_cast<TGLRenderTargetTexture*>(texture)) return t->mipsdirty;
  if (auto* t = dynamic_cast<TGLLockableTexture*>(texture)) return t->mipsdirty;
  return false;
}

void glmakemips(TGfxCustomTexture* texture) {
  if (texture) texture->UpdateMipmaps();
}

// ---------------------------------------------------------------------------
// Lockable texture

TGLLockableTexture::~TGLLockableTexture() { Finalize(); }

bool TGLLockableTexture::CreateApiTexture() {
  FFormat = apf_A8R8G8B8;
  if (!glcurrent() || !FSurface.SetSize(FWidth, FHeight)) return false;
  FSurface.Clear(0xFF000000u);
  FTexture = glcreatetexture(FMipMapping);
  if (FTexture == 0) return false;
  // Storage only: a texture is nearly always filled through a lock before it
  // is drawn, so the cleared CPU copy goes up at the first unlock, or at the
  // first bind or mipmap update when nothing was locked, never twice.
  if (!gluploadlevel0(FWidth, FHeight, nullptr)) {
    gldeletetexture(FTexture);
    return false;
  }
  uploadpending = true;
  mipsdirty = false;
  glunbindtexture();
  return true;
}

void TGLLockableTexture::uploadcopy() {
  glupdatetexture(FTexture, FSurface.Width(), FSurface.Height(), FSurface.Bits());
  glmipsafterchange(FMipMapping, mipsdirty);
  uploadpending = false;
}

void TGLLockableTexture::DestroyApiTexture() {
  if (glcurrent()) gldeletetexture(FTexture);
  FTexture = 0;
}

void TGLLockableTexture::HandleSizeChange() {
  // The CPU copy takes the new size (opaque black) before anything is
  // uploaded from it.
  DestroyApiTexture();
  FActive = CreateApiTexture();
}

void TGLLockableTexture::Lock(const TRect& Rect, void*& Bits, int& Pitch) {
  Bits = nullptr;
  Pitch = 0;
  if (FTexture == 0 || !FSurface.Bits()) return;
  if (Rect.left < 0 || Rect.top < 0 || Rect.right > FSurface.Width() || Rect.bottom > FSurface.Height() ||
      Rect.left > Rect.right || Rect.top > Rect.bottom)
    return;
  Pitch = FSurface.Pitch();
  Bits = FSurface.Bits() + static_cast<std::size_t>(Rect.top) * FSurface.Width() + Rect.left;
}

void TGLLockableTexture::Unlock() {
  if (FTexture == 0 || !FSurface.Bits() || !glcurrent()) return;
  uploadcopy();
  glunbindtexture();
}

void TGLLockableTexture::Bind(int /*Stage*/) {
  if (uploadpending && FTexture != 0 && FSurface.Bits() && glcurrent()) uploadcopy();
  glBindTexture(GL_TEXTURE_2D, FTexture);
}

void TGLLockableTexture::UpdateMipmaps() {
  if (FTexture == 0 || !glcurrent()) return;
  if (uploadpending && FSurface.Bits()) uploadcopy();
  glmipsnow(FTexture, FMipMapping, mipsdirty);
}

// ---------------------------------------------------------------------------
// Render-target texture

TGLRenderTargetTexture::~TGLRenderTargetTexture() { Finalize(); }

bool TGLRenderTargetTexture::CreateApiTexture() {
  cleanoutside = false;
  if (!glcurrent() || !glbinding.fbo) return false;
  FFormat = apf_A8R8G8B8;
  FTexture = glcreatetexture(FMipMapping);
  if (FTexture == 0) return false;
  bool ok = gluploadlevel0(FWidth, FHeight, nullptr);
  mipsdirty = false;
  if (ok) glmipsafterchange(FMipMapping, mipsdirty);
  glunbindtexture();
  ok = ok && glcreateframebuffer(FTexture, FFrameBuffer);
  if (ok && FDepthStencil && !glsettings.depthondemand) ok = glcreatedepthbuffer(FWidth, FHeight, FDepthBuffer);
  ok = ok && glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  if (!ok) DestroyApiTexture();
  return ok;
}

void TGLRenderTargetTexture::DestroyApiTexture() {
  if (gldrawtarget == this) gldrawtarget = nullptr;
  cleanoutside = false;
  if (glcurrent()) {
    glunbindtexture();
    if (FDepthBuffer) glDeleteRenderbuffersEXT(1, &FDepthBuffer);
    if (FFrameBuffer) glDeleteFramebuffersEXT(1, &FFrameBuffer);
    if (FTexture) glDeleteTextures(1, &FTexture);
  }
  FDepthBuffer = FFrameBuffer = FTexture = 0;
}

void TGLRenderTargetTexture::HandleSizeChange() {
  DestroyApiTexture();
  FActive = CreateApiTexture();
}

bool TGLRenderTargetTexture::BeginDrawTo() {
  if (FFrameBuffer == 0 || !glcurrent()) return false;
  gldrainerrors();
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, FFrameBuffer);
  glViewport(0, 0, FWidth, FHeight);
  // A target bound inside another's drawing leaves the outer one's record
  // of what was drawn incomplete: it forgets it.
  if (gldrawtarget && gldrawtarget != this) gldrawtarget->cleanoutside = false;
  gldrawtarget = this;
  gldrawn = {};
  return glGetError() == GL_NO_ERROR;
}

void TGLRenderTargetTexture::clear(std::uint32_t Background, bool depthstencil) {
  GLbitfield buffers = GL_COLOR_BUFFER_BIT | (depthstencil ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0);
  if (glsettings.cleardrawn && cleanoutside && clearcolor == Background) {
    if (dirty.right > dirty.left && dirty.bottom > dirty.top) {
      glScissor(dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top);
      glEnable(GL_SCISSOR_TEST);
      glClear(buffers);
      glDisable(GL_SCISSOR_TEST);
    }
  } else {
    glClear(buffers);
  }
  cleanoutside = true;
  clearcolor = Background;
  dirty = TRect{};
}

void TGLRenderTargetTexture::EndDrawTo() {
  if (gldrawtarget == this) {
    // A margin of a pixel holds whatever rasterization rounds in; a target
    // stores its rows as the canvas numbers them.
    if (gldrawn.any) {
      TRect drawn{ClampInt(static_cast<int>(std::floor(gldrawn.x0)) - 1, 0, FWidth),
                  ClampInt(static_cast<int>(std::floor(gldrawn.y0)) - 1, 0, FHeight),
                  ClampInt(static_cast<int>(std::ceil(gldrawn.x1)) + 1, 0, FWidth),
                  ClampInt(static_cast<int>(std::ceil(gldrawn.y1)) + 1, 0, FHeight)};
      if (dirty.right <= dirty.left || dirty.bottom <= dirty.top) {
        dirty = drawn;
      } else {
        dirty = TRect{std::min(dirty.left, drawn.left), std::min(dirty.top, drawn.top),
                      std::max(dirty.right, drawn.right), std::max(dirty.bottom, drawn.bottom)};
      }
    }
    gldrawtarget = nullptr;
  }
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  if (!FMipMapping) return;
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, FTexture);
  glmipsafterchange(FMipMapping, mipsdirty);
  glunbindtexture();
}

void TGLRenderTargetTexture::Bind(int /*Stage*/) { glBindTexture(GL_TEXTURE_2D, FTexture); }

void TGLRenderTargetTexture::UpdateMipmaps() {
  if (FTexture != 0 && glcurrent()) glmipsnow(FTexture, FMipMapping, mipsdirty);
}

}  // namespace vm
