// Pictures by key: the image table lookup with extraction on first use,
// textures of slots and render targets, the one textured-quad call, and the
// colour helpers.
#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "core/convert.h"
#include "render/render_local.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "sys/host.h"

namespace vm {

namespace {

// File names whose missing picture was already reported this run.
std::set<std::string>& reportedpictures() {
  // Built on the first call and kept until the program ends; the reference lets findimage and
  // resetmissingpictures work on the same set.
  static std::set<std::string> reported;
  return reported;
}

}  // namespace

// After this, a picture that is still missing is reported once more.
void resetmissingpictures() { reportedpictures().clear(); }

// Gives the slot, or -1 when there is none. With extract false it is a pure lookup that touches no
// file and shows no message.
int findimage(std::string_view prefix, std::string_view name, bool extract) {
  if (name.empty()) return -1;
  const int slot = pictureslot(prefix, name);
  if (slot != -1 || !extract) return slot;
  const std::string file = imagefilename(name);
  if (file != "-1") {
    std::error_code ec;
    // With the error code passed in, a failing file query counts as a missing file instead of
    // throwing.
    if (!std::filesystem::is_regular_file(g.tempfolder / file, ec)) {
      // Extracts from data/gfx.dat when the temp game folder lacks the file,
      // and registers the picture.
      registerpictures(prefix, {std::string(name)});
      // The slot is looked up again because registering may have added it; if it is still absent,
      // control falls through to the report.
      const int again = pictureslot(prefix, name);
      if (again != -1) return again;
    } else {
      const int registered = registerimage(std::string(prefix) + "_" + std::string(name), g.tempfolder / file);
      if (registered != -1) return registered;
    }
  }
  const std::string shown = file == "-1" ? std::string() : file;
  // insert succeeds only for a name not yet in the set, so repeated lookups show one message per
  // file. Names without a file all share the empty entry.
  if (reportedpictures().insert(shown).second)
    host().messagebox("Image " + g.tempfolder.string() + "\\" + shown + " not found.", "", true);
  return -1;
}

// Compares the key piece by piece without building a string: prefix "obj", number 12 and name
// "door" match "obj12_door". A negative number means the key has no digits after the prefix.
bool slotholds(int slot, std::string_view prefix, int number, std::string_view name) {
  if (!decltype(g.imagetable)::inrange(slot) || slot < 1) return false;
  const Rimg& img = std::as_const(g.imagetable)[slot];
  if (img.id == -1) return false;
  std::string_view key = img.name;
  if (!key.starts_with(prefix)) return false;
  key.remove_prefix(prefix.size());
  if (number >= 0) {
    char digits[12];
    int n = 0;
    int v = number;
    // Digits come out lowest first, so 12 is stored as '2', '1' and compared from the back. The
    // loop runs at least once, which gives 0 its one digit.
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    if (key.size() < static_cast<std::size_t>(n)) return false;
    for (int k = 0; k < n; ++k)
      if (key[static_cast<std::size_t>(k)] != digits[n - 1 - k]) return false;
    key.remove_prefix(static_cast<std::size_t>(n));
  }
  // The length is tested first, so key[0] and substr(1) are reached only when the key has at least
  // one character left.
  return key.size() == name.size() + 1 && key[0] == '_' && key.substr(1) == name;
}

const TGfxImage* pictureimage(const Rimg& img) {
  if (g.imagelist == nullptr || img.id < 0) return nullptr;
  return g.imagelist->Items(img.id);
}

const TGfxImage* slotimage(int slot) {
  if (slot < 1 || !decltype(g.imagetable)::inrange(slot)) return nullptr;
  return pictureimage(std::as_const(g.imagetable)[slot]);
}

TGfxCustomTexture* targettexture(int index) {
  if (g.rendertargets == nullptr || index < 0) return nullptr;
  return g.rendertargets->Texture(index);
}

void texquad(TGfxCustomTexture* texture, const TPoint4& quad, double mw, double mh, Cardinal colour,
             TBlendingEffect effect) {
  TGfxCanvas* canvas = g.rendercanvas;
  if (canvas == nullptr || texture == nullptr) return;
  // mw and mh give the part of the texture to take, in its pixels from the top left; it is
  // stretched over the quad.
  canvas->UseTexturePx(texture, quadfrombounds(0, 0, mw, mh));
  canvas->TexMap(quad, MakeColor4(colour), effect);
}

void imagequad(const TGfxImage* image, const TPoint4& quad, double mw, double mh, Cardinal colour,
               TBlendingEffect effect) {
  TGfxCanvas* canvas = g.rendercanvas;
  if (canvas == nullptr || image == nullptr || image->Texture(0) == nullptr) return;
  canvas->UseImagePx(image, quadfrombounds(0, 0, mw, mh), 0);
  canvas->TexMap(quad, MakeColor4(colour), effect);
}

// Scales one channel by another, each as a share of 255: 128 with 128 gives 64.25 before rounding.
int lightchannel(int e, int r) { return roundint(e / 255.0 * r / 255.0 * 255.0); }

Cardinal roomlight(const Rroom& room) {
  // Clamping keeps a channel within its own byte; a value of 256 would otherwise carry into the
  // next one.
  const auto channel = [&](int k) { return static_cast<Cardinal>(std::clamp(room.lightist[k], 0, 255)); };
  return 0xFF000000u + channel(1) * 65536u + channel(2) * 256u + channel(3);
}

}  // namespace vm
