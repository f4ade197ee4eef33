// The device: its GL context and lifetime, its reset to the initial states,
// its capabilities and the lost-device checks.
#include "gfx/d3d9/layer/d9_local.h"

namespace vm::d9 {

// Keeps a device's GL context, its Direct3D-style states and a record of what was last sent to GL
// in step. A new device and a later reset both end in resetwith, which restores the initial
// states, makes new window surfaces and sets the record to impossible values so that the next draw
// sends everything again. The lost flag is raised by TestCooperativeLevel and lowered by
// resetwith; while it is up, clears and draws do nothing. On destruction the device drops its own
// references first, then detaches the resources that others still hold, and deletes the context
// last.
Tdevice::~Tdevice() {
  backbuffer.clear();
  autodepth.clear();
  target.clear();
  depth.clear();
  for (auto& t : textures) t.clear();
  stream.clear();
  indices.clear();
  // What others still hold lets go of its GL objects now, while the context exists.
  for (Tresource* r : std::vector<Tresource*>(resources)) {
    // The loop runs over a copy, so it holds even if the list changes on the way. Clearing the
    // device pointer keeps a resource that outlives the device from reaching back to it.
    r->dropgl();
    r->device = nullptr;
  }
  resources.clear();
  if (context) {
    if (SDL_GL_GetCurrentContext() == context) SDL_GL_MakeCurrent(windowof(focuswindow), nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
  }
}

bool Tdevice::makecurrent() {
  if (!context) return false;
  if (SDL_GL_GetCurrentContext() == context) return true;
  // After another context was current, the bound framebuffer counts as unknown; the next
  // applytarget then binds it again and renews viewport, projection and scissor with it.
  boundfbo = ~0u;
  return SDL_GL_MakeCurrent(windowof(focuswindow), static_cast<SDL_GLContext>(context)) == 0;
}

hresult Tdevice::resetwith(presentparameters* p) {
  if (!makecurrent()) return error_notavailable;
  params = *p;
  // If either side is zero, both are taken from the window's drawable size, in pixels. A request
  // of 640 by 0 thus ignores the 640. The caller's structure gets the final values back.
  if (params.BackBufferWidth == 0 || params.BackBufferHeight == 0) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(windowof(focuswindow), &w, &h);
    params.BackBufferWidth = static_cast<std::uint32_t>(w);
    params.BackBufferHeight = static_cast<std::uint32_t>(h);
  }
  *p = params;
  SDL_GL_SetSwapInterval(params.PresentationInterval == interval_immediate ? 0 : 1);
  // The platform's initial states.
  renderstates.fill(0);
  // Depth testing starts on only when the device makes its own depth surface.
  renderstates[rs_zenable] = params.EnableAutoDepthStencil ? 1 : 0;
  renderstates[rs_fillmode] = fill_solid;
  renderstates[rs_srcblend] = blend_one;
  renderstates[rs_destblend] = blend_zero;
  renderstates[rs_cullmode] = 3;
  renderstates[rs_alphafunc] = cmp_always;
  renderstates[rs_lighting] = 1;
  renderstates[rs_srcblendalpha] = blend_one;
  renderstates[rs_destblendalpha] = blend_zero;
  for (int s = 0; s < stagecount; ++s) {
    stagestates[s].fill(0);
    // Stage 0 starts by modulating texture and current colour; the later stages start disabled.
    stagestates[s][tss_colorop] = s == 0 ? top_modulate : top_disable;
    stagestates[s][tss_colorarg1] = ta_texture;
    stagestates[s][tss_colorarg2] = ta_current;
    stagestates[s][tss_alphaop] = s == 0 ? top_selectarg1 : top_disable;
    stagestates[s][tss_alphaarg1] = ta_texture;
    stagestates[s][tss_alphaarg2] = ta_current;
  }
  samplerstates.fill(0);
  samplerstates[samp_magfilter] = texf_point;
  samplerstates[samp_minfilter] = texf_point;
  samplerstates[samp_mipfilter] = texf_none;
  for (auto& t : textures) t.clear();
  stream.clear();
  indices.clear();
  auto* bb = new Tsurface(this);
  bb->w = params.BackBufferWidth;
  bb->h = params.BackBufferHeight;
  bb->fmt = params.BackBufferFormat;
  // A window and no owning texture mark this surface as part of a window, which applytarget draws
  // through framebuffer 0.
  bb->window = focuswindow;
  backbuffer = Tref<Tsurface>::adopt(bb);
  target = backbuffer;
  autodepth.clear();
  if (params.EnableAutoDepthStencil) {
    auto* ds = new Tsurface(this);  // the window's own depth and stencil
    ds->w = bb->w;
    ds->h = bb->h;
    ds->fmt = params.AutoDepthStencilFormat;
    ds->window = focuswindow;
    autodepth = Tref<Tsurface>::adopt(ds);
  }
  depth = autodepth;
  currentviewport = viewport{0, 0, bb->w, bb->h, 0, 1};
  // GL's side: fixed function, everything re-sent on the next draw.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glShadeModel(GL_SMOOTH);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_SCISSOR_TEST);
  glActiveTexture(GL_TEXTURE0);
  glClientActiveTexture(GL_TEXTURE0);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  boundfbo = ~0u;
  // Values no real state can have, so each comparison in applystates fails once and the state is
  // sent. For texture and buffer names 0 does this, as GL never gives it to an object.
  glblendon = glalphatest = gltexturing = -1;
  glcombine = ~0ull;
  glalpharef = glalphafunc = ~0u;
  std::fill(std::begin(glblend), std::end(glblend), 0u);
  gltexture = glvertexbuffer = 0;
  projw = projh = -1;
  glscissor = viewport{~0u, ~0u, ~0u, ~0u, 0, 0};
  lost = false;
  return s_ok;
}

hresult Tdevice::getdevicecaps(caps* Caps) {
  if (!Caps) return error_invalidcall;
  *Caps = caps{};
  Caps->MaxVertexIndex = fakeadapter().maxvertexindex;
  GLint size = 0;
  // If the context cannot be made current the size stays 0, yet the call succeeds.
  if (makecurrent()) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  Caps->MaxTextureWidth = Caps->MaxTextureHeight = static_cast<std::uint32_t>(size);
  return s_ok;
}

hresult Tdevice::TestCooperativeLevel() {
  hresult r = fakeadapter().cooperativelevel;
  // Latched: a later good answer does not clear it, only a reset does. Until this is called, a
  // fault set in the adapter does not stop drawing.
  if (r != s_ok) lost = true;
  return r;
}

hresult Tdevice::checkdevicestate(std::uintptr_t Window) {
  if (!extended) return error_invalidcall;
  // The adapter's fault comes before the window test, and neither touches the lost flag.
  if (fakeadapter().devicestate != s_ok) return fakeadapter().devicestate;
  if (Window && (SDL_GetWindowFlags(windowof(Window)) & SDL_WINDOW_MINIMIZED)) return status_occluded;
  return s_ok;
}

hresult Tdevice::reset(presentparameters* Params) {
  if (!Params) return error_invalidcall;
  Tfakeadapter& p = fakeadapter();
  // Counts down over calls: with 2 set, the next two resets fail and the third goes on to the
  // checks below.
  if (p.resetfailures > 0) {
    --p.resetfailures;
    return error_devicelost;
  }
  // Other bad levels pass this line, and the reset then puts the shared level back to s_ok.
  if (p.cooperativelevel == error_devicelost) return error_devicelost;  // not yet resettable
  ++p.resets;
  p.cooperativelevel = s_ok;
  p.devicestate = s_ok;
  return resetwith(Params);
}

hresult Tdevice::resetex(presentparameters* Params, displaymode*) {
  if (!extended) return error_invalidcall;
  return reset(Params);
}

}  // namespace vm::d9
