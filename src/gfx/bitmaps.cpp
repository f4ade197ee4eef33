// The registry of picture-file handlers: the extension of a file name picks
// its handler, which decodes the file's bytes into a 32-bit surface.
#include <fstream>

#include "gfx/gfx_local.h"
#include "core/convert.h"

namespace vm {

// Picture loading and saving go by the file extension: the manager finds the handler registered
// for it and leaves the decoding or encoding to that handler. The file methods add the disk access
// and hand over whole files as byte strings. Decoded pixels go to a target callback that supplies
// the memory once the size is known; a surface is wrapped as such a callback.
const std::array<std::string_view, 19> GfxPictureExtensions = {".png", ".tga", ".jpg",  ".jpeg", ".bmp", ".gif", ".dds",
                                                               ".psd", ".tif", ".tiff", ".mng",  ".jng", ".pbm", ".pgm",
                                                               ".ppm", ".pam", ".pfm",  ".pcx",  ".xpm"};

namespace {

// From the last dot after the last folder separator, dot included.
std::string extensionof(const std::filesystem::path& FileName) {
  const std::string name = FileName.filename().string();
  // The last dot decides, so "a.tar.gz" gives ".gz". A name such as ".png" gives ".png", where
  // path::extension() would give an empty text.
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

bool TGfxCustomBitmap::LoadFromStream(std::string_view Extension, std::string_view Bytes, TSystemSurface& Dest) {
  return LoadInto(Extension, Bytes, [&Dest](int Width, int Height, int& Pitch) -> std::uint32_t* {
    // SetSize must come first, because Pitch and Bits describe the buffer of the new size.
    if (!Dest.SetSize(Width, Height)) return nullptr;
    Pitch = Dest.Pitch();
    return Dest.Bits();
  });
}

bool TGfxBitmapManager::RegisterExt(std::string_view Extension, TGfxCustomBitmap* Handler) {
  // One entry per extension: a second registration is refused and the first handler stays. The
  // list holds plain pointers, so a handler must outlive its entry.
  for (const auto& a : Items)
    if (sameic(a.Extension, Extension)) return false;
  Items.push_back(TBitmapAssociation{std::string(Extension), Handler});
  return true;
}

void TGfxBitmapManager::UnregisterExt(std::string_view Extension) {
  for (auto it = Items.begin(); it != Items.end(); ++it)
    if (sameic(it->Extension, Extension)) {
      Items.erase(it);
      return;
    }
}

TGfxCustomBitmap* TGfxBitmapManager::AssociatedHandler(std::string_view Extension) const {
  for (const auto& a : Items)
    if (sameic(a.Extension, Extension)) return a.Handler;
  return nullptr;
}

bool TGfxBitmapManager::LoadFromStream(std::string_view Extension, std::string_view Bytes, TSystemSurface& Dest) {
  TGfxCustomBitmap* h = AssociatedHandler(Extension);
  return h != nullptr && h->LoadFromStream(Extension, Bytes, Dest);
}

bool TGfxBitmapManager::SaveToStream(std::string_view Extension, std::string& Out, const TSystemSurface& Source) {
  TGfxCustomBitmap* h = AssociatedHandler(Extension);
  return h != nullptr && h->SaveToStream(Extension, Out, Source);
}

bool TGfxBitmapManager::LoadFromFile(const std::filesystem::path& FileName, TSystemSurface& Dest) {
  const std::string ext = extensionof(FileName);
  TGfxCustomBitmap* h = AssociatedHandler(ext);
  // The handler is looked up before the file is read, so an unknown extension costs no disk
  // access.
  if (h == nullptr) return false;
  std::string bytes;
  if (!readwholefile(FileName, bytes)) return false;
  return h->LoadFromStream(ext, bytes, Dest);
}

bool TGfxBitmapManager::LoadFromFile(const std::filesystem::path& FileName, const TBitmapTarget& Target) {
  const std::string ext = extensionof(FileName);
  TGfxCustomBitmap* h = AssociatedHandler(ext);
  if (h == nullptr) return false;
  std::string bytes;
  if (!readwholefile(FileName, bytes)) return false;
  return h->LoadInto(ext, bytes, Target);
}

bool TGfxBitmapManager::SaveToFile(const std::filesystem::path& FileName, const TSystemSurface& Source) {
  const std::string ext = extensionof(FileName);
  TGfxCustomBitmap* h = AssociatedHandler(ext);
  if (h == nullptr) return false;
  std::string bytes;
  // Encoding finishes in memory before the file is opened, because opening truncates: a failed
  // encode leaves an existing file as it was.
  if (!h->SaveToStream(ext, bytes, Source)) return false;
  std::ofstream f(FileName, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the state tested next also covers errors of the last write.
  f.close();
  return static_cast<bool>(f);
}

TGfxBitmapManager& GfxBitmapManager() {
  static TGfxBitmapManager manager;
  return manager;
}

}  // namespace vm
