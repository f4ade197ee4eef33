// Insides of the game builder shared by its files: the text-member writer,
// the picture canvas, and the names the members and archives are built from.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mkgame/mkgame.h"

namespace vm::mkgame {

// ---- text members ---------------------------------------------------------------
// Lines of an engine text file, CR LF after each. A line holding a line
// break would shift every later line, so it is refused.
class Ttext {
 public:
  void line(std::string_view text);
  void line(const char* text) { line(std::string_view(text)); }
  void line(const std::string& text) { line(std::string_view(text)); }
  void line(int value);
  void line(bool) = delete;  // a truth value is written by flag()
  void flag(bool value);     // "-1" / "0"
  // label + value where the reader skips exactly `skip` characters: the
  // label must be exactly that long.
  void fixed(std::string_view label, std::size_t skip, std::string_view value);
  void reserve(std::size_t bytes) { text_.reserve(bytes); }
  std::string& bytes() { return text_; }

 private:
  std::string text_;
};

[[noreturn]] void fail(const std::string& message);

// ";" inside a frame script is stored as byte 175, which the reader turns back.
std::string escapesemicolons(std::string_view script);

// The extension the loader derives from a pool's file line: the last three
// characters lower-cased (movies: four when the fourth from the end is no ".").
std::string poolextension(std::string_view fileline, bool movie);

// The members' texts before the raw line operations.
std::string game001(const Rgamedesc& game);
std::string game002(const Rgamedesc& game);
std::string game003(const Rgamedesc& game);
std::string game004(const Rgamedesc& game);
std::string game005(const Rgamedesc& game);
std::string game006(const Rgamedesc& game);
std::string gamenfo(const Rgamedesc& game);
std::string fontdata(const Rfontdesc& font);
// The system font: cells of sysw x sysh pixels, 16 to a row from code 32.
constexpr int sysw = 8, sysh = 12;
int systemglyphwidth(int code);
std::string systemfontxml();

// "font.00" + N, the nested archive of font N; "fontdata.00" + N its data file.
std::string fontarchivename(int n);
std::string fontdataname(int n);
int fontsheets(const Rfontdesc& font);

// The walk-map line of a room as written.
std::string roomwalkmap(const Rroomdesc& room);
int walkwidth(bool fine);
int walkheight(bool fine);

// Pictures named by the game data with the size of the first thing naming
// them, in order of first mention; names lower-cased as the loader looks
// them up.
struct Rpictureref {
  std::string name;
  int width = 16, height = 16;
};
std::vector<Rpictureref> picturerefs(const Rgamedesc& game);

// ---- pictures -----------------------------------------------------------------------
// An RGBA picture (pixels 0xRRGGBBAA), transparent at first.
class Tcanvas {
 public:
  Tcanvas(int width, int height);
  void fill(int x, int y, int w, int h, std::uint32_t rgba);
  void disk(std::uint32_t rgba);  // the largest centred disk
  std::string png() const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  std::vector<std::uint32_t> pixels_;
};

// The colour the builder gives a picture it is not told the colour of.
std::uint32_t namecolour(std::string_view name);
std::string picturepng(const Rpicturedesc& picture, int width, int height, std::string_view name);
std::string glyphsheet(const Rfontdesc& font, int sheet);
std::string systemfontpng();
std::string holepng();

}  // namespace vm::mkgame
