// The lockable textures (a CPU copy uploaded by map or as initial data) and
// the render targets (colour, shader view, target view and depth buffer).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/d3d11/d3d11_local.h"

namespace vm {

// ---- lockable textures -----------------------------------------------------------------------
TDX11LockableTexture::~TDX11LockableTexture() { Finalize(); }

// A custom format wins over FFormat, here and in TextureBytesPerPixel; the two must agree, or the
// rows of the surface would not fit the texture.
d11::format TDX11LockableTexture::ApiFormat() const {
  return FCustomFormat != d11::fmt_unknown ? FCustomFormat : dx11format(FFormat);
}

int TDX11LockableTexture::TextureBytesPerPixel() const {
  return FCustomFormat != d11::fmt_unknown ? dx11formatbits(FCustomFormat) / 8 : BytesPerPixel();
}

// Makes one level only, whatever FMipMapping says, and leaves it without pixels: UploadDynamic
// fills it from the surface.
bool TDX11LockableTexture::CreateDynamic() {
  auto& s = dx11();
  d11::texture2ddesc d;
  d.width = static_cast<std::uint32_t>(FWidth);
  d.height = static_cast<std::uint32_t>(FHeight);
  d.miplevels = 1;
  d.fmt = ApiFormat();
  d.use = d11::usage_dynamic;
  d.bindflags = d11::bind_shaderresource;
  d.cpuaccess = d11::cpuaccess_write;
  Tdx11fpu fpu;
  if (!d11::succeeded(s.device->createtexture2d(d, nullptr, FTexture))) return false;
  if (!d11::succeeded(s.device->createshaderresourceview(FTexture, FResourceView))) {
    // A texture without its view would be useless, and HandleDeviceReset takes a non-null FTexture
    // to mean that nothing needs to be made.
    FTexture = nullptr;
    return false;
  }
  return true;
}

bool TDX11LockableTexture::UploadDynamic() {
  auto& s = dx11();
  if (!FTexture || !s.context || !Surface.Bits()) return false;
  Tdx11fpu fpu;
  d11::mappedsubresource m;
  // Discard loses the previous pixels, so the loop below copies every row and not just the
  // rectangle that was locked.
  if (!d11::succeeded(s.context->map(FTexture, d11::map_writediscard, m))) return false;
  // The driver may pad its rows differently from the surface. With a surface pitch of 400 and a
  // row pitch of 512, each row copies 400 bytes and the next starts 512 further on; the smaller of
  // the two keeps the copy inside both.
  const std::size_t row = std::min<std::size_t>(static_cast<std::size_t>(Surface.Pitch()), m.rowpitch);
  for (int y = 0; y < Surface.Height(); ++y)
    std::memcpy(static_cast<std::uint8_t*>(m.data) + static_cast<std::size_t>(y) * m.rowpitch, Surface.GetScanline(y),
                row);
  s.context->unmap(FTexture);
  return true;
}

// Builds a new texture from the surface at each call, since a default-usage texture gets its
// pixels here as initial data. The old objects go first, so a failure leaves the texture with
// nothing to bind.
bool TDX11LockableTexture::CreateStatic() {
  auto& s = dx11();
  FResourceView = nullptr;
  FTexture = nullptr;
  if (!s.device || !Surface.Bits()) return false;
  // With a custom format the surface is kept as apf_Unknown, so such a texture has its top level
  // only, even when mipmapping is asked for.
  if (FMipMapping && FCustomFormat == d11::fmt_unknown)
    Surface.GenerateMipMaps();
  else
    Surface.RemoveMipMaps();
  // One entry per level from the largest down, pointing straight into the surface's memory, so the
  // surface must not change before createtexture2d returns. The list also sets the level count:
  // three mipmaps below the top give miplevels 4.
  std::vector<d11::subresourcedata> levels;
  levels.push_back({Surface.Bits(), static_cast<std::uint32_t>(Surface.Pitch())});
  for (int i = 0; i < Surface.MipMaps().Count(); ++i) {
    const TPixelSurface* level = Surface.MipMaps().Items(i);
    levels.push_back({level->Bits(), static_cast<std::uint32_t>(level->Pitch())});
  }
  d11::texture2ddesc d;
  d.width = static_cast<std::uint32_t>(FWidth);
  d.height = static_cast<std::uint32_t>(FHeight);
  d.miplevels = static_cast<std::uint32_t>(levels.size());
  d.fmt = ApiFormat();
  d.use = d11::usage_default;
  d.bindflags = d11::bind_shaderresource;
  Tdx11fpu fpu;
  if (!d11::succeeded(s.device->createtexture2d(d, levels.data(), FTexture))) return false;
  if (!d11::succeeded(s.device->createshaderresourceview(FTexture, FResourceView))) {
    FTexture = nullptr;
    return false;
  }
  return true;
}

// Sets up the CPU surface first, for both kinds of texture, as Lock hands out its memory.
bool TDX11LockableTexture::CreateApiTexture() {
  auto& s = dx11();
  if (!s.device) return false;
  if (FCustomFormat == d11::fmt_unknown) {
    if (FFormat == apf_Unknown) return false;
    // Replaces the requested format by the closest one the device supports, so FFormat, the
    // surface and the caller's pixel layout must follow the new value from here on.
    FFormat = dx11textureformat(FFormat, FMipMapping);
    if (FFormat == apf_Unknown) return false;
    if (!Surface.SetSize(FWidth, FHeight, FFormat, BytesPerPixel())) return false;
  } else {
    if (!Surface.SetSize(FWidth, FHeight, apf_Unknown, TextureBytesPerPixel())) return false;
  }
  if (FDynamicTexture) return CreateDynamic();
  return true;  // a static texture is made at the first unlock
}

void TDX11LockableTexture::DestroyApiTexture() {
  FResourceView = nullptr;
  FTexture = nullptr;
}

// Gives out the CPU copy, never mapped video memory, so writing there shows nothing until Unlock.
// Pitch is that of the whole surface, even for a small rectangle. A refused lock leaves Bits null,
// which the caller must test.
void TDX11LockableTexture::Lock(const TRect& Rect, void*& Bits, int& Pitch) {
  Bits = nullptr;
  Pitch = 0;
  // Only a rectangle inside the surface hands out memory.
  if (!FActive || !Surface.Bits() || Rect.left < 0 || Rect.top < 0 || Rect.right > Surface.Width() ||
      Rect.bottom > Surface.Height() || Rect.left >= Rect.right || Rect.top >= Rect.bottom)
    return;
  Bits = Surface.GetPixelPtr(Rect.left, Rect.top);
  Pitch = Surface.Pitch();
}

// Sends the whole surface up: a dynamic texture is refilled in place, a static one is created
// anew. A failed upload is not reported.
void TDX11LockableTexture::Unlock() {
  if (!FActive || !Surface.Bits()) return;
  if (FDynamicTexture)
    UploadDynamic();
  else
    CreateStatic();
}

// A static texture not yet unlocked has no view, so this binds null to the stage.
void TDX11LockableTexture::Bind(int Stage) {
  auto& s = dx11();
  if (!s.context) return;
  Tdx11fpu fpu;
  s.context->pssetshaderresources(static_cast<std::uint32_t>(Stage), FResourceView);
}

// Drops only the video objects; the surface stays, and HandleDeviceReset rebuilds from it.
void TDX11LockableTexture::HandleDeviceLost() {
  FResourceView = nullptr;
  FTexture = nullptr;
}

void TDX11LockableTexture::HandleDeviceReset() {
  // An existing FTexture means that the pixels are already in place, so only textures emptied by a
  // loss, or static ones never uploaded, are made here.
  if (!FActive || FTexture || !Surface.Bits()) return;
  // The pixels survive in the CPU copy.
  if (FDynamicTexture) {
    if (CreateDynamic()) UploadDynamic();
  } else {
    CreateStatic();
  }
}

// FActive follows the outcome, so after a failed resize Lock and Unlock do nothing.
void TDX11LockableTexture::HandleSizeChange() {
  DestroyApiTexture();
  FActive = CreateApiTexture();
}

// ---- render targets ---------------------------------------------------------------------------
TDX11RenderTargetTexture::~TDX11RenderTargetTexture() {
  // DestroyApiTexture unlinks as well; a repeated Unlink finds no pointer to this target and
  // changes nothing.
  Finalize();
  Unlink();
}

// Takes the target out of the chain of targets being drawn into (the one
// bound and those it was bound inside), so that none is left pointing at it.
void TDX11RenderTargetTexture::Unlink() {
  auto& s = dx11();
  if (s.drawtarget == this) s.drawtarget = SavedDrawTarget;
  // If C was begun inside B and B inside A, the chain runs C, B, A. Taking out B makes C's saved
  // target A, so ending C later returns to A and not to a destroyed object.
  for (TDX11RenderTargetTexture* t = s.drawtarget; t; t = t->SavedDrawTarget)
    if (t->SavedDrawTarget == this) t->SavedDrawTarget = SavedDrawTarget;
  SavedDrawTarget = nullptr;
}

// Builds everything in locals and stores it at the end, so a failure leaves the earlier objects in
// place. FFormat and FMultisamples may have changed by then, as they take what the device offers.
bool TDX11RenderTargetTexture::CreateApiTexture() {
  auto& s = dx11();
  if (!s.device) return false;
  d11::format f = FCustomFormat;
  if (f == d11::fmt_unknown) {
    if (FFormat == apf_Unknown) return false;
    FFormat = dx11rendertargetformat(FFormat, FMipMapping);
    if (FFormat == apf_Unknown) return false;
    f = dx11format(FFormat);
  }
  d11::texture2ddesc d;
  d.width = static_cast<std::uint32_t>(FWidth);
  d.height = static_cast<std::uint32_t>(FHeight);
  // Direct3D reads 0 levels as the full chain down to 1 by 1.
  d.miplevels = FMipMapping ? 0 : 1;
  d.fmt = f;
  d.samplecount = 1;
  d.samplequality = 0;
  // Mipmapping wins over multisampling, as mip generation needs a single-sample texture.
  // FMultisamples then holds the count obtained: 1 if the device offers none of those tried.
  if (FMultisamples > 1 && !FMipMapping) {
    dx11bestmultisampling(f, FMultisamples, d.samplecount, d.samplequality);
    FMultisamples = static_cast<int>(d.samplecount);
  }
  d.use = d11::usage_default;
  d.bindflags = d11::bind_shaderresource | d11::bind_rendertarget;
  d.miscflags = FMipMapping ? d11::misc_generatemips : 0;
  // Replacing the objects releases the ones of an earlier creation.
  d11::ref<d11::Ttexture2d> texture, depth;
  d11::ref<d11::Tshaderresourceview> view;
  d11::ref<d11::Trendertargetview> target;
  d11::ref<d11::Tdepthstencilview> depthview;
  Tdx11fpu fpu;
  if (!d11::succeeded(s.device->createtexture2d(d, nullptr, texture)) ||
      !d11::succeeded(s.device->createshaderresourceview(texture, view)) ||
      !d11::succeeded(s.device->createrendertargetview(texture, target)))
    return false;
  const d11::format depthformat = dx11depthformat(dstDepthStencil);
  if (depthformat == d11::fmt_unknown) return false;
  // Starts from the colour texture's description so that size and sample count are the same, which
  // Direct3D demands of a colour and depth pair bound together. The depth buffer has one level, as
  // drawing goes to the top level alone.
  d11::texture2ddesc dd = texture->desc();
  dd.fmt = depthformat;
  dd.bindflags = d11::bind_depthstencil;
  dd.miscflags = 0;
  dd.miplevels = 1;
  if (!d11::succeeded(s.device->createtexture2d(dd, nullptr, depth)) ||
      !d11::succeeded(s.device->createdepthstencilview(depth, depthview)))
    return false;
  FTexture = texture;
  FResourceView = view;
  FRenderTargetView = target;
  FDepthStencilTex = depth;
  FDepthStencilView = depthview;
  FMipsStale = false;  // a new texture starts cleared, every level
  // FCleanOutside promises that every pixel outside FDrawn still holds FClearColor. A new texture
  // is all zero and nothing is drawn yet, so the promise starts with colour 0 and an empty
  // rectangle.
  FCleanOutside = true;
  FClearColor = 0;
  FDrawn = TRect{};
  return true;
}

void TDX11RenderTargetTexture::DestroyApiTexture() {
  FCleanOutside = false;
  // Leaves the chain while going away, so that a target begun inside this one does not return to
  // it.
  Unlink();
  FDepthStencilView = nullptr;
  FDepthStencilTex = nullptr;
  FRenderTargetView = nullptr;
  FResourceView = nullptr;
  FTexture = nullptr;
}

bool TDX11RenderTargetTexture::BeginDrawTo() {
  auto& s = dx11();
  if (!s.context || !FRenderTargetView) return false;
  Tdx11fpu fpu;
  // Read before the new targets are set, as EndDrawTo binds these two again.
  s.context->omgetrendertargets(SavedTargetView, SavedStencilView);
  s.context->omsetrendertargets(FRenderTargetView, FDepthStencilView);
  s.viewport = {0, 0, static_cast<float>(FWidth), static_cast<float>(FHeight), 0, 1};
  s.context->rssetviewports(s.viewport);
  // Beginning the target that is already current must not link it to itself: Unlink walks these
  // links and would never reach the end.
  if (s.drawtarget != this) {
    SavedDrawTarget = s.drawtarget;
    s.drawtarget = this;
  }
  return true;
}

// Grows FDrawn by the bounds of a drawing, in pixels of the target. Drawing that is not reported
// here breaks the promise ClearTo relies on, and old pixels would survive a clear.
void TDX11RenderTargetTexture::NoteDrawn(float Left, float Top, float Right, float Bottom) {
  if (!FCleanOutside) return;
  // A pixel of margin holds whatever rasterization rounds in; bounds that
  // are not finite leave nothing known.
  if (!std::isfinite(Left) || !std::isfinite(Top) || !std::isfinite(Right) || !std::isfinite(Bottom)) {
    FCleanOutside = false;
    return;
  }
  // Clamped while still a float, because converting a value beyond the range of int is undefined.
  // One pixel past either side is kept so that bounds wholly outside collapse below.
  const auto edge = [](float v, int size) {
    return static_cast<int>(std::clamp(v, -1.0f, static_cast<float>(size) + 1.0f));
  };
  // On a width of 100, Left 10.3 and Right 20.2 become 9 and 22. Bounds from 150 to 200 both end
  // at 100, an empty rectangle, and the next line drops them.
  const TRect drawn{std::max(edge(std::floor(Left), FWidth) - 1, 0), std::max(edge(std::floor(Top), FHeight) - 1, 0),
                    std::min(edge(std::ceil(Right), FWidth) + 1, FWidth),
                    std::min(edge(std::ceil(Bottom), FHeight) + 1, FHeight)};
  if (drawn.right <= drawn.left || drawn.bottom <= drawn.top) return;
  // An empty FDrawn is replaced, not merged, since its zeros would stretch the union to the top
  // left corner.
  if (FDrawn.right <= FDrawn.left || FDrawn.bottom <= FDrawn.top)
    FDrawn = drawn;
  else
    FDrawn = TRect{std::min(FDrawn.left, drawn.left), std::min(FDrawn.top, drawn.top),
                   std::max(FDrawn.right, drawn.right), std::max(FDrawn.bottom, drawn.bottom)};
}

void TDX11RenderTargetTexture::ClearTo(std::uint32_t Color) {
  auto& s = dx11();
  if (!s.context || !FRenderTargetView) return;
  // Color is A8R8G8B8 while the layer takes red, green, blue, alpha: 0x80FF0000 becomes 1, 0, 0
  // and about 0.5.
  const float color[4] = {((Color >> 16) & 0xFF) / 255.0f, ((Color >> 8) & 0xFF) / 255.0f, (Color & 0xFF) / 255.0f,
                          (Color >> 24) / 255.0f};
  Tdx11fpu fpu;
  // Clearing to the same colour again needs only the drawn part; another colour must reach every
  // pixel.
  if (FCleanOutside && FClearColor == Color) {
    // Outside what was drawn it holds this colour already.
    s.context->clearview(FRenderTargetView, color, d11::rect{FDrawn.left, FDrawn.top, FDrawn.right, FDrawn.bottom});
  } else {
    s.context->clearrendertargetview(FRenderTargetView, color);
  }
  // Either branch leaves the target in one colour throughout, so the tracking starts afresh.
  FCleanOutside = true;
  FClearColor = Color;
  FDrawn = TRect{};
}

void TDX11RenderTargetTexture::EndDrawTo() {
  auto& s = dx11();
  Tdx11fpu fpu;
  if (s.context) s.context->omsetrendertargets(SavedTargetView, SavedStencilView);
  // A held view keeps its texture alive, so the saved ones are let go as soon as they are bound
  // again.
  SavedTargetView = nullptr;
  SavedStencilView = nullptr;
  // Only the innermost target steps back; one ended out of turn stays in the chain and keeps its
  // link until it is taken out.
  if (s.drawtarget == this) {
    s.drawtarget = SavedDrawTarget;
    SavedDrawTarget = nullptr;
  }
  // The levels below the top must show what was just drawn before a shrunk
  // copy of this target reads them; most frames never shrink it, so the
  // canvas makes them then (UpdateMipmaps), not here.
  if (FMipMapping && FResourceView) FMipsStale = true;
}

// Does not refresh stale levels: whoever samples the target shrunk must call UpdateMipmaps first.
void TDX11RenderTargetTexture::Bind(int Stage) {
  auto& s = dx11();
  if (!s.context) return;
  Tdx11fpu fpu;
  s.context->pssetshaderresources(static_cast<std::uint32_t>(Stage), FResourceView);
}

// Rebuilds the lower levels from the top one, so it belongs after the drawing has ended.
void TDX11RenderTargetTexture::UpdateMipmaps() {
  auto& s = dx11();
  if (!s.context || !FResourceView) return;
  Tdx11fpu fpu;
  s.context->generatemips(FResourceView);
  FMipsStale = false;
}

void TDX11RenderTargetTexture::HandleDeviceReset() {
  // Only what a loss released: the reset that follows every device's
  // creation finds the targets its create handlers have just made.
  if (FActive && !FTexture) CreateApiTexture();
}

// Unlike the lockable textures, a target has no CPU copy: its picture is lost, and the reset
// creates it blank.
void TDX11RenderTargetTexture::HandleDeviceLost() { DestroyApiTexture(); }

void TDX11RenderTargetTexture::HandleSizeChange() {
  DestroyApiTexture();
  FActive = CreateApiTexture();
}

}  // namespace vm
