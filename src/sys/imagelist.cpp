// The headless image list and the image list's current implementation.
#include "sys/imagelist.h"

#include <climits>
#include <fstream>

namespace vm {

namespace {

// This list serves until setimagelist names another and again after it is given null, with its
// entries still in it. currentimages is a plain pointer and owns nothing, so an installed list
// must outlive its use.
Theadlessimagelist defaultimages;
Timagelist* currentimages = &defaultimages;

unsigned be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
unsigned le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
unsigned be32(const unsigned char* p) {
  // The top byte is widened to unsigned before the shift, since a value of 0x80 or more shifted by
  // 24 would not fit an int.
  return (static_cast<unsigned>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
unsigned le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned>(p[3]) << 24);
}

// Width and height from the header of a PNG, GIF, BMP or JPEG file.
bool picturesize(const std::filesystem::path& file, int& w, int& h) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string head(64 * 1024, '\0');
  // A file shorter than the buffer puts the stream in a failed state, but gcount still gives the
  // bytes obtained. The checks on n below keep reads inside them.
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const auto* p = reinterpret_cast<const unsigned char*>(head.data());
  const std::size_t n = head.size();
  if (n >= 24 && head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
    // Sizes come from the file: one that no int can hold names no picture.
    if (be32(p + 16) > unsigned{INT_MAX} || be32(p + 20) > unsigned{INT_MAX}) return false;
    w = static_cast<int>(be32(p + 16));
    h = static_cast<int>(be32(p + 20));
    return true;
  }
  if (n >= 10 && (head.compare(0, 6, "GIF87a") == 0 || head.compare(0, 6, "GIF89a") == 0)) {
    w = static_cast<int>(le16(p + 6));
    h = static_cast<int>(le16(p + 8));
    return true;
  }
  if (n >= 26 && head.compare(0, 2, "BM") == 0) {
    // A negative height marks a top-down bitmap; the most negative one has
    // no positive counterpart.
    w = static_cast<int>(le32(p + 18));
    const int hh = static_cast<int>(le32(p + 22));
    if (hh == INT_MIN) return false;
    h = hh < 0 ? -hh : hh;
    return true;
  }
  if (n >= 4 && p[0] == 0xFF && p[1] == 0xD8) {
    // Segments are walked from just after the two start bytes. A length counts itself but not the
    // marker before it, so a segment at 2 with length 16 leads to 2 + 2 + 16 = 20.
    std::size_t i = 2;
    while (i + 9 < n) {
      if (p[i] != 0xFF) return false;
      const unsigned marker = p[i + 1];
      const unsigned len = be16(p + i + 2);
      // C4, C8 and CC lie in the range of the frame headers but are none, so their bytes hold no
      // picture size.
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        // Height comes before width here, unlike in the other formats.
        h = static_cast<int>(be16(p + i + 5));
        w = static_cast<int>(be16(p + i + 7));
        return true;
      }
      i += 2 + len;
    }
  }
  return false;
}

}  // namespace

int Theadlessimagelist::addfromfile(const std::filesystem::path& file, const std::string& key, bool) {
  Entry e;
  e.key = key;
  if (!picturesize(file, e.width, e.height)) return -1;
  e.present = true;
  images.push_back(e);
  return static_cast<int>(images.size()) - 1;
}

int Theadlessimagelist::texturewidthsum(int id) {
  return id >= 0 && id < static_cast<int>(images.size()) ? images[static_cast<std::size_t>(id)].width : 0;
}

int Theadlessimagelist::textureheightsum(int id) {
  return id >= 0 && id < static_cast<int>(images.size()) ? images[static_cast<std::size_t>(id)].height : 0;
}

// The slot stays in the vector, because an image's index is its position: erasing it would shift
// the indexes already handed out.
void Theadlessimagelist::remove(int id) {
  if (id >= 0 && id < static_cast<int>(images.size())) images[static_cast<std::size_t>(id)].present = false;
}

Timagelist& imagelist() { return *currentimages; }
void setimagelist(Timagelist* list) { currentimages = list ? list : &defaultimages; }

}  // namespace vm
