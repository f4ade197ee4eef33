// The device's state as the provider sets it: render target and depth
// surface, viewport, render, texture-stage and sampler states, the bound
// texture and buffers. Recorded here; given to GL when a draw needs it.
#include "gfx/d3d9/layer/d9_local.h"

namespace vm::d9 {

Tresult Tdevice::GetRenderTarget(std::uint32_t Index, Tsurface** Surface) {
  if (Index != 0 || !Surface || !target) return rinvalidcall;
  target->AddRef();
  *Surface = target.get();
  return rok;
}

Tresult Tdevice::SetRenderTarget(std::uint32_t Index, Tsurface* Surface) {
  if (Index != 0 || !Surface || Surface->isdepth) return rinvalidcall;
  if (Surface->owner && !(Surface->owner->usage & usagerendertarget)) return rinvalidcall;
  Surface->AddRef();
  target = Tref<Tsurface>::adopt(Surface);
  viewport = Tviewport{0, 0, Surface->w, Surface->h, 0, 1};  // the whole of the new target
  boundfbo = ~0u;
  return rok;
}

Tresult Tdevice::GetDepthStencilSurface(Tsurface** Surface) {
  if (!Surface) return rinvalidcall;
  *Surface = nullptr;
  if (!depth) return rnotavailable;
  depth->AddRef();
  *Surface = depth.get();
  return rok;
}

Tresult Tdevice::SetDepthStencilSurface(Tsurface* Surface) {
  if (Surface) Surface->AddRef();
  depth = Tref<Tsurface>::adopt(Surface);
  boundfbo = ~0u;
  return rok;
}

Tresult Tdevice::SetViewport(const Tviewport* Viewport) {
  if (!Viewport || !target) return rinvalidcall;
  if (Viewport->X + Viewport->Width > target->w || Viewport->Y + Viewport->Height > target->h) return rinvalidcall;
  viewport = *Viewport;
  return rok;
}

Tresult Tdevice::GetViewport(Tviewport* Viewport) {
  if (!Viewport) return rinvalidcall;
  *Viewport = viewport;
  return rok;
}

Tresult Tdevice::SetPixelShader(void* Shader) { return Shader ? rinvalidcall : rok; }
Tresult Tdevice::SetVertexShader(void* Shader) { return Shader ? rinvalidcall : rok; }
Tresult Tdevice::SetFVF(std::uint32_t FVF) {
  return FVF == (fvfxyzrhw | fvfdiffuse | fvftex1) ? rok : rinvalidcall;  // the one layout drawn
}

Tresult Tdevice::SetRenderState(Trenderstate State, std::uint32_t Value) {
  if (State >= rscount) return rinvalidcall;
  renderstates[State] = Value;
  return rok;
}

Tresult Tdevice::GetRenderState(Trenderstate State, std::uint32_t* Value) {
  if (State >= rscount || !Value) return rinvalidcall;
  *Value = renderstates[State];
  return rok;
}

Tresult Tdevice::SetTextureStageState(std::uint32_t Stage, Tstagestate Type, std::uint32_t Value) {
  if (Stage >= stagecount || Type >= tsscount) return rinvalidcall;
  stagestates[Stage][Type] = Value;
  return rok;
}

Tresult Tdevice::GetTextureStageState(std::uint32_t Stage, Tstagestate Type, std::uint32_t* Value) {
  if (Stage >= stagecount || Type >= tsscount || !Value) return rinvalidcall;
  *Value = stagestates[Stage][Type];
  return rok;
}

Tresult Tdevice::SetSamplerState(std::uint32_t Sampler, Tsamplerstate Type, std::uint32_t Value) {
  if (Sampler != 0 || Type >= sampcount) return rinvalidcall;
  samplerstates[Type] = Value;
  return rok;
}

Tresult Tdevice::GetSamplerState(std::uint32_t Sampler, Tsamplerstate Type, std::uint32_t* Value) {
  if (Sampler != 0 || Type >= sampcount || !Value) return rinvalidcall;
  *Value = samplerstates[Type];
  return rok;
}

Tresult Tdevice::SetTexture(std::uint32_t Stage, Ttexture* Texture) {
  if (Stage >= stagecount) return rinvalidcall;
  if (Texture && Texture->pool == poolsystemmem) return rinvalidcall;
  if (Texture) Texture->AddRef();
  textures[Stage] = Tref<Ttexture>::adopt(Texture);
  return rok;
}

Tresult Tdevice::SetStreamSource(std::uint32_t Stream, Tvertexbuffer* Buffer, std::uint32_t Offset,
                                 std::uint32_t Stride) {
  if (Stream != 0 || Offset != 0) return rinvalidcall;
  if (Buffer) Buffer->AddRef();
  stream = Tref<Tvertexbuffer>::adopt(Buffer);
  stride = Stride;
  return rok;
}

Tresult Tdevice::SetIndices(Tindexbuffer* Buffer) {
  if (Buffer) Buffer->AddRef();
  indices = Tref<Tindexbuffer>::adopt(Buffer);
  return rok;
}

}  // namespace vm::d9
