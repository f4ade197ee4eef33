// Reading a game folder the builder wrote from outside: archive members
// through unzip, and the builder's PNGs decoded to their pixels.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vm::mkgame::probe {

namespace fs = std::filesystem;

// Turns built archives into strings and pixels that a test can compare. Listings and members come
// from unzip commands sent through run, and decodepng then parses bytes obtained that way or read
// from a plain file. A failed unzip is recorded as a test failure but does not stop the caller,
// which goes on with whatever output arrived.
inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs a shell command with no terminal input (unzip would ask for a
// password); returns its exit status and, when asked, its output.
inline int run(const std::string& command, std::string* output = nullptr) {
  FILE* f = popen((command + " </dev/null 2>/dev/null").c_str(), "r");
  if (!f) return -1;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const int status = pclose(f);
  if (output) *output = out;
  // A command ended by a signal gives -1, the same as one that could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::vector<std::string> listing(const fs::path& archive) {
  std::string out;
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function returning
  // void.
  EXPECT_EQ(run("unzip -Z1 " + quoted(archive), &out), 0) << archive;
  std::vector<std::string> names;
  std::size_t p = 0;
  while (p < out.size()) {
    const auto e = out.find('\n', p);
    // For a last line without a newline e is npos, and substr clips the huge length to the rest of
    // the text.
    names.push_back(out.substr(p, e - p));
    p = e == std::string::npos ? out.size() : e + 1;
  }
  return names;
}

inline std::string member(const fs::path& archive, const std::string& name, const std::string& password = {}) {
  std::string out;
  const std::string pw = password.empty() ? "" : " -P '" + password + "'";
  // The single quotes keep the shell away from the name, but unzip still reads it as a pattern, so
  // a backslash in a member name must be doubled by the caller.
  EXPECT_EQ(run("unzip -p" + pw + " " + quoted(archive) + " '" + name + "'", &out), 0) << name;
  return out;
}

// Going through unsigned char keeps bytes from 0x80 up from being sign-extended into the higher
// bits. Four bytes must exist from at onwards.
inline std::uint32_t be32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}
inline std::uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Decodes the PNGs the builder writes (8-bit RGBA, filter 0, one IDAT):
// width, height and the pixels as 0xRRGGBBAA.
struct Rdecoded {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
inline Rdecoded decodepng(const std::string& png) {
  Rdecoded d;
  // 33 bytes are the 8-byte signature, the IHDR length and type (8), its data (13) and its
  // checksum (4).
  if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) {
    ADD_FAILURE() << "not a PNG";
    return d;
  }
  d.width = be32(png, 16);
  d.height = be32(png, 20);
  EXPECT_EQ(png.substr(24, 5), std::string({8, 6, 0, 0, 0}));
  const std::size_t idat = 33;
  EXPECT_EQ(png.compare(idat + 4, 4, "IDAT"), 0);
  const std::string packed = png.substr(idat + 8, be32(png, idat));
  // A row is one filter byte and four bytes a pixel, so a 2 x 2 picture unpacks to 18 bytes.
  std::string raw(d.height * (1 + 4 * d.width), '\0');
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                       packed.size()),
            Z_OK);
  // uncompress replaces size with the count it really wrote, so this catches a picture with too
  // few rows.
  EXPECT_EQ(size, raw.size());
  for (std::uint32_t y = 0; y < d.height; ++y) {
    // The extra 1 steps over the row's filter byte: at width 2, row 1 starts at byte 9 and its
    // first pixel at 10.
    for (std::uint32_t x = 0; x < d.width; ++x) d.pixels.push_back(be32(raw, y * (1 + 4 * d.width) + 1 + 4 * x));
  }
  return d;
}

}  // namespace vm::mkgame::probe
