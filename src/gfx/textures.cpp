// The provider-neutral textures (activation, setters, coordinate helpers,
// pixel access through Lock) and the engine's list of render targets.
#include "gfx/gfx_local.h"
#include "state/convert.h"

namespace vm {

// ---- TGfxCustomTexture -------------------------------------------------------
bool TGfxCustomTexture::Initialize() {
  // A second call on an active texture returns false without touching it, so false does not by
  // itself mean the texture is unusable.
  if (FActive) return false;
  FActive = CreateApiTexture();
  return FActive;
}

void TGfxCustomTexture::Finalize() {
  // The FActive test pairs each destroy with one successful create; calling this twice, or before
  // Initialize, destroys nothing.
  if (FActive) DestroyApiTexture();
  FActive = false;
}

void TGfxCustomTexture::SetWidth(int Value) {
  FWidth = Value;
  // The field is stored first so that HandleSizeChange already finds the new width. Before
  // Initialize the value is only remembered.
  if (FActive) HandleSizeChange();
}

void TGfxCustomTexture::SetHeight(int Value) {
  FHeight = Value;
  if (FActive) HandleSizeChange();
}

TPoint2 TGfxCustomTexture::PixelToLogical(const TPoint2& Pos) const {
  // A zero or negative size gives 0 instead of a division by zero. With FWidth 256, x = 64 becomes
  // 0.25.
  return TPoint2{FWidth > 0 ? static_cast<float>(double{Pos.x} / FWidth) : 0.0f,
                 FHeight > 0 ? static_cast<float>(double{Pos.y} / FHeight) : 0.0f};
}

TPoint2 TGfxCustomTexture::PixelToLogical(const TPoint2px& Pos) const { return PixelToLogical(ToPoint2(Pos)); }

TPoint2px TGfxCustomTexture::LogicalToPixel(const TPoint2& Pos) const {
  // The reverse of PixelToLogical, rounded to a whole pixel: 0.25 of a width of 256 gives 64.
  return TPoint2px(roundint(static_cast<double>(FWidth) * Pos.x), roundint(static_cast<double>(FHeight) * Pos.y));
}

// ---- TGfxLockableTexture -------------------------------------------------------
std::uint32_t TGfxLockableTexture::GetPixel(int x, int y) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
  void* bits = nullptr;
  int pitch = 0;
  // Only row y is locked, so bits must address that row's first pixel; the offset below therefore
  // needs x alone and pitch goes unused.
  Lock(TRect{0, y, FWidth, y + 1}, bits, pitch);
  // No pointer means no lock was obtained, so Unlock is skipped.
  if (bits == nullptr) return 0;
  const std::uint32_t c = PixelToArgb(static_cast<std::uint8_t*>(bits) + std::size_t(x) * BytesPerPixel(), FFormat);
  Unlock();
  return c;
}

void TGfxLockableTexture::SetPixel(int x, int y, std::uint32_t Value) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  void* bits = nullptr;
  int pitch = 0;
  Lock(TRect{0, y, FWidth, y + 1}, bits, pitch);
  if (bits == nullptr) return;
  ArgbToPixel(Value, static_cast<std::uint8_t*>(bits) + std::size_t(x) * BytesPerPixel(), FFormat);
  Unlock();
}

// ---- TGfxRenderTargets --------------------------------------------------------------
namespace {
constexpr std::string_view RenderTargetsClass = "TGfxRenderTargets";
}

TGfxRenderTargets::TGfxRenderTargets() {
  DeviceDestroyEvents().Subscribe(RenderTargetsClass, [this](void*, void*, bool&) { RemoveAll(); });
  DeviceResetEvents().Subscribe(RenderTargetsClass, [this](void*, void*, bool&) {
    for (auto& t : Textures) t->HandleDeviceReset();
  });
  DeviceLostEvents().Subscribe(RenderTargetsClass, [this](void*, void*, bool&) {
    for (auto& t : Textures) t->HandleDeviceLost();
  });
}

TGfxRenderTargets::~TGfxRenderTargets() {
  // Unsubscribing comes first, because the handlers hold this and must not run once the list is
  // going away.
  EventProviders().Unsubscribe(RenderTargetsClass);
  RemoveAll();
}

int TGfxRenderTargets::Insert() {
  std::unique_ptr<TGfxRenderTargetTexture> t = GfxFactory().CreateRenderTargetTexture();
  if (!t) return -1;
  Textures.push_back(std::move(t));
  return Count() - 1;
}

int TGfxRenderTargets::Add(int AddCount, int Width, int Height, TGfxPixelFormat Format, bool DepthStencil,
                           bool MipMapping, int Multisamples) {
  // Returns the index of the first new target, or -1 if none was made. A later failure keeps the
  // earlier ones: if the third of three fails, two remain and the first one's index is still
  // returned, so compare Count() to learn how many exist.
  if (AddCount < 1) return -1;
  int result = -1;
  for (int i = 0; i < AddCount; ++i) {
    const int index = Insert();
    if (index < 0) break;
    if (i == 0) result = index;
    TGfxRenderTargetTexture* t = Texture(index);
    t->SetWidth(Width);
    t->SetHeight(Height);
    t->SetFormat(Format);
    t->SetDepthStencil(DepthStencil);
    t->SetMipMapping(MipMapping);
    t->SetMultisamples(Multisamples);
    if (!t->Initialize()) {
      // The entry that failed is the last one, so removing it shifts no other index.
      Remove(index);
      if (i == 0) result = -1;
      break;
    }
  }
  return result;
}

int TGfxRenderTargets::IndexOf(const TGfxRenderTargetTexture* Element) const {
  for (int i = 0; i < Count(); ++i)
    if (Textures[static_cast<std::size_t>(i)].get() == Element) return i;
  return -1;
}

void TGfxRenderTargets::Remove(int Index) {
  // Erasing destroys the texture and moves every later one down by one index.
  if (Index >= 0 && Index < Count()) Textures.erase(Textures.begin() + Index);
}

void TGfxRenderTargets::RemoveAll() {
  // Taken out of the list first, so that a texture's destructor never sees
  // a half-emptied list.
  std::vector<std::unique_ptr<TGfxRenderTargetTexture>> old;
  old.swap(Textures);
}

TGfxRenderTargetTexture* TGfxRenderTargets::Texture(int Index) const {
  // The list keeps ownership; the pointer is good only until that entry is removed.
  return (Index >= 0 && Index < Count()) ? Textures[static_cast<std::size_t>(Index)].get() : nullptr;
}

}  // namespace vm
