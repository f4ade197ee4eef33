// The device's state as the provider sets it: render target and depth
// surface, viewport, render, texture-stage and sampler states, the bound
// texture and buffers. Recorded here; given to GL when a draw needs it.
#include "gfx/d3d9/layer/d9_local.h"

namespace vm::d9 {

// The caller gets a reference of its own and has to release it.
hresult Tdevice::getrendertarget(std::uint32_t Index, Tsurface** Surface) {
  if (Index != 0 || !Surface || !target) return error_invalidcall;
  target->addref();
  *Surface = target.get();
  return s_ok;
}

hresult Tdevice::setrendertarget(std::uint32_t Index, Tsurface* Surface) {
  if (Index != 0 || !Surface || Surface->isdepth) return error_invalidcall;
  // A texture's surface qualifies only if the texture was created as a render target; a surface
  // without an owner passes.
  if (Surface->owner && !(Surface->owner->usage & usage_rendertarget)) return error_invalidcall;
  // The new reference is taken before the old target is let go, so setting the current target
  // again can't destroy it in between.
  Surface->addref();
  target = Tref<Tsurface>::adopt(Surface);
  currentviewport = viewport{0, 0, Surface->w, Surface->h, 0, 1};  // the whole of the new target
  // No framebuffer has this number, so the next comparison fails and the target is set up again.
  boundfbo = ~0u;
  return s_ok;
}

// Having no depth surface is a normal state: the caller then gets null and an error code of its
// own.
hresult Tdevice::getdepthstencilsurface(Tsurface** Surface) {
  if (!Surface) return error_invalidcall;
  *Surface = nullptr;
  if (!depth) return error_notavailable;
  depth->addref();
  *Surface = depth.get();
  return s_ok;
}

// Null is allowed and detaches the depth surface. The framebuffer note is dropped too, as depth is
// part of the target's setup.
hresult Tdevice::setdepthstencilsurface(Tsurface* Surface) {
  if (Surface) Surface->addref();
  depth = Tref<Tsurface>::adopt(Surface);
  boundfbo = ~0u;
  return s_ok;
}

hresult Tdevice::setviewport(const viewport* Viewport) {
  if (!Viewport || !target) return error_invalidcall;
  // The viewport must lie within the target: on one 640 wide, X 600 with Width 50 ends at 650 and
  // is refused. As setrendertarget resets the viewport, set the target first.
  if (Viewport->X + Viewport->Width > target->w || Viewport->Y + Viewport->Height > target->h) return error_invalidcall;
  currentviewport = *Viewport;
  return s_ok;
}

hresult Tdevice::getviewport(viewport* Viewport) {
  if (!Viewport) return error_invalidcall;
  *Viewport = currentviewport;
  return s_ok;
}

// Only null, meaning no shader, is accepted, so drawing stays with the fixed pipeline.
hresult Tdevice::setpixelshader(void* Shader) { return Shader ? error_invalidcall : s_ok; }
hresult Tdevice::setvertexshader(void* Shader) { return Shader ? error_invalidcall : s_ok; }
// Records nothing; it only confirms that the caller's vertices have the expected layout.
hresult Tdevice::setfvf(std::uint32_t FVF) {
  return FVF == (fvf_xyzrhw | fvf_diffuse | fvf_tex1) ? s_ok : error_invalidcall;  // the one layout drawn
}

// State is checked because it indexes the array; Value is stored as it comes, so whatever applies
// it must cope with unknown values.
hresult Tdevice::setrenderstate(renderstate State, std::uint32_t Value) {
  if (State >= rs_count) return error_invalidcall;
  renderstates[State] = Value;
  return s_ok;
}

hresult Tdevice::getrenderstate(renderstate State, std::uint32_t* Value) {
  if (State >= rs_count || !Value) return error_invalidcall;
  *Value = renderstates[State];
  return s_ok;
}

hresult Tdevice::settexturestagestate(std::uint32_t Stage, stagestate Type, std::uint32_t Value) {
  if (Stage >= stagecount || Type >= tss_count) return error_invalidcall;
  stagestates[Stage][Type] = Value;
  return s_ok;
}

hresult Tdevice::gettexturestagestate(std::uint32_t Stage, stagestate Type, std::uint32_t* Value) {
  if (Stage >= stagecount || Type >= tss_count || !Value) return error_invalidcall;
  *Value = stagestates[Stage][Type];
  return s_ok;
}

// States are kept for sampler 0 only, although settexture accepts every stage below stagecount.
hresult Tdevice::setsamplerstate(std::uint32_t Sampler, samplerstate Type, std::uint32_t Value) {
  if (Sampler != 0 || Type >= samp_count) return error_invalidcall;
  samplerstates[Type] = Value;
  return s_ok;
}

hresult Tdevice::getsamplerstate(std::uint32_t Sampler, samplerstate Type, std::uint32_t* Value) {
  if (Sampler != 0 || Type >= samp_count || !Value) return error_invalidcall;
  *Value = samplerstates[Type];
  return s_ok;
}

hresult Tdevice::settexture(std::uint32_t Stage, Ttexture* Texture) {
  if (Stage >= stagecount) return error_invalidcall;
  // These textures never get a GL name, so there would be nothing to bind; updatetexture copies
  // them to one that can be drawn.
  if (Texture && Texture->memorypool == pool_systemmem) return error_invalidcall;
  // The device holds its own reference, so the caller may release the texture while it is bound.
  // Null unbinds the stage.
  if (Texture) Texture->addref();
  textures[Stage] = Tref<Ttexture>::adopt(Texture);
  return s_ok;
}

hresult Tdevice::setstreamsource(std::uint32_t Stream, Tvertexbuffer* Buffer, std::uint32_t Offset,
                                 std::uint32_t Stride) {
  // One stream, read from its start; a caller wanting later vertices can't shift the buffer here.
  if (Stream != 0 || Offset != 0) return error_invalidcall;
  if (Buffer) Buffer->addref();
  stream = Tref<Tvertexbuffer>::adopt(Buffer);
  stride = Stride;
  return s_ok;
}

// As with the stream, the device keeps the buffer alive until another or null replaces it.
hresult Tdevice::setindices(Tindexbuffer* Buffer) {
  if (Buffer) Buffer->addref();
  indices = Tref<Tindexbuffer>::adopt(Buffer);
  return s_ok;
}

}  // namespace vm::d9
