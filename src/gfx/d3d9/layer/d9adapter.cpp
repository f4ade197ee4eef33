// The fake adapter: what it offers and the faults it reports, read by the
// Direct3D object's queries, and the making of a device on an SDL window.
#include "gfx/d3d9/layer/d9_local.h"

namespace vm::d9 {

// Answers adapter questions from one shared record of format lists and fault switches, and makes
// devices under the same switches. The record is built on first use and handed out by reference,
// so a change to it is seen by the next query and also by devices already made, which read it in
// their reset and lost checks. The extended flag on the Direct3D object gates the ex calls. Both
// device calls check their arguments and meet in makedevice, which makes the GL context, gives it
// to a new device and runs that device's first reset.
Tfakeadapter& fakeadapter() {
  static Tfakeadapter p;
  return p;
}

Tdirect3d* direct3dcreate9(std::uint32_t SdkVersion) {
  if (SdkVersion != sdkversion || fakeadapter().createfails) return nullptr;
  return new Tdirect3d;
}

Tdirect3d* direct3dcreate9ex(std::uint32_t SdkVersion) {
  // Gives null unless the adapter itself is marked extended; the flag set below is what later lets
  // the ex methods through.
  if (SdkVersion != sdkversion || fakeadapter().createfails || !fakeadapter().extended) return nullptr;
  auto* d = new Tdirect3d;
  d->extended = true;
  return d;
}

hresult Tdirect3d::getadapterdisplaymode(std::uint32_t Adapter, displaymode* Mode) {
  if (Adapter != 0 || !Mode) return error_invalidcall;
  *Mode = displaymode{};
  SDL_DisplayMode m{};
  // Without SDL's video part, or if the query fails, the call still succeeds: size and rate stay
  // at their defaults and only the format is filled in.
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &m) == 0) {
    Mode->Width = static_cast<std::uint32_t>(m.w);
    Mode->Height = static_cast<std::uint32_t>(m.h);
    Mode->RefreshRate = static_cast<std::uint32_t>(m.refresh_rate);
  }
  Mode->Format = fakeadapter().displayformat;
  return s_ok;
}

hresult Tdirect3d::getadapterdisplaymodeex(std::uint32_t Adapter, displaymode* Mode, void*) {
  if (!extended) return error_invalidcall;
  return getadapterdisplaymode(Adapter, Mode);
}

hresult Tdirect3d::checkdevicetype(std::uint32_t Adapter, std::uint32_t DevType, format, format BackBufferFormat,
                                   bool) {
  if (Adapter != 0 || DevType != devtypehal) return error_invalidcall;
  return contains(fakeadapter().backbuffer, BackBufferFormat) ? s_ok : error_notavailable;
}

hresult Tdirect3d::checkdeviceformat(std::uint32_t Adapter, std::uint32_t DevType, format, std::uint32_t Usage,
                                     resourcetype RType, format CheckFormat) {
  if (Adapter != 0 || DevType != devtypehal) return error_invalidcall;
  const Tfakeadapter& p = fakeadapter();
  // The first matching usage decides which list is read: depth-stencil, then render target, then
  // plain texture. A render-target texture is therefore looked up in rendertarget alone, even if
  // its format is also in texture.
  if (Usage & usage_depthstencil)
    return RType == rtype_surface && contains(p.depth, CheckFormat) ? s_ok : error_notavailable;
  if (RType != rtype_texture) return error_notavailable;
  if (Usage & usage_rendertarget) return contains(p.rendertarget, CheckFormat) ? s_ok : error_notavailable;
  return contains(p.texture, CheckFormat) ? s_ok : error_notavailable;
}

hresult Tdirect3d::checkdevicemultisampletype(std::uint32_t Adapter, std::uint32_t DevType, format, bool,
                                              std::uint32_t MultiSampleType, std::uint32_t* QualityLevels) {
  if (Adapter != 0 || DevType != devtypehal) return error_invalidcall;
  Tfakeadapter& p = fakeadapter();
  // Noted before the answer is known, so refused sample counts are recorded too.
  p.multisamplesasked.push_back(MultiSampleType);
  if (MultiSampleType <= 1) {
    if (QualityLevels) *QualityLevels = 1;
    return s_ok;
  }
  // Only an exact count matches: with 2 and 4 listed, asking for 3 is not available rather than
  // rounded.
  for (const auto& [count, levels] : p.multisamples)
    if (count == MultiSampleType) {
      if (QualityLevels) *QualityLevels = levels;
      return s_ok;
    }
  return error_notavailable;
}

hresult Tdirect3d::createdevice(std::uint32_t Adapter, std::uint32_t DevType, std::uintptr_t FocusWindow,
                                std::uint32_t BehaviorFlags, presentparameters* Params, Tdevice** Device) {
  if (Adapter != 0 || DevType != devtypehal || !Params || !Device) return error_invalidcall;
  return makedevice(FocusWindow, BehaviorFlags, Params, false, Device);
}

hresult Tdirect3d::createdeviceex(std::uint32_t Adapter, std::uint32_t DevType, std::uintptr_t FocusWindow,
                                  std::uint32_t BehaviorFlags, presentparameters* Params, displaymode*,
                                  Tdevice** Device) {
  if (!extended || Adapter != 0 || DevType != devtypehal || !Params || !Device) return error_invalidcall;
  return makedevice(FocusWindow, BehaviorFlags, Params, true, Device);
}

hresult Tdirect3d::makedevice(std::uintptr_t window, std::uint32_t flags, presentparameters* params, bool ex,
                              Tdevice** out) {
  const Tfakeadapter& p = fakeadapter();
  *out = nullptr;
  if (p.devicefails || ((flags & create_hardwarevp) && p.hardwarevpfails)) return error_notavailable;
  // The window named in the parameters wins over the focus window argument, and the context is
  // made on it.
  std::uintptr_t focus = params->hDeviceWindow ? params->hDeviceWindow : window;
  if (!focus || !(SDL_GetWindowFlags(windowof(focus)) & SDL_WINDOW_OPENGL)) return error_invalidcall;
  // A compatibility context: the fixed-function pipeline does the work.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  // SDL applies these attributes to the next context created, so they must be set before
  // SDL_GL_CreateContext. With sharing off, the device's GL objects belong to its context alone.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  SDL_GLContext context = SDL_GL_CreateContext(windowof(focus));
  if (!context) return error_notavailable;
  auto* d = new Tdevice;
  d->extended = ex;
  d->context = context;
  d->focuswindow = focus;
  d->params = *params;
  // The device owns the context by now, so a failed reset gives it up through release and the
  // context is not deleted here.
  if (d->resetwith(params) != s_ok) {
    d->release();
    return error_notavailable;
  }
  *out = d;
  return s_ok;
}

}  // namespace vm::d9
