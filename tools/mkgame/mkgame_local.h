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
// The system font without a typeface: cells of sysw x sysh pixels, 16 to a
// row from code 32, one bar each.
constexpr int sysw = 8, sysh = 12;
int systemglyphwidth(int code);
std::string systemfontxml(const Rgamedesc& game);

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

// ---- typefaces ----------------------------------------------------------------------
// One glyph: its ink (alpha, width x rows) placed from the pen on the
// baseline, and the pen's advance, in whole pixels.
struct Rglyph {
  int left = 0, top = 0;  // columns right of the pen, rows above the baseline
  int width = 0, rows = 0;
  int advance = 0;
  std::vector<std::uint8_t> alpha;
  int code = -1;  // the UTF-16 code unit the byte stands for; -1 = none
};
// The glyphs of the bytes 32..255 of the engine's code page. Every glyph's
// ink fits `ascent` rows above the baseline and `descent` below it, and
// starts at most `pad` columns left of its pen.
struct Rtypefaceglyphs {
  int ascent = 0, descent = 0, pad = 0;
  std::array<Rglyph, 224> glyphs;
};
Rtypefaceglyphs rasterise(const Rtypeface& typeface);
// The width the engine cuts from a game font's cell for a glyph: from the
// cell's second column to the end of its ink or its advance.
int drawnwidth(const Rtypefaceglyphs& t, const Rglyph& glyph);
// The system font's picture from a typeface: the glyph of byte b in cell
// b - 32, 16 cells to a row, its ink at the cell's top-left corner.
struct Rsystemcells {
  int width = 1, height = 1;
};
Rsystemcells systemcells(const Rtypefaceglyphs& t);

// ---- pictures -----------------------------------------------------------------------
// An RGBA picture (pixels 0xRRGGBBAA), transparent at first.
class Tcanvas {
 public:
  Tcanvas(int width, int height);
  void fill(int x, int y, int w, int h, std::uint32_t rgba);
  void disk(std::uint32_t rgba);  // the largest centred disk
  // A white glyph with its alpha, its ink's top-left at (x, y), cut to the
  // rectangle clipx, clipy, clipw, cliph.
  void glyph(const Rglyph& g, int x, int y, int clipx, int clipy, int clipw, int cliph);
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
std::string systemfontpng(const Rgamedesc& game);
std::string holepng();

// An SVG document rendered into a width x height RGBA picture (its own size
// when width or height is 0), its alpha kept; `what` names it in errors.
std::string svgpng(const std::string& svg, int width, int height, const std::string& what);

}  // namespace vm::mkgame
