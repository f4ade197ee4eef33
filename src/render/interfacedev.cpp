// The developer overlays of the interface layer: the debug line, the
// game-info pages, the console and the frame-time graph. Their texts are
// laid out first and drawn after, in the system font.
#include <algorithm>
#include <string>

#include "core/convert.h"
#include "render/render_local.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "sys/host.h"

namespace vm {

namespace {

constexpr Cardinal devwhite = 0xFFFFFFFFu;
constexpr char noticemark = '\xA6';  // "¦" before the engine's own notices

// Null while no font list exists; drawline then skips the text, so callers need no check of their
// own.
TGfxFont* overlayfont() { return g.fontobjects == nullptr ? nullptr : g.fontobjects->Items(g.systemfontindex); }

void drawline(const Roverlayline& l) {
  if (TGfxFont* font = overlayfont())
    font->TextOut(TPoint2{static_cast<Single>(l.x), static_cast<Single>(l.y)}, l.text, MakeColor2(l.colour), 1.0f);
}

// The object instance n of a room, empty when there is none.
std::string objectname(int room, int n) {
  // Room 0 is refused as well as numbers outside the table, so a room number that is not set gives
  // an empty name.
  if (room < 1 || !decltype(g.rooms)::inrange(room) || !Rroomobjects::inrange(n)) return {};
  return std::as_const(g.rooms)[room].objekt[n].instance;
}

// The name of what the hover target names.
std::string hovername() {
  const std::string& t = g.hovertarget;
  if (t == "walk") return "walkmap";
  // A target is a three-letter kind followed by a number, so anything under four characters has no
  // number to read. "obj12" splits into the kind "obj" and n = 12, which is looked up in the
  // active room.
  if (t.size() < 4) return {};
  int n = 0;
  if (!tryint(std::string_view(t).substr(3), n)) return {};
  const std::string_view kind = std::string_view(t).substr(0, 3);
  if (kind == "obj") return objectname(g.activeroom, n);
  if (kind == "sub") return objectname(g.subroomindex, n);
  if (kind == "bed") return objectname(g.taskbarroom, n);
  if (kind == "ite") return n >= 1 && n <= 1000 ? std::as_const(g.items)[n].name : std::string();
  if (kind == "chr") return decltype(g.roomchars)::inrange(n) ? std::as_const(g.roomchars)[n].instance : std::string();
  return {};
}

void fillarea(Cardinal colour) { g.rendercanvas->FillRect(0, 0, g.gamewidth, g.gameheight, colour, beNormal); }

void frame(int x1, int y1, int x2, int y2, Cardinal top, Cardinal bottom) {
  g.rendercanvas->FrameRect(TRect{x1, y1, x2, y2}, MakeColor4Corners(top, top, bottom, bottom), beNormal);
}

}  // namespace

Roverlayline developerline() {
  std::string text = hovername();
  // Only the first three characters of the speed text are kept, so further decimals are cut off,
  // not rounded.
  if (g.gamespeed > 1.0) text += " >> " + realform(g.gamespeed).substr(0, 3) + "X";
  if (g.devpause) text += " [PAUSE]";
  text += " " + inttostr(host().framerate());
  return {text, 1, 1, devwhite};
}

// Rows start at y = 60 and are 15 pixels apart. A height of 600 gives 535 / 15 = 35 rows, the last
// at y = 570. Very small heights would give a negative count, hence the lower bound of 0.
int gameinfopagesize() { return std::max(0, (g.gameheight - 65) / 15); }

std::vector<Roverlayline> gameinfolines() {
  const int kind = g.gameinfokind;
  const char* shown = kind == 1 ? "Showing Numbers Page " : kind == 2 ? "Showing Bools Page " : kind == 3 ? "Showing Strings Page " : "";
  std::vector<Roverlayline> lines{{"Gameinfo : 1=Nums, 2=Bools, 3=Strings, N=NextPage", 1, 25, devwhite},
                                  {shown + inttostr(g.gameinfopage), 1, 40, devwhite}};
  const int per = gameinfopagesize();
  // Pages count from 1, and a page number below that skips nothing. With 35 rows a page, page 3
  // skips the first 70 entries.
  const long skip = static_cast<long>(std::max(g.gameinfopage - 1, 0)) * per;
  long seen = 0;
  int j = 0;
  const auto entry = [&](std::string text) {
    // The count goes up before either test decides, so skipped entries are counted too. Once j
    // reaches the page size, further entries are dropped.
    if (seen++ < skip || j >= per) return;
    lines.push_back({std::move(text), 20, 60 + 15 * j, devwhite});
    ++j;
  };
  if (kind == 1 || kind == 3) {
    for (const Rgameint& v : std::as_const(g.gameints)) {
      // Numbers and strings share this one table, and isstring tells them apart. Unnamed slots are
      // passed over before entry is called, so they use up no row of a page.
      if (v.name.empty() || v.isstring != (kind == 3)) continue;
      entry(v.name + " = " + (kind == 3 ? v.text : inttostr(v.wert)));
    }
  } else if (kind == 2) {
    for (const RGamebool& b : std::as_const(g.gamebools)) {
      if (!b.name.empty()) entry(b.name + " = " + (b.checked ? "true" : "false"));
    }
  }
  // Set when the page is filled to its last row. The test of per keeps it false for a page size of
  // 0, where j == per would hold with nothing listed.
  g.gameinfomore = per > 0 && j == per;
  return lines;
}

std::vector<Roverlayline> consolelines() {
  const int third = g.gameheight / 3;
  const std::string banner = "Vellumark Gameengine Version 3.0 RC1 (" + g.devicetech + ")";
  std::vector<Roverlayline> lines{{banner, g.gamewidth - (textwidth(banner, 100) + 5), third - 19, 0x88006478u}};
  const TStringList& log = g.console.liste;
  const int n = log.Count(), s = g.console.scrollpos;
  // A scroll position outside the log shows only the lines that exist.
  for (int l = std::max(s + 1, 1); l <= std::min(n, s + 15); ++l) {
    // l counts back from the end of the log, so l = 1 reads its last entry and a larger scroll
    // position reaches earlier ones.
    const std::string& text = log[n - l];
    // The scroll position cancels out: the first line shown, l = s + 1, lies at third - 41
    // whatever s is, and each earlier entry lies 14 pixels higher.
    const int y = third + 14 * s - 14 * l - 27;
    if (!text.empty() && text[0] == noticemark) {
      lines.push_back({text.substr(1), 4, y, 0xFFBBCCDDu});
    } else {
      lines.push_back({text, 4, y, 0xFFAAEEFFu});
    }
  }
  lines.push_back({g.console.zeile, 4, third - 21, 0xFFAAEEFFu});
  return lines;
}

void drawdeveloperoverlays() {
  // The order is the stacking order: the game-info fill covers the debug line, and the console is
  // painted over both.
  if (g.developermode) drawline(developerline());
  if (g.showgameinfo) {
    fillarea(0x88888888u);
    for (const Roverlayline& l : gameinfolines()) drawline(l);
  }
  if (g.console.active) {
    const int gw = g.gamewidth, third = g.gameheight / 3;
    g.rendercanvas->FillRect(0, 0, gw, third, 0xAA006478u, beNormal);
    frame(0, 0, gw, third, 0xFF004456u, 0xFF000000u);
    frame(1, 1, gw - 1, third - 1, 0xAA000817u, 0xFF000000u);
    frame(2, third - 24, gw - 2, third, 0xAA000817u, 0xFF000000u);
    for (const Roverlayline& l : consolelines()) drawline(l);
    if (g.stepcounter >= 26) {
      // The input line starts at x = 4, so its width plus 6 puts the cursor two pixels behind the
      // text.
      const int x = textwidth(g.console.zeile, 100) + 6;
      frame(x, third - 9, x + 10, third - 7, 0xFF7799AAu, 0xFFAAEEFFu);
    }
  }
  if (g.showfpsgraph) {
    // The graph's table holds one value per column up to its size; wider
    // games show the columns it holds.
    const int last = std::min(g.gamewidth, static_cast<int>(decltype(g.fpsvalues)::high));
    for (int x = 1; x <= last; ++x) {
      // The column at fpsindex gets its own colour, which marks the current position in the table.
      const Cardinal colour = x == g.fpsindex ? 0xAAFF5555u : 0xAAFFFFFFu;
      // Bars grow upward from the bottom edge, two pixels for each unit: a value of 16 gives a bar
      // 32 pixels high.
      g.rendercanvas->Line(static_cast<float>(x), static_cast<float>(g.gameheight), static_cast<float>(x),
                           static_cast<float>(g.gameheight - 2 * std::as_const(g.fpsvalues)[x]), colour);
    }
  }
}

}  // namespace vm
