// Picture fixtures made at test time: source pictures drawn by code, written
// in each picture format by Magick++ (or, for TGA, by our own writer).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vm {

struct Tpicture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;  // rows from the top
  std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y * width + x)]; }
};

// 64 x 48: four coloured quadrants, a white diagonal, and an alpha ramp
// from 0 to 252 in the bottom eight rows.
Tpicture rgbapicture();
Tpicture opaquepicture();   // the same with alpha 255
Tpicture greypicture();     // grey ramps, opaque
Tpicture monopicture();     // black and white
Tpicture palettepicture();  // opaque, six colours

class TSystemSurface;
// Largest difference of any channel between a decoded surface and the
// picture; -1 when the sizes differ.
int maxdiff(const TSystemSurface& s, const Tpicture& p);

std::uint64_t checksum(const std::uint32_t* argb, std::size_t count);
inline std::uint64_t checksum(const Tpicture& p) { return checksum(p.argb.data(), p.argb.size()); }

// The picture encoded by Magick++'s coder, with "key=value" options
// ("quality", "depth", "type", "cmyk", "interlace" and coder defines such as
// "dds:compression=none").
std::string magickencode(const Tpicture& p, const std::string& coder,
                         const std::map<std::string, std::string>& options = {});
// A PNG built byte by byte (deflate in stored blocks), so that tests can
// write what no encoder would: rows are given packed, without filter bytes;
// chunks (type, data) go between IHDR and IDAT. Truncate or patch the result
// to make damaged files.
std::string pngencode(int width, int height, int depth, int colourtype, const std::vector<std::string>& rows,
                      const std::vector<std::pair<std::string, std::string>>& chunks = {});
// A GIF of one image of 8-bit indices with a 256-colour global palette
// (A8R8G8B8 entries, alpha ignored); each LZW code is 9 bits wide.
std::string gifencode(int width, int height, const std::vector<std::uint8_t>& indices,
                      const std::vector<std::uint32_t>& palette);
// Big-endian numbers, for building headers.
std::string be16(unsigned v);
std::string be32(std::uint32_t v);
std::string le16(unsigned v);

// Uncompressed TGA, 32-bit with alpha or 24-bit; rows bottom-up unless topdown.
std::string tgaencode(const Tpicture& p, bool alpha, bool topdown);
void writebytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace vm
