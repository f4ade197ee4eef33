// Lines of text in the game's bitmap fonts or the system font, and speech
// blocks wrapped at a third of the game width.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/convert.h"
#include "core/utf8conversion.h"
#include "render/render_local.h"
#include "state/globals.h"
#include "state/lookups.h"

namespace vm {

namespace {

// A number outside 1..100 becomes 1, so 0 and 101 both give font 1 and the result can index the
// font list directly.
int fontnumber(int font) { return font < 1 || font > 100 ? 1 : font; }

TGfxFont* systemfont() { return g.fontobjects == nullptr ? nullptr : g.fontobjects->Items(g.systemfontindex); }

// The glyph byte of a text byte in a bitmap font.
int glyphbyte(const Rfont& f, char ch, int codepage) {
  const auto byte = static_cast<unsigned char>(ch);
  // A negative result means the codepage has no character for the byte; the byte's own value is
  // then looked up in the font's charset.
  const int unit = codepagechar(codepage, byte);
  return charsetbyte(f.charsetname, static_cast<char16_t>(unit < 0 ? byte : unit));
}

}  // namespace

int textwidth(std::string_view text, int font) {
  font = fontnumber(font);
  if (font == 100) {
    TGfxFont* system = systemfont();
    return system != nullptr ? roundint(system->TextWidth(text)) : gettextwidth(text, 100);
  }
  const Rfont& f = std::as_const(g.fontlist)[font];
  const int codepage = enginecodepage();
  int width = 0;
  // Spacing is added after the last character too: three glyphs of 10 with spacing 1 measure 33. A
  // glyph byte below 32 takes the advance of entry 32.
  for (const char ch : text) width += f.charwidths[std::max(glyphbyte(f, ch, codepage), 32)] + f.spacing;
  return width;
}

void printtext(std::string_view text, Cardinal colour, int font, int x, int y, int alpha, int align) {
  TGfxCanvas* canvas = g.rendercanvas;
  if (canvas == nullptr) return;
  font = fontnumber(font);
  // The alpha is added, not or-ed in, so it arrives unchanged only while the top byte of the
  // swapped colour is zero.
  const Cardinal c = swaprb(colour) + alphabits(alpha);
  if (font == 100) {
    if (TGfxFont* system = systemfont())
      system->TextOut(TPoint2{static_cast<Single>(x), static_cast<Single>(y)}, text, MakeColor2(c), 1.0f);
    return;
  }
  const Rfont& f = std::as_const(g.fontlist)[font];
  if (align == 2) x -= textwidth(text, font);
  if (align == 1) x -= textwidth(text, font) / 2;
  const int per = f.rowcount * f.colcount;
  // A font whose sheets hold no cells draws nothing.
  if (per <= 0 || f.rowcount <= 0) return;
  const int codepage = enginecodepage();
  for (const char ch : text) {
    const int b = glyphbyte(f, ch, codepage);
    // A glyph byte outside the sheets' range has no cell: neither drawn nor advanced.
    if (b < 32 || b > 255) continue;
    // Glyphs count from 32 and sheets from 1. With 8 cells across and 4 down, per is 32, so byte
    // 65 lies on sheet 2 in cell 1.
    const int sheet = (b - 32) / per + 1;
    if (sheet > 30) continue;
    const int q = (b - 32) % per;
    const int width = f.charwidths2[b];
    const TGfxImage* image =
        g.imagelist != nullptr && f.images[sheet] >= 0 ? g.imagelist->Items(f.images[sheet]) : nullptr;
    if (image != nullptr && image->Texture(0) != nullptr && width > 0) {
      canvas->UseImagePx(
          image, quadfrombounds((q % f.rowcount) * f.patwidth + 1, (q / f.rowcount) * f.patheight, width, f.patheight),
          0);
      canvas->TexMap(quadfrombounds(x, y, width, f.patheight), MakeColor4(c), beNormal);
    }
    // The advance comes from charwidths, the drawn width from charwidths2. A glyph with no picture
    // or no drawn width still moves x.
    x += f.charwidths[b] + f.spacing;
  }
}

void drawspeech(std::string_view text, int x, int y, Cardinal colour, int font, int step, std::string_view align) {
  if (align != "center" && align != "left" && align != "right") return;
  if (g.effects.flip) y = g.gameheight - y;
  if (g.effects.mirror) x = g.gamewidth - x;
  const Rfont& f = std::as_const(g.fontlist)[fontnumber(font)];
  // With fading 5, step 2 gives alpha 102 and step 5 or more gives 255; a font with fading 0 is
  // opaque at once.
  const int alpha = f.fading > 0 ? std::clamp(roundint(255.0 / f.fading * step), 0, 255) : 255;

  // The lines, as many as the text needs; the list is kept between calls.
  static std::vector<std::string_view> lines;
  // The views point into the text of the call that made them, so old ones must go before anything
  // reads the list.
  lines.clear();
  const int limit = g.gamewidth / 3;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ') continue;
    const std::string_view line = text.substr(start, i + 1 - start);
    // A line is cut after the word that takes it past the limit, so it may be wider than a third.
    // With limit 320, a line of 300 goes on, and one of 350 ends at that space.
    if (textwidth(line, font) > limit) {
      lines.push_back(line);
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  const int count = static_cast<int>(lines.size());

  const int lh = roundint(f.patheight * 0.8);
  // The top edge is corrected first and the bottom last, so a block taller than the game keeps its
  // last line in view.
  if (y - count * lh < 0) y = count * lh;
  if (y > g.gameheight) y = g.gameheight;
  for (int i = 1; i <= count; ++i) {
    const std::string_view line = lines[static_cast<std::size_t>(i - 1)];
    const int width = textwidth(line, font);
    int lx = x;
    if (align == "center") {
      int c = x;
      if (c - width / 2 < 0) c = width / 2;
      if (c + width / 2 > g.gamewidth) c = g.gamewidth - width / 2;
      lx = c - width / 2;
    } else if (align == "left") {
      if (x + width > g.gamewidth) lx = g.gamewidth - width;
    } else {
      int r = x;
      if (r - width < 0) r = width;
      lx = r - width;
    }
    // lx is already the left edge, hence align 0. With three lines, lh 16 and y 100, the tops are
    // 52, 68 and 84.
    printtext(line, colour, font, lx, y - lh * (count - i + 1), alpha, 0);
  }
}

}  // namespace vm
