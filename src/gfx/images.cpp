// Images and the image list: pictures on lockable texture pages, pattern
// grids cut out of them, the image record, and the list that keeps every
// image of a device at a stable index.
#include <algorithm>
#include <cstring>

#include "gfx/gfx_local.h"
#include "gfx/archives.h"
#include "core/convert.h"
#include "gfx/catalogues.h"
#include "core/codepage.h"
#include "core/convert.h"

namespace vm {

namespace {

// Loads pictures into lockable texture pages, turns pattern numbers into texture coordinates on
// those pages, and keeps the images in a list whose indexes stay fixed while other images come and
// go. An image is filled either from a picture file, decoded straight into a locked page, or from
// a binary record that SaveToStream writes and LoadFromStream reads. The list's Add calls build an
// image, load it and store it only on success. Resolve ties this together: it looks a name up in
// the list, then in the catalogue, and loads the image on first use. Device events reach the pages
// through the list.
constexpr std::size_t recordheader = 19;
constexpr char imagesclass[] = "TGfxImages";

// Little-endian and unsigned: the bytes 0x34, 0x12 give 0x1234. The caller checks that the bytes
// exist.
unsigned rd16(std::string_view b, std::size_t i) {
  return static_cast<unsigned>(static_cast<unsigned char>(b[i])) |
         static_cast<unsigned>(static_cast<unsigned char>(b[i + 1])) << 8;
}
std::int32_t rd32(std::string_view b, std::size_t i) {
  return static_cast<std::int32_t>(rd16(b, i) | static_cast<std::uint32_t>(rd16(b, i + 2)) << 16);
}
// Only the low 16 bits are kept, low byte first, which is the order rd16 reads.
void wr16(std::string& out, int v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void wr32(std::string& out, std::int32_t v) {
  wr16(out, v & 0xFFFF);
  wr16(out, static_cast<int>((static_cast<std::uint32_t>(v) >> 16) & 0xFFFF));
}

// Locks a whole page; false (and the page unlocked) when it yields no memory.
struct Tlock {
  // The lock is taken in the constructor body, after the initializers of bits and pitch have run,
  // so the results of Lock are not overwritten.
  explicit Tlock(TGfxLockableTexture& t) : tex(t) { tex.Lock(TRect{0, 0, t.Width(), t.Height()}, bits, pitch); }
  // Unlocks even when the lock gave no memory. The page must outlive this object, so every user
  // ends the lock before removing pages.
  ~Tlock() { tex.Unlock(); }
  Tlock(const Tlock&) = delete;
  Tlock& operator=(const Tlock&) = delete;
  bool ok() const { return bits != nullptr && pitch > 0; }
  // Rows lie pitch bytes apart, which may be more than the pixels of a row take up. The offset is
  // computed in pointer width so that a large page does not overflow int.
  std::uint8_t* row(int y) const { return static_cast<std::uint8_t*>(bits) + static_cast<std::ptrdiff_t>(y) * pitch; }
  TGfxLockableTexture& tex;
  void* bits = nullptr;
  int pitch = 0;
};

}  // namespace

// ---- image ----------------------------------------------------------------------------------

TGfxImage::~TGfxImage() { RemoveAllTextures(); }

// The page is added without size or format and is not initialized; that is left to the caller.
int TGfxImage::InsertTexture() {
  std::unique_ptr<TGfxLockableTexture> t = GfxFactory().CreateLockableTexture();
  if (!t) return -1;
  Textures.push_back(std::move(t));
  return TextureCount() - 1;
}

TGfxLockableTexture* TGfxImage::InsertTexture(int Width, int Height) {
  std::unique_ptr<TGfxLockableTexture> t = GfxFactory().CreateLockableTexture();
  if (!t) return nullptr;
  t->SetWidth(Width);
  t->SetHeight(Height);
  // Size, format and flags are set before Initialize, which creates the texture from them. A page
  // that fails to initialize is dropped and never enters the list.
  t->SetFormat(PixelFormat);
  t->SetMipMapping(MipMapping);
  t->SetDynamicTexture(DynamicImage);
  if (!t->Initialize()) return nullptr;
  Textures.push_back(std::move(t));
  return Textures.back().get();
}

TGfxLockableTexture* TGfxImage::Texture(int Index) const {
  return Index >= 0 && Index < TextureCount() ? Textures[static_cast<std::size_t>(Index)].get() : nullptr;
}

int TGfxImage::IndexOfTexture(const TGfxCustomTexture* Sample) const {
  for (std::size_t i = 0; i < Textures.size(); ++i)
    if (Textures[i].get() == Sample) return static_cast<int>(i);
  return -1;
}

void TGfxImage::RemoveTexture(int Index) {
  // Later pages move down by one, so their indexes change, and the patterns on them get lower
  // numbers.
  if (Index >= 0 && Index < TextureCount()) Textures.erase(Textures.begin() + Index);
}

void TGfxImage::RemoveAllTextures() {
  while (!Textures.empty()) Textures.pop_back();
}

bool TGfxImage::LoadFromFile(const std::filesystem::path& FileName) {
  // The picture is decoded straight into its page once its size is known;
  // a page of another format than A8R8G8B8 is filled through a surface.
  std::unique_ptr<Tlock> lock;
  TSystemSurface staging;
  bool decoded = false;  // until then a failure keeps the old pages
  const bool loaded =
      GfxBitmapManager().LoadFromFile(FileName, [&](int Width, int Height, int& Pitch) -> std::uint32_t* {
        // From here on the old pages are given up, so a later failure leaves the image with no
        // pages instead of a half-filled one.
        decoded = true;
        // A lock from an earlier call refers to a page that the next line destroys, so it has to
        // end first.
        lock.reset();
        RemoveAllTextures();
        // The decoder delivers A8R8G8B8, so that format is asked for whatever PixelFormat held
        // before.
        PixelFormat = apf_A8R8G8B8;
        TGfxLockableTexture* page = InsertTexture(Width, Height);
        if (page == nullptr) return nullptr;
        lock = std::make_unique<Tlock>(*page);
        if (!lock->ok()) return nullptr;
        if (page->Format() == apf_A8R8G8B8) {
          Pitch = lock->pitch;
          return static_cast<std::uint32_t*>(lock->bits);
        }
        if (!staging.SetSize(Width, Height)) return nullptr;
        Pitch = staging.Pitch();
        return staging.Bits();
      });
  // Staging has memory only when the page took another format; otherwise the pixels are already in
  // the page and nothing is left to convert.
  if (lock && loaded && staging.Bits() != nullptr)
    for (int y = 0; y < staging.Height(); ++y)
      ArgbToRow(staging.GetScanline(y), lock->row(y), lock->tex.Format(), staging.Width());
  lock.reset();  // the unlock uploads the page and regenerates its mipmaps
  if (!loaded && decoded) RemoveAllTextures();
  return loaded;
}

bool TGfxImage::LoadFromStream(std::string_view Bytes) {
  // The old pages go before the record is checked, so a failed load leaves the image without
  // pages.
  RemoveAllTextures();
  if (Bytes.size() < recordheader) return false;
  const int stored = static_cast<unsigned char>(Bytes[0]);
  // A format the record cannot describe, or one of no whole bytes per pixel,
  // cannot be read row by row.
  if (stored >= GfxPixelFormatCount) return false;
  const auto storedformat = static_cast<TGfxPixelFormat>(stored);
  const int bits = PixelFormatBits(storedformat);
  if (bits < 8 || bits % 8 != 0) return false;
  // The header's 19 bytes are the format (1), pattern size (2 + 2), pattern count (4), visible
  // size (2 + 2), page size (2 + 2) and number of pages (2). SaveToStream writes the same order,
  // so the two must change together.
  PatternSize = TPoint2px(static_cast<int>(rd16(Bytes, 1)), static_cast<int>(rd16(Bytes, 3)));
  PatternCount = rd32(Bytes, 5);
  VisibleSize = TPoint2px(static_cast<int>(rd16(Bytes, 9)), static_cast<int>(rd16(Bytes, 11)));
  const int w = static_cast<int>(rd16(Bytes, 13)), h = static_cast<int>(rd16(Bytes, 15));
  const int n = static_cast<int>(rd16(Bytes, 17));
  // A format chosen by the caller wins over the stored one; the rows are then converted while they
  // are copied.
  if (PixelFormat == apf_Unknown) PixelFormat = storedformat;
  // A record without pages is valid and carries only the pattern settings.
  if (n == 0) return true;
  if (w == 0 || h == 0) return false;
  // Every page's data must be there before any page is made.
  const std::int64_t rowbytes = static_cast<std::int64_t>(w) * bits / 8;
  // Computed in 64 bits, since three 16-bit factors alone can take 48. Two pages of 256 x 256 at
  // 32 bits need 1024 * 256 * 2 = 524288 bytes after the header. Bytes beyond the need are
  // ignored.
  if (static_cast<std::int64_t>(Bytes.size() - recordheader) < rowbytes * h * n) return false;
  std::size_t pos = recordheader;
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(w));
  for (int i = 0; i < n; ++i) {
    TGfxLockableTexture* page = InsertTexture(w, h);
    if (page == nullptr) {
      RemoveAllTextures();
      return false;
    }
    // Initialize may have settled on another format than the one asked for, so the page itself is
    // asked.
    const TGfxPixelFormat format = page->Format();
    const int pagebits = PixelFormatBits(format);
    bool ok = true;
    {
      // The braces end the lock before a failure removes the page it refers to.
      Tlock lock(*page);
      ok = lock.ok() && pagebits >= 8 && pagebits % 8 == 0;
      for (int y = 0; ok && y < h; ++y) {
        const char* src = Bytes.data() + pos;
        // The record's rows are packed without padding while the page's rows follow its pitch, so
        // even equal formats are copied row by row. Other formats go through one row of 32-bit
        // ARGB.
        if (format == storedformat) {
          std::memcpy(lock.row(y), src, static_cast<std::size_t>(rowbytes));
        } else {
          RowToArgb(src, argb.data(), storedformat, w);
          ArgbToRow(argb.data(), lock.row(y), format, w);
        }
        pos += static_cast<std::size_t>(rowbytes);
      }
    }
    if (!ok) {
      RemoveAllTextures();
      return false;
    }
  }
  return true;
}

bool TGfxImage::SaveToStream(std::string& Out) {
  TGfxLockableTexture* first = Texture(0);
  const TGfxPixelFormat format = first != nullptr ? first->Format() : PixelFormat;
  const int bits = PixelFormatBits(format);
  if (first != nullptr && (bits < 8 || bits % 8 != 0)) return false;
  const int w = first != nullptr ? first->Width() : 0, h = first != nullptr ? first->Height() : 0;
  // The header has room for one size and one format, so pages that differ cannot be saved
  // together.
  for (const auto& t : Textures)
    if (t->Width() != w || t->Height() != h || t->Format() != format) return false;
  // These values are stored in 16 bits; a larger one would be cut off and the record would no
  // longer match its data.
  if (w > 0xFFFF || h > 0xFFFF || TextureCount() > 0xFFFF) return false;
  // The record is built aside and appended at the end, so a page that cannot be locked leaves Out
  // as it was.
  std::string out;
  out += static_cast<char>(format);
  wr16(out, PatternSize.x);
  wr16(out, PatternSize.y);
  wr32(out, PatternCount);
  wr16(out, VisibleSize.x);
  wr16(out, VisibleSize.y);
  wr16(out, w);
  wr16(out, h);
  wr16(out, TextureCount());
  const std::size_t rowbytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) / 8;
  for (const auto& t : Textures) {
    Tlock lock(*t);
    if (!lock.ok()) return false;
    // Only the pixels of a row are written, without the padding of the pitch, as LoadFromStream
    // expects.
    for (int y = 0; y < h; ++y) out.append(reinterpret_cast<const char*>(lock.row(y)), rowbytes);
  }
  Out += out;
  return true;
}

bool TGfxImage::LoadFromArchive(std::string_view Key, TGfxArchive& Archive) {
  std::string bytes;
  {
    TAuthScope auth(this, &Archive);
    // A failed read returns before LoadFromStream, so the image keeps its old pages.
    if (!Archive.ReadRecord(Key, bytes)) return false;
  }
  return LoadFromStream(bytes);
}

bool TGfxImage::LoadFromArchive(std::string_view Key, const std::filesystem::path& Archive) {
  std::string bytes;
  if (!readarchiverecord(Archive, Key, bytes, this)) return false;
  return LoadFromStream(bytes);
}

// Patterns are numbered row by row through each page, then on into the next. With two pages of 256
// x 256 and cells of 64 x 64, each page holds 16: pattern 21 passes page 0, leaving 5, and lies on
// page 1 at column 21 % 4 = 1, row 21 / 4 % 4 = 1. Column and Row are left untouched when -1 is
// returned, and PatternCount is not consulted.
int TGfxImage::FindPattern(int Pattern, int& Column, int& Row) const {
  // Cells need a size; a negative pattern lies nowhere.
  if (PatternSize.x <= 0 || PatternSize.y <= 0 || Pattern < 0) return -1;
  int rest = Pattern;
  for (int i = 0; i < TextureCount(); ++i) {
    const int cols = std::max(Textures[static_cast<std::size_t>(i)]->Width() / PatternSize.x, 0);
    const int rows = std::max(Textures[static_cast<std::size_t>(i)]->Height() / PatternSize.y, 0);
    const std::int64_t inpage = static_cast<std::int64_t>(cols) * rows;
    // A page smaller than a cell holds 0 patterns and fails this test, so the divisions below
    // never see a zero.
    if (rest < inpage) {
      Column = Pattern % cols;
      Row = (Pattern / cols) % rows;
      return i;
    }
    // The count is not above rest here, so it fits an int.
    rest -= static_cast<int>(inpage);
  }
  return -1;
}

int TGfxImage::RetrieveTex(int Pattern, TPoint4& Mapping) const {
  return RetrieveTex(Pattern, TRect{0, 0, VisibleSize.x, VisibleSize.y}, false, false, Mapping);
}

// SrcRect is measured from the corner of the cell, and its size is capped at VisibleSize. With a
// page 256 wide, cells 64 wide and a visible width of 64, column 1 starts at 64, so u runs from
// 0.25 to 0.5; Mirror turns that into 0.5 to 0.25. Returns the page, or -1 with Mapping unchanged.
int TGfxImage::RetrieveTex(int Pattern, const TRect& SrcRect, bool Mirror, bool Flip, TPoint4& Mapping) const {
  int col = 0, row = 0;
  const int page = FindPattern(Pattern, col, row);
  if (page < 0) return -1;
  const TGfxLockableTexture& t = *Textures[static_cast<std::size_t>(page)];
  const double x = static_cast<double>(col) * PatternSize.x + SrcRect.left;
  const double y = static_cast<double>(row) * PatternSize.y + SrcRect.top;
  const double w = std::min(SrcRect.right - SrcRect.left, VisibleSize.x);
  const double h = std::min(SrcRect.bottom - SrcRect.top, VisibleSize.y);
  float u0 = static_cast<float>(x / t.Width()), u1 = static_cast<float>((x + w) / t.Width());
  float v0 = static_cast<float>(y / t.Height()), v1 = static_cast<float>((y + h) / t.Height());
  if (Mirror) std::swap(u0, u1);
  if (Flip) std::swap(v0, v1);
  // Corners go round from top left to top right, bottom right and bottom left; mirroring swaps the
  // coordinates and keeps this order.
  Mapping = TPoint4{TPoint2{u0, v0}, TPoint2{u1, v0}, TPoint2{u1, v1}, TPoint2{u0, v1}};
  return page;
}

void TGfxImage::HandleDeviceReset() {
  for (auto& t : Textures)
    if (t) t->HandleDeviceReset();
}

void TGfxImage::HandleDeviceLost() {
  for (auto& t : Textures)
    if (t) t->HandleDeviceLost();
}

// ---- image list -----------------------------------------------------------------------------

TGfxImages::TGfxImages() : FArchive(std::make_unique<TGfxArchive>()) {
  FArchive->OpenMode = aomReadOnly;
  // Destroying the device empties the list, so indexes held elsewhere end with it; reset and loss
  // only pass the event on and keep every image in its slot.
  DeviceDestroyEvents().Subscribe(
      imagesclass, [this](void*, void*, bool&) { RemoveAll(); }, -1);
  DeviceResetEvents().Subscribe(
      imagesclass,
      [this](void*, void*, bool&) {
        for (auto& i : Images)
          if (i) i->HandleDeviceReset();
      },
      -1);
  DeviceLostEvents().Subscribe(
      imagesclass,
      [this](void*, void*, bool&) {
        for (auto& i : Images)
          if (i) i->HandleDeviceLost();
      },
      -1);
}

TGfxImages::~TGfxImages() {
  // The handlers hold this object's address, so they are removed before its members go.
  EventProviders().Unsubscribe(imagesclass);
  RemoveAll();
}

namespace {

// The file name without folder and extension, as an engine text.
std::string namefromfile(const std::filesystem::path& FileName) { return fromutf8(FileName.stem().string()); }

// An image not yet loaded, with the settings of the Add calls.
std::unique_ptr<TGfxImage> newimage(std::string Name, TGfxPixelFormat PixelFormat, bool MipMapping, bool DynamicImage) {
  auto image = std::make_unique<TGfxImage>();
  image->Name = std::move(Name);
  image->PixelFormat = PixelFormat;
  image->MipMapping = MipMapping;
  image->DynamicImage = DynamicImage;
  return image;
}

}  // namespace

int TGfxImages::AddFromFile(const std::filesystem::path& FileName, std::string_view Name, bool MipMapping) {
  // apf_Unknown leaves the choice of format to the load.
  return AddFromFileEx(FileName, Name, apf_Unknown, MipMapping, false);
}

int TGfxImages::AddFromFileEx(const std::filesystem::path& FileName, std::string_view Name, TGfxPixelFormat PixelFormat,
                              bool MipMapping, bool DynamicImage) {
  auto image = newimage(Name.empty() ? namefromfile(FileName) : std::string(Name), PixelFormat, MipMapping, DynamicImage);
  // A failed load drops the image here, before it takes a slot.
  if (!image->LoadFromFile(FileName)) return -1;
  return Store(std::move(image));
}

int TGfxImages::AddFromArchive(std::string_view Key, const std::filesystem::path& Archive, std::string_view Name,
                               bool MipMapping) {
  return AddFromArchiveEx(Key, Archive, Name, apf_Unknown, MipMapping, false);
}

int TGfxImages::AddFromArchiveEx(std::string_view Key, const std::filesystem::path& Archive, std::string_view Name,
                                 TGfxPixelFormat PixelFormat, bool MipMapping, bool DynamicImage) {
  // Without a name the image is called after the item its key points to.
  auto image = newimage(Name.empty() ? LinkItemName(Key) : std::string(Name), PixelFormat, MipMapping, DynamicImage);
  if (!image->LoadFromArchive(Key, Archive)) return -1;
  return Store(std::move(image));
}

int TGfxImages::AddFromArchive(std::string_view Key, TGfxArchive& Archive, std::string_view Name, bool MipMapping) {
  return AddFromArchiveEx(Key, Archive, Name, apf_Unknown, MipMapping, false);
}

int TGfxImages::AddFromArchiveEx(std::string_view Key, TGfxArchive& Archive, std::string_view Name,
                                 TGfxPixelFormat PixelFormat, bool MipMapping, bool DynamicImage) {
  auto image = newimage(Name.empty() ? LinkItemName(Key) : std::string(Name), PixelFormat, MipMapping, DynamicImage);
  if (!image->LoadFromArchive(Key, Archive)) return -1;
  return Store(std::move(image));
}

// The first empty slot is used again before the list grows: with images at 0, 1 and 2, removing 1
// makes the next image take 1 and the one after that 3.
int TGfxImages::Store(std::unique_ptr<TGfxImage> Image) {
  SearchDirty = true;
  for (std::size_t i = 0; i < Images.size(); ++i)
    if (!Images[i]) {
      Images[i] = std::move(Image);
      return static_cast<int>(i);
    }
  Images.push_back(std::move(Image));
  return ItemCount() - 1;
}

int TGfxImages::Include(std::unique_ptr<TGfxImage> Element) {
  // An owned image cannot be in the list already.
  return Element ? Store(std::move(Element)) : -1;
}

int TGfxImages::IndexOf(const TGfxImage* Element) const {
  // Empty slots hold null, so a null Element would otherwise match the first of them.
  if (Element == nullptr) return -1;
  for (std::size_t i = 0; i < Images.size(); ++i)
    if (Images[i].get() == Element) return static_cast<int>(i);
  return -1;
}

void TGfxImages::Remove(int Index) {
  if (Index < 0 || Index >= ItemCount()) return;
  // The slot is emptied, not erased, so that the other images keep their indexes.
  Images[static_cast<std::size_t>(Index)].reset();
  SearchDirty = true;
}

void TGfxImages::RemoveAll() {
  while (!Images.empty()) Images.pop_back();
  SearchDirty = true;
}

// Gives null for an emptied slot as well as for an index out of range, so callers can pass on the
// -1 of a failed search unchecked.
TGfxImage* TGfxImages::Items(int Index) const {
  return Index >= 0 && Index < ItemCount() ? Images[static_cast<std::size_t>(Index)].get() : nullptr;
}

// Lists the filled slots in name order. Empty slots are left out because the comparison reads the
// name of every entry, and the stable sort keeps images of equal name in index order.
void TGfxImages::Rebuild() {
  SearchObjects.clear();
  for (std::size_t i = 0; i < Images.size(); ++i)
    if (Images[i]) SearchObjects.push_back(static_cast<int>(i));
  std::stable_sort(SearchObjects.begin(), SearchObjects.end(), [this](int a, int b) {
    return lessic(Images[static_cast<std::size_t>(a)]->Name, Images[static_cast<std::size_t>(b)]->Name);
  });
  SearchDirty = false;
}

int TGfxImages::IndexOf(std::string_view Name) {
  if (SearchDirty) Rebuild();
  const int at = searchbyname(SearchObjects, Name, [this](int i) -> const std::string& {
    return Images[static_cast<std::size_t>(i)]->Name;
  });
  // The search returns a place in the sorted list, which still has to be turned into the image's
  // index.
  return at < 0 ? -1 : SearchObjects[static_cast<std::size_t>(at)];
}

TGfxImage* TGfxImages::Image(std::string_view Name) { return Items(IndexOf(Name)); }

// Finds an image by name and loads it through the catalogue the first time it is asked for; later
// calls return at the first search. Each way of failing calls OnItemFail, if it is set, and
// returns -1. A name the catalogue does not know is reported without a link, since none was found.
int TGfxImages::Resolve(std::string_view Name) {
  const int i = IndexOf(Name);
  if (i >= 0) return i;
  const TImageDesc* found = ImageGroups().Find(Name);
  if (found == nullptr) {
    if (OnItemFail) OnItemFail(this, std::string(Name), std::string());
    return -1;
  }
  const TImageDesc desc = *found;  // the events may change the catalogue
  if (OnItemLoad) OnItemLoad(this, std::string(Name), desc.MediaLink);
  int index = -1;
  if (LinkIsArchived(desc.MediaLink)) {
    const std::string file = LinkFilePath(desc.MediaLink);
    // The archive stays open between calls, so images that come one after another from the same
    // file do not open it again.
    if ((!FArchive->FileName().empty() && sameic(FArchive->FileName(), file)) || FArchive->OpenFile(file)) {
      TAuthScope auth(this, FArchive.get());
      index = AddFromArchiveEx(LinkArchiveKey(desc.MediaLink), *FArchive, desc.Name, desc.Format, desc.MipMapping,
                               false);
    } else {
      if (OnItemFail) OnItemFail(this, std::string(Name), desc.MediaLink);
      return -1;
    }
  } else {
    index = AddFromFileEx(MediaPath(desc.MediaLink), desc.Name, desc.Format, desc.MipMapping, false);
  }
  TGfxImage* image = Items(index);
  // Failed loads from a file and from an archive meet here: both leave index at -1, for which
  // Items gives null.
  if (image == nullptr) {
    if (OnItemFail) OnItemFail(this, std::string(Name), desc.MediaLink);
    return -1;
  }
  // Catalogue values replace those that came with the image only when they are positive, and sizes
  // only when both sides are. An entry with a pattern size of 64 x 0 leaves the size from the
  // record in place.
  if (desc.PatternCount > 0) image->PatternCount = desc.PatternCount;
  if (desc.PatternSize.x > 0 && desc.PatternSize.y > 0) image->PatternSize = desc.PatternSize;
  if (desc.VisibleSize.x > 0 && desc.VisibleSize.y > 0) image->VisibleSize = desc.VisibleSize;
  return index;
}

}  // namespace vm
