// Member game.001: the settings of a game (fonts, interface options, sound
// effect presets, action words, booleans, commands and the media pools).
//
// Sections: version - fonts - settings lines - presets and words - booleans
// and commands - media pools
#include <algorithm>

#include "core/convert.h"
#include "loader/loader_local.h"
#include "state/fields.h"
#include "state/globals.h"
#include "state/lookups.h"

namespace vm {

namespace {

// ---- fonts -------------------------------------------------------------------------
const char* const charsetnames[10] = {"westerneurope", "easteurope", "cyrillic", "greek",      "turkish",
                                      "hebrew",        "arabic",     "baltic",   "vietnamese", "japanese"};

// Slots count from 1, and the capacity check comes before the slot is touched, so a font too many
// never writes past fontlist.
void readfont(Tmember& m, std::string_view line, int n) {
  m.checkcapacity(n, g.fontlist, "fonts");
  Rfont& f = g.fontlist[n];
  const std::string charset = getfield(line, 6);
  f.charset = charset.empty() ? 0 : m.integer(charset);
  // A number above 9 falls back to 0, since charsetnames has ten entries. A negative one is kept
  // as read but gets an empty name instead of an index into the table.
  if (f.charset > 9) f.charset = 0;
  f.charsetname = f.charset >= 0 ? charsetnames[f.charset] : "";
  f.fading = roundint(m.integer(getfield(line, 9)) / 20.0);
  const std::string spacing = getfield(line, 10);
  f.spacing = spacing.empty() ? 0 : m.integer(spacing);
  for (int i = 1; i <= 30; ++i) f.images[i] = -1;
}

// Font lines up to the "GameFont" line; the walk-map cell sizes come first.
void readfonts(Tmember& m) {
  // Integer division here, real division for the fine cell: a height of 480 gives 20 and 10.0, a
  // height of 200 gives the floors 10 and 5.0. The floors also keep cellsize above zero, by which
  // startcells divides. gameheight must be set before this.
  g.coarsecell = std::max(g.gameheight / 24, 10);
  g.finecell = std::max(g.gameheight / 48.0, 5.0);
  g.cellsize = g.coarsecell;
  g.fontcount = 0;
  for (;;) {
    const std::string_view line = m.awaiting("GameFont");
    // The "GameFont" line is used up here, so readsettings counts its lines from the one after it.
    if (startswith(line, "GameFont")) break;
    ++g.fontcount;
    readfont(m, line, g.fontcount);
  }
}

// ---- settings lines -------------------------------------------------------------------
int colour(Tmember& m, std::string_view text) { return m.integer(text); }
int swapped(Tmember& m, std::string_view text) {
  return static_cast<int>(swaprb(static_cast<Cardinal>(colour(m, text))));
}

// Line 14: ten flag characters from position 10.
void readflags(std::string_view s) {
  auto on = [&s](std::size_t k) { return textmid(s, k, 1) == "1"; };
  g.menutextbutton = on(10);
  g.showlinkitem = on(11);
  g.showactiontext = on(12);
  g.taskbaron = on(13);
  // Inverted: anything but "1" at position 14 turns the blur on.
  g.defaultblurmode = !on(14);
  g.fxblurmode = g.defaultblurmode;
  g.taskbarattop = on(15);
  g.stackitems = on(16);
  // Only a "0" turns this one on. Positions 17 and 18 are not read.
  g.taskbarauto = textmid(s, 19, 1) == "0";
  g.actiontextvisible = g.showactiontext;
}

// The 44 lines after the "GameFont" line.
void readsettings(Tmember& m) {
  // The number behind each read is its line after "GameFont". The reads go strictly in file order,
  // so one added or dropped shifts every setting after it.
  m.skip(7);
  g.textmode.use_bgimage = m.boolline();                    // 8
  g.textmode.bgimage = lowercase(m.line());                 // 9
  g.startscript = lowercase(textfrom(m.line(), 15));        // 10
  // Only names are kept here. setloaddefaults looks them up after all members are read, and
  // switches usemenuroom off when no room bears the menu room's name.
  g.mainscriptname = lowercase(m.line());                   // 11
  g.anyroomname = lowercase(m.line());                      // 12
  g.screenchange = m.integer(textmid(m.line(), 16, 1));     // 13
  readflags(m.line());                                      // 14
  g.actiontexty = m.intline();                              // 15
  g.usemenuroom = m.boolline();                             // 16
  g.menuroomname = lowercase(m.line());                     // 17
  const int taskbar = m.integer(textmid(m.line(), 14, 3));  // 18
  g.taskbary = taskbar;
  g.taskbarheight = taskbar;
  if (g.taskbarattop) g.taskbary = 2 * g.gameheight - taskbar;
  g.taskbaroffset = 0;
  g.taskbarslide = 0;
  g.taskbarpopped = true;
  g.taskbarroomname = lowercase(textfrom(m.line(), 12));  // 19
  g.taskbarmode = m.integer(textmid(m.line(), 13, 1));    // 20
  const std::string_view mouse = m.line();                // 21
  // The visible part is one coarse cell, which readfonts has to have set before.
  g.taskbarvisiblepart = getfield(mouse, 2) == "hide" ? 0 : g.coarsecell;
  const std::string style = getfield(mouse, 3);
  g.mousedata.intelligent = style == "1";
  // One field decides both flags, so at most one is true. readcursors later forces rightclick to 2
  // when this one is set.
  g.mousedata.donothing = style == "2";
  g.mousedata.instmouse = 0;
  g.mousedata.wheelisup = 0;
  g.mousedata.wheelisdown = 0;
  g.mousedata.usewheel = m.boolline();           // 22
  g.menufadelen = roundint(m.intline() / 20.0);  // 23
  g.tsfadelen = roundint(m.intline() / 20.0);    // 24
  // In 64 bits, so that a percent far outside 0..100 cannot overflow.
  const Int64 alpha = 255 - roundint64(m.intline() * 2.55);  // 25
  // The line holds a percentage that counts down from opaque: 0 gives 255, 40 gives 153, 100 gives
  // 0.
  g.taskbaralpha = static_cast<Byte>(alpha);
  // The same value moved up into the fourth byte: 153 becomes 0x99000000.
  g.uitransparency = alpha * 0x1000000;
  m.skip(1);                                            // 26
  g.menuhicolor = swapped(m, textfrom(m.line(), 15));   // 27
  g.menubgcolor = swapped(m, textfrom(m.line(), 19));   // 28
  g.menutextcolor = colour(m, textfrom(m.line(), 13));  // 29
  const std::string speech(textfrom(m.line(), 16));     // 30
  g.offspeechcolor = colour(m, getfield(speech, 1));
  const std::string info = getfield(speech, 2);
  // The second field may be missing, and the colour is then white. variablesandtexts gives this
  // colour to every text line.
  g.infocolor = info.empty() ? 0xFFFFFF : colour(m, info);
  g.textscenelayout = m.intline();              // 31
  g.textscenemark = m.intline();                // 32
  g.textscenemarkcolor = swapped(m, m.line());  // 33
  g.textscenecolor = swapped(m, m.line());      // 34
  g.textscenehicolor = swapped(m, m.line());    // 35
  g.textscenebgcolor = colour(m, m.line());     // 36
  g.textsceneitems = m.boolline();              // 37
  g.duckmusic = m.boolline();                   // 38
  g.usecoin = m.boolline();                     // 39
  g.rightclickcoin = m.boolline();              // 40
  g.coinroomname = m.line();                    // 41
  g.coinfadetime = m.intline();                 // 42
  // Anything below 10, zero and negatives included, becomes 40 rather than 10.
  if (g.coinfadetime < 10) g.coinfadetime = 40;
  // The vertical offset comes first in the data.
  g.coinoffsety = m.intline();  // 43
  g.coinoffsetx = m.intline();  // 44
  // The data gives the coin offset on a 200 x 150 grid.
  g.coinoffsetx = roundint(g.gamewidth / 200.0 * g.coinoffsetx);
  // Scaled in place, so this must run once per read: at a height of 480 an offset of 10 becomes
  // 32.
  g.coinoffsety = roundint(g.gameheight / 150.0 * g.coinoffsety);
}

// ---- presets and words -----------------------------------------------------------------
void readpresets(Tmember& m) {
  // Each preset takes seven lines, a head and six rows of six values, and no marker ends the list.
  // Values are in thousandths: 1500 is stored as 1.5.
  for (int p = 1; p <= 25; ++p) {
    Rdsp& d = g.dspeffects[p];
    const std::string_view head = m.line();
    d.name = getfield(head, 3);
    d.typ = m.integer(getfield(head, 4));
    for (int r = 1; r <= 6; ++r) {
      const std::string_view row = m.line();
      for (int c = 1; c <= 6; ++c) d.werte[r][c] = static_cast<Single>(m.integer(getfield(row, c)) / 1000.0);
    }
  }
}

void readwords(Tmember& m) {
  g.linkword = textfrom(m.line(), 12);
  g.giveword = textfrom(m.line(), 12);
  g.walkword = textfrom(m.line(), 12);
  g.walkwordorig = g.walkword;
  g.linkwordorig = g.linkword;
  g.givewordorig = g.giveword;
  // Passes the line between the words and the booleans, which readbooleans would otherwise take
  // for a boolean.
  m.skip(1);
}

// ---- booleans and commands ---------------------------------------------------------------
// Name and initial value in one line: "door0" is false, "door-1" true. An
// empty line holds neither and is passed over.
void readbooleans(Tmember& m) {
  int n = 0;
  for (;;) {
    const std::string_view line = m.awaiting("Commands :");
    if (line == "Commands :") break;
    if (line.empty()) continue;
    m.checkcapacity(++n, g.gamebools, "booleans");
    RGamebool& b = g.gamebools[n];
    b.checked = line.back() != '0';
    const std::size_t cut = b.checked ? 2 : 1;
    // The length is tested first because size minus cut is unsigned and would wrap: a lone "1" has
    // one character but a cut of 2. It gets an empty name and stays undefined, yet still takes its
    // slot.
    b.name = lowercase(std::string_view(line).substr(0, line.size() >= cut ? line.size() - cut : 0));
    b.defined = !b.name.empty();
  }
}

void readcommands(Tmember& m) {
  for (auto& c : g.commandtable) c.text.clear();
  int n = 0;
  for (;;) {
    // Copied into a string because the command's text is read from the next line before the id is
    // used.
    const std::string id(m.awaiting("Mediapool :"));
    if (id == "Mediapool :") break;
    m.checkcapacity(++n, g.commandtable, "commands");
    const std::string_view text = m.awaiting("Mediapool :");
    g.commandtable[n] = Rcommand{lowercase(id), std::string(text), std::string(text)};
  }
}

// ---- media pools ------------------------------------------------------------------------
std::string extension(std::string_view file, bool movie) {
  std::size_t n = 3;
  // A movie whose fourth character from the end is no dot has a four-letter extension: "clip.webm"
  // gives "webm", "clip.avi" gives "avi".
  if (movie && !(file.size() >= 4 && file[file.size() - 4] == '.')) n = 4;
  return lowercase(file.size() > n ? file.substr(file.size() - n) : file);
}

// Pairs of name and file lines up to the marker (or, without one, to the end
// of the file); the number of pairs.
int readpool(Tmember& m, Rmediaspeicher& pool, const char* marker, bool movie) {
  int n = 0;
  for (;;) {
    std::string name;
    if (marker) {
      name = m.awaiting(marker);
      // The marker line is used up too, so the next pool starts directly at its first name.
      if (name == marker) break;
    } else {
      if (m.eof()) break;
      name = m.line();
    }
    m.checkcapacity(++n, pool.name, "names in a media pool");
    const std::string_view file = marker ? m.awaiting(marker) : m.line();
    pool.name[n] = std::move(name);
    pool.endung[n] = extension(file, movie);
  }
  return n;
}

void skipto(Tmember& m, const char* marker) {
  while (m.awaiting(marker) != marker) {
  }
}

void readpools(Tmember& m) {
  skipto(m, "Gamepool :");
  skipto(m, "Images :");
  // The count is 10 above the pairs read, though they fill the pool from slot 1: 25 images give
  // 35.
  g.imagepoolcount = 10 + readpool(m, g.imagepool, "Sounds :", false);
  g.soundcount = 10 + readpool(m, g.soundpool, "Music :", false);
  // Added to the count already there, unlike the two above.
  g.musiccount += readpool(m, g.musicpool, "Movie :", false);
  // No marker ends the movies, so this pool takes the rest of the file and has to be read last.
  readpool(m, g.moviepool, nullptr, true);
}

}  // namespace

// ---- version ------------------------------------------------------------------------
std::optional<std::string> dataversion(std::string_view firstline) {
  // Only the first three characters count, so "3.5.1" passes as "3.5". A shorter or empty line
  // matches neither version, and extractinorder then leaves the media archives alone.
  const std::string_view v = firstline.substr(0, 3);
  if (v == "3.4" || v == "3.5") return std::string(v);
  return std::nullopt;
}

// Each reader leaves the member where the next one begins, so the calls must keep the order of the
// file.
void readgame001(Tmember& m, Tloadcontext&) {
  m.skip(3);
  readfonts(m);
  readsettings(m);
  readpresets(m);
  readwords(m);
  readbooleans(m);
  readcommands(m);
  readpools(m);
}

}  // namespace vm
