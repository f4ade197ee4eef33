// Textures of the Direct3D 9 provider: lockable textures (managed, dynamic
// in the default pool, or a system-memory copy updated into a default one
// on the extended device) and render targets with their depth surfaces.
#include "gfx/d3d9/d3d9_local.h"

namespace vm {

namespace {

// Creates the provider's textures and carries them through locking, resizing, drawing and device
// loss. A lockable texture on an extended device is a system-memory copy that is written by Lock
// and pushed to the drawing texture by Unlock; on a plain device the drawing texture is locked
// directly. A render target swaps itself in for the device's surfaces in BeginDrawTo and puts the
// saved ones back in EndDrawTo. Default-pool textures of a plain device are released at a loss and
// remade empty after the reset. With mipmapping, level count 0 asks Direct3D for the full chain.
std::uint32_t levelsfor(bool mipmapping) { return mipmapping ? 0 : 1; }

}  // namespace

// ---- lockable textures -------------------------------------------------------------------------
TDX9LockableTexture::~TDX9LockableTexture() { Finalize(); }

bool TDX9LockableTexture::choose() {
  SysUsage = VidUsage = 0;
  if (FMipMapping) VidUsage |= d9::usage_autogenmipmap;
  d9::format format = d9::fmt_unknown;
  if (dx9().Mode == dmExtended) {
    // Extended devices have no managed pool, which is why a separate system copy exists.
    VidPool = d9::pool_default;
    if (FDynamicTexture) {
      SysUsage |= d9::usage_dynamic;
      VidUsage |= d9::usage_dynamic;
    }
    // The format has to serve both textures, because updatetexture copies between equal formats.
    format = dx9findtextureformat(FFormat, SysUsage, VidUsage);
  } else {
    VidPool = d9::pool_managed;
    if (FDynamicTexture) {
      VidUsage |= d9::usage_dynamic;
      // Direct3D 9 does not allow dynamic textures in the managed pool.
      VidPool = d9::pool_default;
    }
    format = dx9findtextureformat(FFormat, VidUsage);
  }
  if (format == d9::fmt_unknown) return false;
  // From here on FFormat is the format found, which may differ from the one requested; both
  // textures are created from it.
  FFormat = dx9formatfrom(format);
  return true;
}

bool TDX9LockableTexture::createvideo() {
  if (!dx9().Device) return false;
  return d9::succeeded(dx9().Device->createtexture(
      static_cast<std::uint32_t>(FWidth), static_cast<std::uint32_t>(FHeight), levelsfor(FMipMapping), VidUsage,
      dx9formatof(FFormat), VidPool, FVidTexture.out(), nullptr));
}

bool TDX9LockableTexture::CreateApiTexture() {
  if (!dx9().Device || FWidth < 1 || FHeight < 1 || !choose()) return false;
  // The system copy has a single level; further levels belong to the drawing texture.
  if (dx9().Mode == dmExtended && !d9::succeeded(dx9().Device->createtexture(
                                      static_cast<std::uint32_t>(FWidth), static_cast<std::uint32_t>(FHeight), 1,
                                      SysUsage, dx9formatof(FFormat), d9::pool_systemmem, FSysTexture.out(), nullptr)))
    return false;
  if (!createvideo()) {
    // A system copy without a drawing texture is of no use, so failure leaves neither.
    FSysTexture.clear();
    return false;
  }
  return true;
}

void TDX9LockableTexture::DestroyApiTexture() {
  FSysTexture.clear();
  FVidTexture.clear();
  SysUsage = VidUsage = 0;
  VidPool = d9::pool_scratch;
  // A lock still open ends with the texture, and a later Unlock does nothing.
  locked = false;
}

void TDX9LockableTexture::HandleSizeChange() {
  // Both copies follow the new size, so that the system copy still fits the
  // drawing texture it is updated into.
  if (dx9().Mode == dmExtended) {
    FSysTexture.clear();
    if (dx9().Device)
      dx9().Device->createtexture(static_cast<std::uint32_t>(FWidth), static_cast<std::uint32_t>(FHeight), 1, SysUsage,
                                dx9formatof(FFormat), d9::pool_systemmem, FSysTexture.out(), nullptr);
  }
  // The old pixels are not carried over. If creation fails the reference stays empty, and Bind
  // then sets no texture.
  FVidTexture.clear();
  createvideo();
}

void TDX9LockableTexture::Lock(const TRect& Rect, void*& Bits, int& Pitch) {
  // Callers learn of a failed lock from null Bits: no texture, a lock already open, or a refused
  // rectangle.
  Bits = nullptr;
  Pitch = 0;
  // A non-dynamic default-pool texture cannot be locked, so on an extended device the system copy
  // takes the writes.
  d9::Ttexture* t = dx9().Mode == dmExtended ? FSysTexture.get() : FVidTexture.get();
  if (!t || locked) return;
  // Rect's right and bottom are exclusive: a 64 by 32 texture is whole at 0, 0, 64, 32, and is
  // then locked without a rectangle.
  const bool whole = Rect.left == 0 && Rect.top == 0 && Rect.right == FWidth && Rect.bottom == FHeight;
  if (FDynamicTexture && !whole) return;  // a dynamic texture is locked whole only
  d9::rect r{Rect.left, Rect.top, Rect.right, Rect.bottom};
  d9::lockedrect locked_{};
  if (!d9::succeeded(t->lockrect(0, &locked_, whole ? nullptr : &r, FDynamicTexture ? d9::lock_discard : 0))) return;
  Bits = locked_.pBits;
  Pitch = locked_.Pitch;
  locked = true;
}

void TDX9LockableTexture::Unlock() {
  if (!locked) return;
  locked = false;
  if (dx9().Mode == dmExtended) {
    if (!FSysTexture) return;
    FSysTexture->unlockrect(0);
    // Has to follow the unlock, since a texture that is still locked cannot be the source of the
    // update.
    if (dx9().Device && FVidTexture) dx9().Device->updatetexture(FSysTexture.get(), FVidTexture.get());
  } else if (FVidTexture) {
    FVidTexture->unlockrect(0);
  }
}

void TDX9LockableTexture::Bind(int Stage) {
  if (dx9().Device) dx9().Device->settexture(static_cast<std::uint32_t>(Stage), FVidTexture.get());
}

void TDX9LockableTexture::UpdateMipmaps() {
  if (FVidTexture) FVidTexture->generatemipsublevels();
}

void TDX9LockableTexture::HandleDeviceLost() {
  // Managed textures survive a loss on their own; a dynamic one is in the default pool and would
  // block the reset.
  if (FActive && dx9().Mode != dmExtended && VidPool == d9::pool_default) FVidTexture.clear();
}

void TDX9LockableTexture::HandleDeviceReset() {
  // The new texture is empty, so its owner must fill it again.
  if (FActive && dx9().Mode != dmExtended && VidPool == d9::pool_default && !FVidTexture) createvideo();
}

// ---- render targets ----------------------------------------------------------------------------
TDX9RenderTargetTexture::~TDX9RenderTargetTexture() { Finalize(); }

bool TDX9RenderTargetTexture::createtexture() {
  if (!dx9().Device || FWidth < 1 || FHeight < 1) return false;
  // Levels below the first are generated from what was drawn, not drawn to.
  std::uint32_t usage = d9::usage_rendertarget | (FMipMapping ? d9::usage_autogenmipmap : 0);
  d9::format format = dx9findtextureformat(FFormat, usage);
  if (format == d9::fmt_unknown) return false;
  if (FDepthStencil) {
    // A target that wants depth gets stencil with it, which is why BeginDrawTo can report type 2.
    DepthStencilFormat = dx9finddepthformat(dstDepthStencil);
    if (DepthStencilFormat == d9::fmt_unknown) return false;
  }
  const auto w = static_cast<std::uint32_t>(FWidth), h = static_cast<std::uint32_t>(FHeight);
  if (!d9::succeeded(dx9().Device->createtexture(w, h, levelsfor(FMipMapping), usage, format, d9::pool_default,
                                               FTexture.out(), nullptr)))
    return false;
  if (FDepthStencil && !d9::succeeded(dx9().Device->createdepthstencilsurface(w, h, DepthStencilFormat, 0, 0, true,
                                                                            FDepthBuffer.out(), nullptr))) {
    // Without its depth surface the target counts as not created, so the texture goes too.
    FTexture.clear();
    return false;
  }
  FFormat = dx9formatfrom(format);
  return true;
}

void TDX9RenderTargetTexture::releasetexture() {
  // The saved surfaces are default-pool references as well and would hold up a plain reset just
  // like the texture.
  SavedBackBuffer.clear();
  SavedDepthBuffer.clear();
  FDepthBuffer.clear();
  FTexture.clear();
}

bool TDX9RenderTargetTexture::CreateApiTexture() { return createtexture(); }
void TDX9RenderTargetTexture::DestroyApiTexture() { releasetexture(); }

void TDX9RenderTargetTexture::HandleSizeChange() {
  releasetexture();
  createtexture();
}

// Redirects drawing to this texture. After true the caller must call EndDrawTo to bring the
// previous surfaces back.
bool TDX9RenderTargetTexture::BeginDrawTo() {
  d9::Tdevice* d = dx9().Device.get();
  if (!d || !FTexture) return false;
  if (!d9::succeeded(d->getrendertarget(0, SavedBackBuffer.out()))) return false;
  // Without an automatic depth surface there may be none to fetch, so the question is skipped and
  // nothing is saved.
  if (dx9().PresentParams.EnableAutoDepthStencil && !d9::succeeded(d->getdepthstencilsurface(SavedDepthBuffer.out()))) {
    SavedBackBuffer.clear();
    return false;
  }
  d9::Tref<d9::Tsurface> level;
  // Without a depth buffer of its own the target passes null, which detaches the previous depth
  // surface, as that may be too small for this texture.
  if (!d9::succeeded(FTexture->getsurfacelevel(0, level.out())) || !d9::succeeded(d->setrendertarget(0, level.get())) ||
      !d9::succeeded(d->setdepthstencilsurface(FDepthBuffer.get()))) {
    // A step may have gone through before another failed, so the saved surfaces are put back.
    EndDrawTo();
    return false;
  }
  d9::viewport vp{0, 0, static_cast<std::uint32_t>(FWidth), static_cast<std::uint32_t>(FHeight), 0, 1};
  d->setviewport(&vp);
  // Read by the device's clear, so that it names just the buffers this target has.
  dx9().DepthStencilType = FDepthStencil ? 2 : 0;
  return true;
}

void TDX9RenderTargetTexture::EndDrawTo() {
  d9::Tdevice* d = dx9().Device.get();
  if (d) {
    if (SavedDepthBuffer) d->setdepthstencilsurface(SavedDepthBuffer.get());
    if (SavedBackBuffer) d->setrendertarget(0, SavedBackBuffer.get());
  }
  // Released at once, since references kept here would stand in the way of a later reset.
  SavedDepthBuffer.clear();
  SavedBackBuffer.clear();
}

void TDX9RenderTargetTexture::Bind(int Stage) {
  if (dx9().Device) dx9().Device->settexture(static_cast<std::uint32_t>(Stage), FTexture.get());
}

// Worth calling after EndDrawTo, when the first level has its final contents.
void TDX9RenderTargetTexture::UpdateMipmaps() {
  if (FTexture) FTexture->generatemipsublevels();
}

void TDX9RenderTargetTexture::HandleDeviceLost() {
  if (dx9().Mode != dmExtended) releasetexture();
}

void TDX9RenderTargetTexture::HandleDeviceReset() {
  // An extended device keeps its targets, and a texture that still exists is not made twice.
  if (FActive && dx9().Mode != dmExtended && !FTexture) createtexture();
}

}  // namespace vm
