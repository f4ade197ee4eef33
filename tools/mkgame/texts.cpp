// The text members as a whole: the line writer, the raw line operations and
// omissions of broken-data descriptions, and the names members are built from.
#include <algorithm>

#include "core/base.h"
#include "core/convert.h"
#include "mkgame/mkgame_local.h"

namespace vm::mkgame {

// Callers count on this not returning: applyop, for one, uses its iterator straight after the
// range checks.
void fail(const std::string& message) { raiseerror(Errorkind::data, "mkgame: " + message); }

// Ends each line with CR LF. A break inside the text would become an extra line and shift
// everything after it, so it is refused.
void Ttext::line(std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) {
    fail("a line break inside the line \"" + std::string(text.substr(0, 40)) + "\"");
  }
  text_ += text;
  text_ += "\r\n";
}

void Ttext::line(int value) { line(inttostr(value)); }
void Ttext::flag(bool value) { line(boolstr(value)); }

// The value must start exactly at column skip, so a label of another length is refused rather than
// padded or cut.
void Ttext::fixed(std::string_view label, std::size_t skip, std::string_view value) {
  if (label.size() != skip) {
    fail("the label \"" + std::string(label) + "\" must be " + std::to_string(skip) + " characters long");
  }
  line(std::string(label) + std::string(value));
}

// Swaps byte for byte, so the length stays the same. A 0xAF already in the script can no longer be
// told from a replaced semicolon.
std::string escapesemicolons(std::string_view script) {
  std::string out(script);
  std::replace(out.begin(), out.end(), ';', '\xAF');
  return out;
}

// The extension is the last three characters, or four for a movie whose fourth character from the
// end is no dot: "intro.mpeg" gives "mpeg", "a.avi" gives "avi". A shorter line comes back whole,
// in lower case.
std::string poolextension(std::string_view fileline, bool movie) {
  std::size_t n = 3;
  if (movie && fileline.size() >= 4 && fileline[fileline.size() - 4] != '.') n = 4;
  return lowercase(fileline.size() >= n ? fileline.substr(fileline.size() - n) : fileline);
}

// The two zeros are a fixed prefix, not padding: 12 gives "font.0012". The omission test in
// textmembers relies on this form.
std::string fontarchivename(int n) { return "font.00" + std::to_string(n); }
std::string fontdataname(int n) { return "fontdata.00" + std::to_string(n); }

// Without a given count, enough sheets for 224 glyphs, rounded up: 10 rows of 10 need (224 + 99) /
// 100 = 3. The lower bound of 1 prevents a division by zero.
int fontsheets(const Rfontdesc& font) {
  if (font.bmpcount > 0) return font.bmpcount;
  const int per = std::max(font.rowcount * font.colcount, 1);
  return (224 + per - 1) / per;
}

std::string fontdata(const Rfontdesc& font) {
  Ttext t;
  t.line(fontsheets(font));
  t.line(font.patwidth);
  t.line(font.patheight);
  t.line(font.rowcount);
  t.line(font.colcount);
  for (int i = 0; i < 224; ++i) {
    std::string l = inttostr(font.widths[i]);
    // A negative second width means there is none, and the line then holds one number;
    // typefacefont stores -1 where the drawn width equals the advance.
    if (font.widths2[i] >= 0) l += ";" + inttostr(font.widths2[i]);
    t.line(l);
  }
  return std::move(t.bytes());
}

std::string gamenfo(const Rgamedesc& game) {
  Ttext t;
  t.line(game.title);
  // Height comes before width here, the reverse of most calls in the builder.
  t.line(game.height);
  t.line(game.width);
  return std::move(t.bytes());
}

namespace {

// Accepts LF and CR LF. Empty lines inside the text are kept, but a final break adds none:
// "a\r\nb\r\n" gives two lines.
std::vector<std::string> splitlines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t p = 0;
  while (p < text.size()) {
    auto e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    std::size_t stop = e;
    if (stop > p && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text, p, stop - p);
    p = e + 1;
  }
  return lines;
}

std::string joinlines(const std::vector<std::string>& lines) {
  Ttext t;
  for (const auto& l : lines) t.line(l);
  return std::move(t.bytes());
}

void applyop(const Rlineop& op, std::string& text) {
  auto lines = splitlines(text);
  const int count = static_cast<int>(lines.size());
  const auto at = [&] { return lines.begin() + (op.line - 1); };
  const std::string where = op.member + " line " + std::to_string(op.line);
  switch (op.kind) {
    case Rlineop::replace:
      if (op.line < 1 || op.line > count) fail("no " + where + " to replace");
      if (op.texts.size() != 1) fail("a replacement of " + where + " needs one text");
      *at() = op.texts.front();
      break;
    case Rlineop::insert:
      // One past the last line is allowed and appends.
      if (op.line < 1 || op.line > count + 1) fail("no " + where + " to insert before");
      lines.insert(at(), op.texts.begin(), op.texts.end());
      break;
    case Rlineop::remove:
      if (op.line < 1 || op.count < 0 || op.line - 1 + op.count > count) fail("no " + where + " to delete");
      lines.erase(at(), at() + op.count);
      break;
  }
  text = joinlines(lines);
}

}  // namespace

std::map<std::string, std::string> textmembers(const Rgamedesc& game) {
  std::map<std::string, std::string> m;
  m["game.001"] = game001(game);
  m["game.002"] = game002(game);
  m["game.003"] = game003(game);
  if (game.languages) m["game.004"] = game004(game);
  if (game.password) m["game.005"] = game005(game);
  m["game.006"] = game006(game);
  m["game.nfo"] = gamenfo(game);
  m["font.xml"] = systemfontxml(game);
  for (std::size_t n = 1; n <= game.fonts.size(); ++n) {
    m[fontdataname(static_cast<int>(n))] = fontdata(game.fonts[n - 1]);
  }
  // Operations run in the order given, so a later one counts lines as the earlier ones left them.
  for (const auto& op : game.raw.lines) {
    const auto it = m.find(op.member);
    if (it == m.end()) fail("no text member " + op.member + " for a line operation");
    applyop(op, it->second);
  }
  // Omission comes last, so a member that is to be dropped can still be the target of a line
  // operation. Erasing returns the next iterator, which keeps the loop valid.
  for (auto it = m.begin(); it != m.end();) {
    const std::string& name = it->first;
    // A member can be named alone or with its archive. The prefix "fontdata.00" has 11 characters,
    // so the rest is the font number: "font.001/fontdata.001" drops fontdata.001.
    const bool gone =
        game.raw.omit.count(name) || game.raw.omit.count("game.dat/" + name) ||
        (name.rfind("fontdata.00", 0) == 0 && game.raw.omit.count("font.00" + name.substr(11) + "/" + name));
    it = gone ? m.erase(it) : std::next(it);
  }
  return m;
}

int systemglyphwidth(int code) { return code == 'i' || code == 'l' || code == '.' || code == '!' ? 3 : 6; }

namespace {

// The code argument is a whole attribute, such as ascii="65", so one function writes both ascii
// and ucode items.
std::string xmlitem(const std::string& code, int top, int x, int y, int width, int height, int leading, int trailing) {
  return "  <item " + code + " top=\"" + std::to_string(top) + "\" x=\"" + std::to_string(x) + "\" y=\"" +
         std::to_string(y) + "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
         "\" leading=\"" + std::to_string(leading) + "\" trailing=\"" + std::to_string(trailing) + "\"/>\r\n";
}

// Leaves the font element open; the callers append the closing tag.
std::string xmlhead(int width, int height) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<font width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\">\r\n";
}

// The typeface's glyphs keyed by the UTF-16 code unit the engine hands the
// font for each byte. The font adds its kerning of -1 after every glyph, so
// the trailing space carries one pixel more than the typeface's.
std::string typefacexml(const Rtypeface& typeface) {
  const Rtypefaceglyphs t = rasterise(typeface);
  const Rsystemcells cells = systemcells(t);
  int widest = 1;
  for (const Rglyph& g : t.glyphs) widest = std::max(widest, g.advance);
  std::string xml = xmlhead(widest, t.ascent + t.descent);
  for (int b = 32; b <= 255; ++b) {
    const Rglyph& g = t.glyphs[static_cast<std::size_t>(b - 32)];
    // Only bytes undefined in the code page are skipped. A character the typeface lacks keeps its
    // code and a space's advance, so it gets the blank item below.
    if (g.code < 0) continue;
    const std::string code =
        g.code <= 255 ? "ascii=\"" + std::to_string(g.code) + "\"" : "ucode=\"" + std::to_string(g.code) + "\"";
    // Sixteen cells per row, counted from byte 32: byte 65 is cell 33, in column 1 of row 2.
    const int x = (b - 32) % 16 * cells.width, y = (b - 32) / 16 * cells.height;
    if (g.width > 0 && g.rows > 0) {
      // With advance 8, left 1 and width 6 the trailing space is 2; the sum of 9 less the kerning
      // gives 8 again.
      xml += xmlitem(code, t.ascent - g.top, x, y, g.width, g.rows, g.left, g.advance - g.left - g.width + 1);
    } else if (g.advance > 0) {
      xml += xmlitem(code, 0, x, y, g.advance, 1, 0, 1);
    }
  }
  return xml + "</font>\r\n";
}

}  // namespace

std::string systemfontxml(const Rgamedesc& game) {
  if (game.systemfont) return typefacexml(*game.systemfont);
  std::string xml = xmlhead(sysw, sysh);
  // Codes 127 to 160 get no item, yet cells are still counted from 32, so the later glyphs keep
  // their places in the grid.
  for (int code = 33; code <= 255; ++code) {
    if (code > 126 && code < 161) continue;
    const int cell = code - 32;
    xml += xmlitem("ascii=\"" + std::to_string(code) + "\"", 0, (cell % 16) * sysw, (cell / 16) * sysh,
                   systemglyphwidth(code), sysh, 0, 1);
  }
  return xml + "</font>\r\n";
}

}  // namespace vm::mkgame
