// The OpenGL device: one context per swap-chain window, the render paths
// into a window (then swapped) and into the bound render target.
#include "gfx/gl/gl_local.h"

#include <cstring>

namespace vm {

// Runs the drawing passes of the OpenGL device. StartDevice activates the context of chain 0
// before anything else, because loading the binding and setting GL state need a current one. A
// pass into a window activates that window's context, clears, runs the scene events around the
// handler and swaps; a pass into a target draws into whatever framebuffer is already bound and
// swaps nothing. ReadBack copies pixels out of either kind.
TGLDevice::TGLDevice() { FTechnology = adtOpenGL; }

TGLDevice::~TGLDevice() { Finalize(); }

bool TGLDevice::StartDevice() {
  TSwapChainDesc* chain = SwapChains().Items(0);
  if (!chain) return false;
  if (!FContexts.Activate(chain->WindowHandle, 0)) return false;
  if (!glloadbinding()) return false;
  FTechVersion = glbinding.versioncode;
  glShadeModel(GL_SMOOTH);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  return true;
}

void TGLDevice::StopDevice() { FContexts.RemoveAll(); }

// The colour holds alpha, red, green and blue from the top byte down: 0x80FF0000 gives red 1.0,
// green and blue 0, and alpha 128/255, about 0.5.
void TGLDevice::setclearvalues(std::uint32_t color) {
  glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
               (color >> 24) / 255.0f);
  glClearDepth(FillDepthValue);
  glClearStencil(static_cast<GLint>(FillStencilValue));
}

void TGLDevice::clear(std::uint32_t color) {
  setclearvalues(color);
  glClear(glsettings.depthondemand ? GL_COLOR_BUFFER_BIT
                                   : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void TGLDevice::RenderToChain(int SwapChainIndex, const TGfxRenderEvent& Handler, std::uint32_t Background) {
  TSwapChainDesc* chain = SwapChains().Items(SwapChainIndex);
  if (!chain) return;
  TSwapChainDesc* first = SwapChains().Items(0);
  if (!FContexts.Activate(chain->WindowHandle, SwapChainIndex > 0 && first ? first->WindowHandle : 0)) return;
  if (glbinding.swapcontrol) {
    int interval = SDL_GL_GetSwapInterval();
    if (chain->VSync && interval != 1) SDL_GL_SetSwapInterval(1);
    if (!chain->VSync && interval != 0) SDL_GL_SetSwapInterval(0);
  }
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  glViewport(0, 0, chain->Width, chain->Height);
  // glClear obeys the scissor box, so one left enabled would keep part of the window from being
  // cleared.
  glDisable(GL_SCISSOR_TEST);
  clear(Background);
  // The size is nonzero only while the scene events and the handler run. ReadBack without a target
  // depends on it: it reads the back buffer before the swap and returns false outside this span.
  chainwidth = chain->Width;
  chainheight = chain->Height;
  BeginSceneEvents().Notify(this, nullptr);
  if (Handler) Handler(*this);
  EndSceneEvents().Notify(this, nullptr);
  chainwidth = chainheight = 0;
  FContexts.Flip(chain->WindowHandle);
}

void TGLDevice::RenderToCurrentTarget(const TGfxRenderEvent& Handler, std::uint32_t Background, bool FillBk) {
  glrendertargetflag = true;
  glDisable(GL_SCISSOR_TEST);
  if (FillBk) {
    if (gldrawtarget) {
      // The target's own clear calls glClear without setting any values, so they must be in place
      // first.
      setclearvalues(Background);
      gldrawtarget->clear(Background, !glsettings.depthondemand);
    } else {
      clear(Background);
    }
  }
  BeginSceneEvents().Notify(this, nullptr);
  if (Handler) Handler(*this);
  EndSceneEvents().Notify(this, nullptr);
  glrendertargetflag = false;
}

bool TGLDevice::ReadBack(TGfxRenderTargetTexture* Target, TSystemSurface& Dest) {
  if (FState != adsActive || !SDL_GL_GetCurrentContext()) return false;
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous);
  // An error left by an earlier call would make the check at the end report a failed read.
  gldrainerrors();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  if (Target) {
    auto* target = dynamic_cast<TGLRenderTargetTexture*>(Target);
    if (!target || target->FrameBuffer() == 0 || !Dest.SetSize(target->Width(), target->Height())) return false;
    // A target's rows are stored top first, as GL reads them.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target->FrameBuffer());
    glReadPixels(0, 0, Dest.Width(), Dest.Height(), GL_BGRA, GL_UNSIGNED_BYTE, Dest.Bits());
  } else {
    if (chainheight <= 0 || !Dest.SetSize(chainwidth, chainheight)) return false;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, Dest.Width(), Dest.Height(), GL_BGRA, GL_UNSIGNED_BYTE, Dest.Bits());
    // The window's rows come bottom first.
    std::vector<std::uint32_t> row(Dest.Width());
    // Rows change places from both ends inwards: of 5 rows, 0 and 4 swap, then 1 and 3, and row 2
    // stays.
    for (int top = 0, bottom = Dest.Height() - 1; top < bottom; ++top, --bottom) {
      std::memcpy(row.data(), Dest.GetScanline(top), Dest.Pitch());
      std::memcpy(Dest.GetScanline(top), Dest.GetScanline(bottom), Dest.Pitch());
      std::memcpy(Dest.GetScanline(bottom), row.data(), Dest.Pitch());
    }
  }
  // Puts back the framebuffer found on entry, so that a read in the middle of a pass does not
  // redirect the drawing that follows.
  glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous));
  return glGetError() == GL_NO_ERROR;
}

}  // namespace vm
