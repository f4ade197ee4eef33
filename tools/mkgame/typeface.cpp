// Glyphs of a TrueType or OpenType typeface, rasterised by FreeType for the
// bytes of the engine's code page, and the game-font cells that hold them.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "core/codepage.h"
#include "mkgame/mkgame_local.h"

namespace vm::mkgame {

namespace {

// A FreeType library with one face at the typeface's size, released on
// every path out.
class Tface {
 public:
  explicit Tface(const Rtypeface& t) {
    if (t.pixelsize < 4 || t.pixelsize > 256) fail("a typeface's pixelsize must be 4..256");
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      fail("FreeType cannot start");
    }
    if (FT_New_Face(library_, t.file.c_str(), 0, &face_) != 0) {
      face_ = nullptr;
      release();
      fail("cannot read the typeface " + t.file.string());
    }
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(t.pixelsize)) != 0) {
      release();
      fail("the typeface " + t.file.string() + " has no size " + std::to_string(t.pixelsize));
    }
  }
  ~Tface() { release(); }
  Tface(const Tface&) = delete;
  Tface& operator=(const Tface&) = delete;
  FT_Face face() const { return face_; }

 private:
  void release() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
    face_ = nullptr;
    library_ = nullptr;
  }
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

int wholepixels(FT_Pos v) { return static_cast<int>((v + 32) >> 6); }

// The glyph of code point u; false when the typeface has none. Light hinting
// keeps the outlines' shapes and puts stems and the baseline on whole rows.
bool loadglyph(FT_Face face, int u, Rglyph& g, const Rtypeface& t) {
  if (FT_Get_Char_Index(face, static_cast<FT_ULong>(u)) == 0) return false;
  if (FT_Load_Char(face, static_cast<FT_ULong>(u), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
    fail("the typeface " + t.file.string() + " cannot draw the character U+" + std::to_string(u));
  }
  const FT_GlyphSlot s = face->glyph;
  const FT_Bitmap& bm = s->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows > 0) {
    fail("the typeface " + t.file.string() + " gives no grey glyphs");
  }
  g.advance = wholepixels(s->advance.x);
  g.left = s->bitmap_left;
  g.top = s->bitmap_top;
  g.width = static_cast<int>(bm.width);
  g.rows = static_cast<int>(bm.rows);
  g.alpha.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.rows));
  for (int r = 0; r < g.rows; ++r) {
    // A negative pitch stores the rows from the bottom up.
    const unsigned char* row = bm.pitch >= 0 ? bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch
                                             : bm.buffer + static_cast<std::ptrdiff_t>(g.rows - 1 - r) * -bm.pitch;
    std::copy_n(row, g.width, g.alpha.begin() + static_cast<std::ptrdiff_t>(r) * g.width);
  }
  return true;
}

}  // namespace

Rtypefaceglyphs rasterise(const Rtypeface& typeface) {
  Tface f(typeface);
  const FT_Face face = f.face();
  Rtypefaceglyphs out;
  // Lines as tall as the typeface says, even where the code page's glyphs
  // reach less far.
  out.ascent = wholepixels(face->size->metrics.ascender);
  out.descent = std::max(wholepixels(-face->size->metrics.descender), 0);
  Rglyph space;
  if (!loadglyph(face, ' ', space, typeface)) space.advance = std::max(typeface.pixelsize / 3, 1);
  const int codepage = enginecodepage();
  for (int b = 32; b <= 255; ++b) {
    Rglyph& g = out.glyphs[static_cast<std::size_t>(b - 32)];
    g.code = codepagechar(codepage, static_cast<unsigned char>(b));
    // A byte the code page leaves undefined, or a character the typeface
    // lacks, keeps an empty cell as wide as a space.
    if (g.code < 0 || !loadglyph(face, g.code, g, typeface)) {
      g.advance = space.advance;
      continue;
    }
    if (g.rows > 0 && g.width > 0) {
      out.ascent = std::max(out.ascent, g.top);
      out.descent = std::max(out.descent, g.rows - g.top);
      out.pad = std::max(out.pad, -g.left);
    }
  }
  return out;
}

int drawnwidth(const Rtypefaceglyphs& t, const Rglyph& glyph) {
  const int ink = glyph.width > 0 ? glyph.left + glyph.width : 0;
  return t.pad + std::max(glyph.advance, ink);
}

Rsystemcells systemcells(const Rtypefaceglyphs& t) {
  // A glyph without ink but with an advance (the space) is a transparent
  // quad as wide as its advance; one spare row and column between cells.
  Rsystemcells c;
  for (const Rglyph& g : t.glyphs) {
    c.width = std::max(c.width, (g.width > 0 && g.rows > 0 ? g.width : g.advance) + 1);
    c.height = std::max(c.height, g.rows + 1);
  }
  return c;
}

Rfontdesc typefacefont(const Rtypeface& typeface) {
  const Rtypefaceglyphs t = rasterise(typeface);
  Rfontdesc f;
  f.typeface = typeface;
  int widest = 1;
  for (std::size_t i = 0; i < t.glyphs.size(); ++i) {
    const Rglyph& g = t.glyphs[i];
    const int drawn = drawnwidth(t, g);
    f.widths[i] = g.advance;
    f.widths2[i] = drawn == g.advance ? -1 : drawn;
    widest = std::max(widest, drawn);
  }
  // The engine cuts a glyph from its cell's second column; one spare column
  // on the right keeps a neighbour's ink out of a filtered edge.
  f.patwidth = widest + 2;
  f.patheight = t.ascent + t.descent;
  return f;
}

}  // namespace vm::mkgame
