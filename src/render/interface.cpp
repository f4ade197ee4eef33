// The interface layer of a frame: the dialogue rows, the interface rooms
// (subroom, taskbar, always-present room, coin interface), the text lines,
// the text entry, the action line, speech, the hover info text, the built-in
// menu, the cursor with a held item, and the developer overlays last.
//
// Sections: shapes - text scene - interface rooms - texts - built-in menu -
// cursor - renderinterface
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "core/convert.h"
#include "render/render.h"
#include "render/render_local.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "sys/host.h"
#include "world/world.h"

namespace vm {

namespace {

// ---- shapes -----------------------------------------------------------------------
// Colours of the game are added as 32-bit values (an alpha base and a
// colour), wrapping as the values do.
Cardinal addcolours(Cardinal a, Cardinal b) { return a + b; }

// The drawing helpers use g.rendercanvas without a test: renderinterface returns before it calls a
// drawing step when the canvas is null. A new caller has to keep to that.
void fillrect(int x, int y, int w, int h, Cardinal colour, TBlendingEffect effect = beNormal) {
  g.rendercanvas->FillRect(x, y, w, h, colour, effect);
}

// TRect takes edges, not a size, so x 10 with w 20 gives a right edge of 30.
void framerect(int x, int y, int w, int h, Cardinal colour) {
  g.rendercanvas->FrameRect(TRect{x, y, x + w, y + h}, MakeColor4(colour), beNormal);
}

void lineat(int x1, int y1, int x2, int y2, Cardinal colour) {
  g.rendercanvas->Line(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                       static_cast<float>(y2), colour);
}

// A picture of the image table stretched over a rectangle.
void stretch(int slot, int x, int y, int w, int h, Cardinal colour) {
  const TGfxImage* image = slotimage(slot);
  // Some callers pass a slot of -1 straight from itemframe. The null test therefore has to come
  // before the image table is indexed with the slot.
  if (image == nullptr) return;
  const Rimg& img = std::as_const(g.imagetable)[slot];
  imagequad(image, quadfrombounds(x, y, w, h), img.width, img.height, colour, beNormal);
}

// A picture of the image table at its own size.
void pictureat(int slot, int x, int y, Cardinal colour) {
  // The size is read from the table here, ahead of the null test in stretch, so slots below 1 must
  // be turned away first.
  if (slot < 1) return;
  const Rimg& img = std::as_const(g.imagetable)[slot];
  stretch(slot, x, y, img.width, img.height, colour);
}

// Guards each use of a room number as an index into g.rooms in the drawing steps below; numbers
// below 1 stand for no room.
bool uiroom(int room) { return room >= 1 && decltype(g.rooms)::inrange(room); }

// Both flags are needed: in a cutscene without g.cutscenehides the taskbar and the always-present
// room stay on screen.
bool hidingcutscene() { return g.cutmode.incutscene && g.cutscenehides; }

// The current picture of an item (picture 1 of its state's frame); -1 when
// it has none.
int itemframe(int item) {
  if (item < 1 || item > 1000) return -1;
  const RItem& it = std::as_const(g.items)[item];
  if (it.zustand < 1 || it.zustand > 10) return -1;
  const int frame = it.ani_pos[it.zustand];
  if (frame < 1 || frame > 25) return -1;
  // Each state owns a block of 50 entries, two for each of its 25 frames, and picture 1 is the odd
  // one. State 3 with frame 4 reads entry 2 * 50 + 8 - 1 = 107.
  return findimage("ite", it.frame[(it.zustand - 1) * 50 + 2 * frame - 1], false);
}

// ---- text scene -------------------------------------------------------------------
std::string choicetext(int i) {
  const std::string& c = std::as_const(g.textchoices)[i];
  // The first character of a choice is a prefix that is not shown. An entry of that character
  // alone gives an empty text but still takes up a row, since the row loops test the whole entry.
  return c.size() > 1 ? c.substr(1) : std::string();
}

// Holding the count to 0..9 keeps a negative or oversized value from driving the row loops, the
// mouse-over test and the height of the block.
int rowcount() { return std::clamp(g.textmode.rowcount, 0, 9); }

// Stacks the choices upwards from the bottom edge, last choice first, and closes the gap of an
// empty one. With bottom 480, line height 20 and choice 2 of 3 empty, choice 3 is at 460 and
// choice 1 at 440.
void drawtextrows(Cardinal base, TBlendingEffect blend, int background) {
  const Rtextmode& t = g.textmode;
  const int lh = fontheight(g.mainfont);
  const int rows = rowcount();
  const int x = t.x;
  const int width = t.width <= 0 ? g.gamewidth : t.width;
  // A y of 0 or less hangs the block on the lower edge of the screen; otherwise y is the top of
  // the full block. For y 100, 4 rows and line height 20 the bottom is 180.
  const int bottom = t.y <= 0 ? g.gameheight : t.y + rows * lh;
  const Cardinal mark = addcolours(g.tscolor, g.textscenemarkcolor);
  // The picture covers the height of all the rows, empty ones included, and takes its alpha from
  // the top byte of g.tscolor so that it fades with the scene.
  if (background > 0) stretch(background, x, bottom - rows * lh, width, rows * lh, alphabits(g.tscolor >> 24) | 0xFFFFFFu);
  int n = 0;
  for (int i = rows; i >= 1; --i) {
    if (std::as_const(g.textchoices)[i].empty()) continue;
    ++n;
    const int top = bottom - lh * n;
    // Compared with the choice's own number i, not with the drawn row n, so g.textmode.mouseover
    // has to count empty choices too.
    const bool hovered = i == t.mouseover;
    Cardinal colour = static_cast<Cardinal>(g.textscenebgcolor);
    if (background > 0) {
      // Over a background picture no row box is filled, so a lighter text colour is what marks the
      // row under the mouse.
      if (hovered) colour += 0x202020u;
    } else {
      if (g.textscenelayout < 4) fillrect(x, top, width, lh, addcolours(base, hovered ? g.textscenehicolor : g.textscenecolor), blend);
      if (g.textscenemark == 1) framerect(x, top, width, lh, mark);
      if (g.textscenemark == 2) lineat(x, top, x + width, top, mark);
    }
    // The cap keeps the lightened colour within 24 bits: 0xF0F0F0 + 0x202020 is 0x1111110 and
    // becomes 0xFFFFFF. The alpha goes separately as g.tsalpha.
    printtext(choicetext(i), std::min(colour, 0xFFFFFFu), g.mainfont, x + 5, top, g.tsalpha, 0);
  }
  // Mark 3 puts one frame, two pixels thick, round the whole block. It comes after the loop so
  // that the row fills cannot cover it.
  if (background <= 0 && g.textscenemark == 3) {
    framerect(x, bottom - rows * lh, width, rows * lh, mark);
    framerect(x + 1, bottom - rows * lh + 1, width - 2, rows * lh - 2, mark);
  }
}

// The first item among 1..1000 of that name whose picture is found.
int choiceitempicture(const std::string& name) {
  // Several items may share a name; one without a current picture does not end the search, and the
  // next of that name is tried.
  for (int item = 1; item <= 1000; ++item) {
    if (std::as_const(g.items)[item].name != name) continue;
    const int slot = itemframe(item);
    if (slot != -1) return slot;
  }
  return -1;
}

// Lays the choices out as square cells from left to right in one box, with the margin m round and
// between them.
void drawitemrows(Cardinal base, TBlendingEffect blend, int background) {
  const Rtextmode& t = g.textmode;
  const int m = g.gamewidth == 320 ? 5 : 10;
  const int boxheight = 2 * m + t.itemsize;
  const int x = t.x;
  const int width = t.width <= 0 ? g.gamewidth : t.width;
  const int bottom = t.y <= 0 ? g.gameheight : t.y + boxheight;
  const Cardinal mark = addcolours(g.tscolor, g.textscenemarkcolor);
  const Cardinal white = alphabits(g.tscolor >> 24) | 0xFFFFFFu;
  if (background > 0) {
    stretch(background, x, bottom - boxheight, width, boxheight, white);
  } else {
    if (g.textscenelayout < 4) fillrect(x, bottom - boxheight, width, boxheight, addcolours(g.textscenecolor, base), blend);
    if (g.textscenemark < 4) {
      framerect(x, bottom - boxheight, width, boxheight, mark);
      framerect(x + 1, bottom - boxheight + 1, width - 2, boxheight - 2, mark);
    }
  }
  const int size = t.itemsize;
  for (int n = 1; n <= rowcount(); ++n) {
    if (std::as_const(g.textchoices)[n].empty()) continue;
    // The place follows from the choice number, so an empty choice leaves a gap here, unlike in
    // the text rows. With x 0, margin 10 and size 50, cell 3 starts at 10 + 2 * 60 = 130.
    const int cx = x + m + (n - 1) * (size + m), cy = bottom - size - m;
    // The cell is filled over a background picture as well, because its colour is what shows the
    // mouse-over.
    if (g.textscenelayout < 4)
      fillrect(cx, cy, size, size, addcolours(base, n == t.mouseover ? g.textscenehicolor : g.textscenecolor), blend);
    if (background <= 0 && g.textscenemark < 3) framerect(cx, cy, size, size, mark);
    // The choice text serves as an item name here; when no picture is found the cell stays bare.
    const int slot = choiceitempicture(choicetext(n));
    if (slot != -1) stretch(slot, cx, cy, size, size, white);
  }
}

void drawtextscene() {
  const Rtextmode& t = g.textmode;
  if (!t.intextscene || g.menuroomopen) return;
  // Phase 3 is drawn just as long as g.tsfadecount is above 0, which lets the scene fade out
  // before it disappears.
  if (!(t.phase == 2 || (t.phase == 3 && g.tsfadecount > 0))) return;
  // Layout 2 fills with half the scene's alpha and no colour of its own: a g.tsalpha of 200 gives
  // 100 in the top byte, 0x64000000. The row colour is added to that afterwards.
  const Cardinal base = g.textscenelayout == 2 ? static_cast<Cardinal>(g.tsalpha >> 1) << 24 : static_cast<Cardinal>(g.tscolor);
  const TBlendingEffect blend = g.textscenelayout == 3 ? beAdd : beNormal;
  const int background = t.use_bgimage ? findimage("tex", t.bgimage, true) : -1;
  if (g.textsceneitems) {
    drawitemrows(base, blend, background);
  } else {
    drawtextrows(base, blend, background);
  }
}

// ---- interface rooms ----------------------------------------------------------------
void drawuiobjects(int room) {
  const Rroom& r = std::as_const(g.rooms)[room];
  // The room's own object count is capped at the table's upper bound, so a larger count cannot
  // index past it.
  const int last = std::min(r.maxobj, Rroomobjects::high);
  for (int i = 1; i <= last; ++i) {
    const Rroomobj& o = r.objekt[i];
    if (!o.instance.empty() && o.zustand > 0) drawroomobj(i, room);
  }
}

bool shownline(const RTextline& l) { return l.zeigen && !l.showntext.empty(); }

// The bound text lines of one kind (and bindtext, when given) at their
// position plus (dx, dy).
void drawboundlines(int kind, const std::string* bindtext, int dx, int dy, int alpha) {
  for (const RTextline& l : std::as_const(g.textlines)) {
    // A null bindtext accepts every line of the kind. The alpha comes from the caller instead of
    // the line's fadebyte, so bound lines fade together with their room.
    if (l.binded != kind || !shownline(l) || (bindtext != nullptr && l.bindtext != *bindtext)) continue;
    printtext(l.showntext, l.farbe, l.fontnum, roundint(l.pos.x) + dx, roundint(l.pos.y) + dy, alpha, l.align);
  }
}

void drawsubroom() {
  if (!g.subroomopen || g.subroomalpha == 0 || !uiroom(g.subroomindex)) return;
  const Rroom& r = std::as_const(g.rooms)[g.subroomindex];
  const Cardinal colour = static_cast<Cardinal>(g.subroomcolor);
  pictureat(findimage("sub", r.mainimage, false), r.wx - r.position.x, -r.position.y, colour);
  drawuiobjects(g.subroomindex);
  // The inventory depends on has_itemmap here, while the taskbar and the coin interface draw
  // theirs without that test.
  if (r.has_itemmap) drawinventory(g.focuschar, g.subroomindex, 0, 0, colour, g.subroomalpha, 0, 0);
  const int dx = r.wx - r.position.x, dy = -r.position.y;
  // Lines of kind 2 belong to whichever room g.menuroomname names; drawcoinroom makes the same
  // test for its own room.
  if (g.menuroomname == r.name) drawboundlines(2, nullptr, dx, dy, g.subroomalpha);
  drawboundlines(1, &r.name, dx, dy, g.subroomalpha);
}

void drawtaskbar() {
  if (hidingcutscene() || g.textmode.intextscene || g.menuopen || g.menuroomopen || !g.taskbaron) return;
  if (!uiroom(g.taskbarroom)) return;
  const Rroom& r = std::as_const(g.rooms)[g.taskbarroom];
  // Only the top byte of g.uitransparency is used, as the alpha; the colour part is set to white.
  const Cardinal colour = (static_cast<Cardinal>(g.uitransparency) & 0xFF000000u) | 0xFFFFFFu;
  // A growing offset slides the bar down: with height 480 and g.taskbary 60 the top is 420 at
  // offset 0 and 480, just off the screen, at offset 60.
  const int top = g.gameheight - g.taskbary + g.taskbaroffset;
  pictureat(findimage("tas", r.mainimage, false), r.wx - r.position.x, top - r.position.y, colour);
  drawuiobjects(g.taskbarroom);
  drawinventory(g.focuschar, g.taskbarroom, g.taskbary, g.taskbaroffset, colour, g.taskbaralpha, 0, 0);
  drawboundlines(4, nullptr, r.wx - r.position.x, top - r.position.y, g.taskbaralpha);
}

// Draws objects and bound lines but no main picture and no inventory; the lines share the
// taskbar's alpha.
void drawanyroom() {
  if (g.anyroomname.empty() || hidingcutscene() || g.textmode.intextscene || g.menuroomopen) return;
  if (!uiroom(g.anyroom)) return;
  const Rroom& r = std::as_const(g.rooms)[g.anyroom];
  drawuiobjects(g.anyroom);
  drawboundlines(3, nullptr, r.wx - r.position.x, -r.position.y, g.taskbaralpha);
}

void drawcoinroom() {
  if (!g.coinactive || g.coinalpha == 0 || !uiroom(g.coinroom)) return;
  const Rroom& r = std::as_const(g.rooms)[g.coinroom];
  const Cardinal colour = static_cast<Cardinal>(g.coincolor);
  pictureat(findimage("coi", r.mainimage, false), g.coinpos.x, g.coinpos.y, colour);
  drawuiobjects(g.coinroom);
  drawinventory(g.focuschar, g.coinroom, 0, 0, colour, g.coinalpha, g.coinpos.x, g.coinpos.y);
  if (r.name == g.menuroomname) drawboundlines(2, nullptr, -r.position.x, -r.position.y, g.coinalpha);
}

// ---- texts --------------------------------------------------------------------------
void drawscreenlines() {
  for (const RTextline& l : std::as_const(g.textlines)) {
    if (l.binded != 0 || !shownline(l)) continue;
    printtext(l.showntext, l.farbe, l.fontnum, roundint(l.pos.x), roundint(l.pos.y), l.fadebyte, l.align);
  }
}

void drawtextentry() {
  const Entertextstuff& e = g.textentry;
  if (!e.active) return;
  if (!e.showntext.empty()) printtext(e.showntext, e.color, e.font, e.pos.x, e.pos.y, 255, 0);
  // Tested apart from the text, so an entry with nothing typed still shows its blinking cursor at
  // the start position.
  if (!textentrycursorshown(g.stepcounter)) return;
  const std::int64_t typed = static_cast<std::int64_t>(e.cursorpos) + e.startpos;
  // The sum is made in 64 bits and held to the text's length; a negative value cast to size_t
  // would become huge and put the cursor behind the whole text.
  const auto upto = static_cast<std::size_t>(std::clamp<std::int64_t>(typed, 0, static_cast<std::int64_t>(e.showntext.size())));
  printtext("_", e.color, e.font, e.pos.x + textwidth(std::string_view(e.showntext).substr(0, upto), e.font), e.pos.y, 255, 0);
}

void drawactionline() {
  const Ractionline a = composeactionline();
  if (a.shown) printtext(a.text, static_cast<Cardinal>(g.infocolor), 1, a.x, a.y, 255, 0);
}

void drawspeeches() {
  if (!g.speechtexton || !uiroom(g.activeroom)) return;
  const Rroom& r = std::as_const(g.rooms)[g.activeroom];
  for (int c = 1; c <= 127; ++c) {
    const Rroomchar& rc = std::as_const(g.roomchars)[c];
    if (rc.instance.empty() || rc.iswhere != r.name || rc.speaktime <= 0) continue;
    // The source number has to be checked before the definition is read, since it is the index
    // into g.characters.
    if (rc.sourcenum < 1 || !decltype(g.characters)::inrange(rc.sourcenum)) continue;
    const Rcharacter& def = std::as_const(g.characters)[rc.sourcenum];
    const TPoint m = rc.aktion >= 1 && rc.aktion <= 36 ? def.middle[rc.aktion] : TPoint{};
    const int x = roundint(rc.position.x - rc.walkpixel.x) - r.position.x + r.wx;
    // The speech sits at the character's middle height scaled by its zoom. With a foot line of
    // 300, m.y 100 and zoom 0.5 this is 300 - 100 + 50 = 250, before the room's position is taken
    // off.
    const int y = roundint(rc.position.y - m.y - rc.walkpixel.y) - r.position.y + roundint((1 - rc.zoom) * m.y);
    drawspeech(rc.speaktext, x, y, def.textcolor, rc.speakfont, rc.fadetime, "center");
  }
}

void drawoffspeech() {
  // With speech text switched off, the text still appears when g.offspeechvoice is false, so that
  // the speech is not lost altogether.
  if (g.offspeechtime <= 0 || !(g.speechtexton || !g.offspeechvoice)) return;
  int x = g.offspeechposx, y = g.offspeechposy;
  // In a shown room the position counts as room coordinates and is moved to the screen; without
  // one it is used as screen coordinates unchanged.
  if (g.activeroom != -1 && uiroom(g.activeroom)) {
    const Rroom& r = std::as_const(g.rooms)[g.activeroom];
    x = x - r.position.x + r.wx;
    y -= r.position.y;
  }
  drawspeech(g.offspeechtext, x, y, static_cast<Cardinal>(g.offspeechcolor), g.offspeechfont, g.offspeechfade,
             g.offspeechalign);
}

// The slot of the cursor in use, and its click point.
int commandcursor() { return g.textmode.intextscene ? 1 : g.mousedata.currentbefehl; }

// Slots outside 1..10 give (0, 0), which leaves the position of the mouse unshifted.
TPoint clickpoint(int c) { return c >= 1 && c <= 10 ? g.mousedata.clickpoint[c] : TPoint{}; }

void drawinfotext() {
  if (g.cutmode.incutscene || g.fadestate != Tfadestate::voll || g.menuopen) return;
  // A leading '1' marks the text as shown and is cut off before drawing: "1Door" prints "Door",
  // and another first character prints nothing.
  if (g.infotext.empty() || g.infotext[0] != '1') return;
  const std::string text = g.infotext.substr(1);
  const TPoint p = clickpoint(commandcursor());
  const int width = textwidth(g.infotext, 1);
  int x = std::max(0, g.mousexy.x - p.x - width / 2);
  // The right edge is applied after the left one and wins: at game width 640 a text 100 wide that
  // would start at 600 is moved to 540.
  if (x + width > g.gamewidth) x = g.gamewidth - width;
  const int y = g.mousexy.y - p.y - fontheight(1);
  printtext(text, static_cast<Cardinal>(g.infocolor), 1, x, y, 255, 0);
}

// ---- built-in menu ------------------------------------------------------------------
Cardinal halved(Integer colour) { return static_cast<Cardinal>(colour) >> 1; }

void menuoverlay() {
  // The factor 0x010101 copies one level into all three colour channels. A g.menualpha of 0 gives
  // 255, and 255 gives 255 - 127 = 128.
  const Cardinal grey = static_cast<Cardinal>(255 - (g.menualpha >> 1)) * 0x010101u;
  fillrect(0, 0, g.gamewidth, g.gameheight, addcolours(g.menufillcolor, grey));
}

void centred(std::string_view text, int y, Cardinal colour) {
  printtext(text, colour, 1, g.gamewidth / 2 - textwidth(text, 1) / 2, y, g.menualpha, 0);
}

void drawconfirmation() {
  const int lh = fontheight(1);
  menuoverlay();
  const int w = textwidth("Really?", 1);
  const int gw2 = g.gamewidth / 2, gh2 = g.gameheight / 2;
  // The box is measured from "Really?" alone and lies evenly about the middle: with line height 20
  // it is 46 high and starts 23 above it.
  fillrect(gw2 - w / 2 - 10, gh2 - lh - 3, w + 20, 2 * lh + 6, addcolours(g.menufillcolor, g.menubgcolor));
  framerect(gw2 - w / 2 - 10, gh2 - lh - 3, w + 20, 2 * lh + 6, addcolours(g.menuframecolor, g.menuhicolor));
  centred("Really?", gh2 - lh, static_cast<Cardinal>(g.menutextcolor));
  centred("(y/n)", gh2 - 3, static_cast<Cardinal>(g.menutextcolor));
}

void drawmenu() {
  const int lh = fontheight(1);
  const int left = g.menuleft, top = g.menutop, right = g.menuright, bottom = g.menubottom;
  const int w1 = g.menuwidth1, w2 = g.menuwidth2, sp = g.menuspacing;
  const Cardinal b = static_cast<Cardinal>(g.menubgcolor) + 0x101010u;
  // Colours below 0x101010 become 0, because the unsigned subtraction would otherwise wrap round
  // to a huge value.
  const Cardinal h = g.menuhicolor < 0x101010 ? 0 : static_cast<Cardinal>(g.menuhicolor) - 0x101010u;
  const Cardinal frame = addcolours(g.menuframecolor, g.menuhicolor);
  const Cardinal text = static_cast<Cardinal>(g.menutextcolor);
  // Must come first in the menu: it fills the whole screen and would cover anything of the menu
  // drawn before it.
  menuoverlay();
  fillrect(left - 2, top, right - left + 4, bottom - top, addcolours(g.menufillcolor, g.menubgcolor));
  framerect(left - 3, top, right - left + 6, bottom - top, addcolours(g.menuframecolor, h));
  framerect(left, top + 3, right - left, bottom - top - 6, frame);
  // The height matches the list inside: ten rows of line height plus 1 make 10 * lh + 10.
  framerect(left, top + 3, w2 + sp, 10 * lh + 10, frame);
  for (int i = 1; i <= 10; ++i) {
    const bool selected = i == g.menuslot;
    const std::string name = std::as_const(g.savenames)[i] + (selected ? "<" : "");
    printtext(name, selected ? halved(g.menutextcolor) : text, 1, left + 5, top + 3 + (i - 1) * (lh + 1), g.menualpha, 0);
    // Nine lines part ten rows; below the tenth the list's frame closes it.
    if (i <= 9) lineat(left, top + i * (lh + 1), left + w2 + sp, top + i * (lh + 1), frame);
  }
  struct Button {
    int top;
    const char* word;
    const char* id;
  };
  const Button buttons[] = {
      {top + lh, "LOAD", "load"}, {top + 3 * lh, "SAVE", "save"}, {top + 6 * lh, "NEW", "new"}, {top + 8 * lh, "QUIT", "quit"}};
  const int bl = right - w1 - sp;
  for (const Button& button : buttons) {
    fillrect(bl, button.top, w1 + sp / 2, lh + 10, addcolours(g.menufillcolor, b));
    framerect(bl, button.top, w1 + sp / 2, lh + 10, frame);
    // Centres the word in its button. With right 600, w1 100 and sp 20 the button runs from 480
    // for 110 pixels, and 600 - 50 - 20 + 5 = 535 is its middle.
    const int x = right - w1 / 2 - sp + sp / 4 - textwidth(button.word, 1) / 2;
    printtext(button.word, g.menubutton == button.id ? halved(g.menutextcolor) : text, 1, x, button.top + 5, g.menualpha,
              0);
  }
  lineat(left, bottom - 2 * lh, right, bottom - 2 * lh, frame);
  const auto between = [&](const std::string& t, int y, const char* id) {
    const int x = (right - left) / 2 + left - textwidth(t, 1) / 2;
    printtext(t, g.menubutton == id ? halved(g.menutextcolor) : text, 1, x, y, g.menualpha, 0);
  };
  // Paces other than 2, 3 and 4 leave the word blank after the label.
  const char* pace = g.textpace == 2 ? "Fast" : g.textpace == 4 ? "Slow" : g.textpace == 3 ? "Normal" : "";
  between(std::string("Textspeed : ") + pace, bottom - 3 * lh - 3, "textspeed");
  if (g.menutextbutton) between(g.speechtexton ? "Text : ON" : "Text : OFF", bottom - 2 * lh + 2, "textonoff");
}

// ---- cursor -------------------------------------------------------------------------
bool slideoffset() { return g.slideoffset.x != 0 || g.slideoffset.y != 0; }

// The mouse position in game pixels, read from the host now.
TPoint cursorposition() {
  const std::optional<TPoint> client = host().clientcursor();
  const TRect& v = g.viewport;
  const int vw = v.right - v.left, vh = v.bottom - v.top;
  // Falls back to the stored mouse position when the host gives none; a viewport without width or
  // height would otherwise lead to a division by zero.
  if (!client || vw <= 0 || vh <= 0) return g.mousexy;
  // Scales from the viewport to game pixels: client x 740 with the viewport at 100, 1280 wide, and
  // a game width of 640 gives 640 * 640 / 1280 = 320.
  return TPoint{roundint(static_cast<double>(client->x - v.left) * g.gamewidth / vw),
                roundint(static_cast<double>(client->y - v.top) * g.gameheight / vh)};
}

void drawcursor() {
  if (g.cutmode.incutscene || g.textentry.active || slideoffset()) return;
  if (!(g.cursorvisible || g.menuopen || g.menuconfirm)) return;
  int c = g.fadestate != Tfadestate::voll ? 10 : g.mousedata.currentbefehl;
  // Set after the choice for fading, so a text scene shows cursor 1 even while the screen fades.
  if (g.textmode.intextscene) c = 1;
  if (c < 1 || c > 10) return;
  const TPoint at = cursorposition();
  const TPoint p = clickpoint(c);
  const int x = at.x - p.x, y = at.y - p.y;
  const int frame = g.mousedata.ani_pos[c];
  if (frame >= 1 && frame <= 25) {
    // Each cursor has 25 entries in the frame table: cursor 2 with frame 3 reads entry 28. The
    // picture is stretched to 32 by 32 whatever its own size.
    stretch(findimage("mou", std::as_const(g.mousedata.frame)[(c - 1) * 25 + frame], false), x, y, 32, 32, opaquewhite);
  }
  // The held item is drawn after the cursor and starts at half the cursor's size, so it overlaps
  // the lower right quarter. It appears even when the cursor has no valid frame.
  if (g.linkitemindex >= 1 && g.showlinkitem && !g.menuopen) {
    const int size = g.gamewidth == 320 ? 25 : 50;
    stretch(itemframe(g.linkitemindex), x + 16, y + 16, size, size, opaquewhite);
  }
}

void updatecursorhidden() {
  const bool menu = g.menuopen || g.menuconfirm;
  // The first three conditions are those on which drawcursor gives up at once. An invisible cursor
  // counts as hidden just when the mouse is disabled too and no menu or confirmation is open.
  const bool hide = g.cutmode.incutscene || g.textentry.active || slideoffset() ||
                    (!g.cursorvisible && g.mousedisabled && !menu);
  g.cursorhidden = hide;
}

}  // namespace

// Blinks by step: shown up to 13, off from 14 to 25, shown from 26 to 37 and off from 38 on.
bool textentrycursorshown(int step) { return step < 14 || (step >= 26 && step <= 37); }

// ---- renderinterface ----------------------------------------------------------------
void renderinterface() {
  if (g.gamestate != Tgamestate::ingame) return;
  if (g.rendercanvas == nullptr) {
    // Nothing to draw into; the action text and the cursor's state are
    // still the frame's.
    composeactionline();
    updatecursorhidden();
    return;
  }
  // Each step paints over the ones before it, so this order decides what covers what.
  drawtextscene();
  drawsubroom();
  drawtaskbar();
  drawanyroom();
  drawcoinroom();
  drawscreenlines();
  drawtextentry();
  drawactionline();
  drawspeeches();
  drawoffspeech();
  drawinfotext();
  // The confirmation takes the place of the menu when both flags are set.
  if (g.menuconfirm) {
    drawconfirmation();
  } else if (g.menuopen) {
    drawmenu();
  }
  drawcursor();
  updatecursorhidden();
  drawdeveloperoverlays();
}

}  // namespace vm
