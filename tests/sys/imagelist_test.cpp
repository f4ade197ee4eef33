// The headless image list: picture sizes read from file headers, and the
// headers whose sizes no picture can have.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/tempdir.h"
#include "sys/imagelist.h"

namespace vm {
namespace {

// Builds the smallest headers that carry a picture size, writes each to a file and checks the id
// and size the image list reports. The byte-order helpers feed the format builders, and one table
// drives the whole test.
std::string be32(unsigned v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string le32(unsigned v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// The length 13 covers the two 4-byte sizes and the five zero bytes; no checksum follows.
std::string png(unsigned w, unsigned h) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) + std::string(5, '\0');
}
// Two letters and 16 zero bytes put the width at offset 18 and the height at 22.
std::string bmp(unsigned w, unsigned h) {
  return "BM" + std::string(16, '\0') + le32(w) + le32(h) + std::string(4, '\0');
}
std::string gif(int w, int h) {
  return std::string("GIF89a") + static_cast<char>(w & 0xFF) + static_cast<char>(w >> 8) + static_cast<char>(h & 0xFF) +
         static_cast<char>(h >> 8);
}
// SOI, an APP0 segment to skip, then a baseline frame header.
std::string jpeg(int w, int h) {
  std::string s = "\xFF\xD8\xFF\xE0";
  // The segment length 4 counts its own two bytes, so two more follow.
  s += std::string("\x00\x04\x00\x00", 4);
  s += std::string("\xFF\xC0\x00\x11\x08", 5);
  // A frame header gives the height before the width.
  s += static_cast<char>(h >> 8);
  s += static_cast<char>(h & 0xFF);
  s += static_cast<char>(w >> 8);
  s += static_cast<char>(w & 0xFF);
  return s + std::string(8, '\0');
}

TEST(Headlessimagelist, ReadsSizesFromHeadersAndRefusesImpossibleOnes) {
  struct Rcase {
    const char* name;
    std::string bytes;
    int id, width, height;
  };
  // Ids count up over accepted pictures. A stored height of -50 reads as 50, but 0x80000000 has no
  // positive int counterpart.
  const Rcase cases[] = {
      {"png", png(640, 480), 0, 640, 480},
      {"gif", gif(320, 200), 1, 320, 200},
      {"bmp bottom-up", bmp(100, 50), 2, 100, 50},
      {"bmp top-down", bmp(100, static_cast<unsigned>(-50)), 3, 100, 50},
      {"jpeg", jpeg(800, 600), 4, 800, 600},
      {"png width past int", png(0x80000000u, 1), -1, 0, 0},
      {"bmp most negative height", bmp(1, 0x80000000u), -1, 0, 0},
      {"not a picture", "hello", -1, 0, 0},
  };
  Ttempdir dir;
  Theadlessimagelist list;
  for (const Rcase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.path() / "picture";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read.
    std::ofstream(file, std::ios::binary) << c.bytes;
    const int id = list.addfromfile(file, c.name, true);
    EXPECT_EQ(id, c.id);
    // Refused files pass -1 on to here, which must give 0.
    EXPECT_EQ(list.texturewidthsum(id), c.width);
    EXPECT_EQ(list.textureheightsum(id), c.height);
  }
}

}  // namespace
}  // namespace vm
