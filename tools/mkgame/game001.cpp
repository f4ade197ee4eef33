// Member game.001: version, fonts, the 44 settings lines, sound-effect
// presets, connecting words, booleans, commands and the four media pools.
#include "core/convert.h"
#include "mkgame/mkgame_local.h"

namespace vm::mkgame {

namespace {

// Lines the reader looks for by whole-line comparison; a free line equal to
// one of them would end its run early.
const char* const markers[] = {"Commands :", "Mediapool :", "Gamepool :", "Images :", "Sounds :", "Music :", "Movie :"};

// The comparison covers the whole line: "Images :" is refused, but "Images : old" passes. The
// where text only names the place in the error message.
void freeline(Ttext& t, const std::string& line, const char* where) {
  for (const char* m : markers) {
    if (line == m) fail(std::string(where) + " holds the marker line \"" + m + "\"");
  }
  t.line(line);
}

// These settings occupy exactly one character after their label, so 10 or a negative value is
// refused instead of being written wider.
std::string digit(int value, const char* what) {
  if (value < 0 || value > 9) fail(std::string(what) + " must be one digit 0..9");
  return inttostr(value);
}

// Three characters: "060", or "-05" for a negative value.
std::string threechars(int value, const char* what) {
  // A minus sign takes one of the three places, which leaves two digits for negative values. The
  // check also keeps the negation below from overflowing.
  if (value < -99 || value > 999) fail(std::string(what) + " must fit three characters");
  // Works on the absolute value and puts the sign back last, so the padding zeros land between
  // sign and digits: 7 gives "007" and -5 goes from "5" over "05" to "-05".
  std::string digits = inttostr(value < 0 ? -value : value);
  while (digits.size() < (value < 0 ? 2u : 3u)) digits = "0" + digits;
  return value < 0 ? "-" + digits : digits;
}

// Builds ten characters whose meaning depends on position, so none may be left out or moved. Two
// of them are stored inverted: with every setting false the result is "0000100001".
std::string flags(const Rsettingsdesc& s) {
  auto f = [](bool b) { return b ? '1' : '0'; };
  std::string l;
  l += f(s.menutextbutton);
  l += f(s.showlinkitem);
  l += f(s.showactiontext);
  l += f(s.taskbaron);
  l += f(!s.defaultblurmode);  // "1" switches the blur off
  l += f(s.taskbarattop);
  l += f(s.stackitems);
  l += "00";               // not read
  l += f(!s.taskbarauto);  // "0" means automatic
  return l;
}

// An entry takes two lines, name then file. Both are free text and either could equal a marker, so
// both go through freeline().
void pairs(Ttext& t, const std::vector<std::pair<std::string, std::string>>& pool, const char* where) {
  for (const auto& [name, file] : pool) {
    freeline(t, name, where);
    freeline(t, file, where);
  }
}

// For names written into lines whose fields are separated by semicolons; one inside the name would
// shift every field after it.
void nosemicolon(const std::string& text, const char* what) {
  if (text.find(';') != std::string::npos) fail(std::string(what) + " \"" + text + "\" holds a \";\"");
}

}  // namespace

std::string game001(const Rgamedesc& game) {
  Ttext t;
  // A raw version line replaces the text on this line only. game002() still picks its room object
  // layout from game.version.
  t.line(game.raw.versionline ? *game.raw.versionline : game.version);
  for (int i = 0; i < 3; ++i) t.line("0");

  for (const auto& f : game.fonts) {
    nosemicolon(f.name, "a font name");
    // The font list has no count and ends with the line "GameFont" written after the loop, so a
    // font name starting that way could be taken for the end.
    if (f.name.rfind("GameFont", 0) == 0) fail("a font name may not begin with \"GameFont\"");
    // An unset value leaves its field empty but keeps the semicolons, so later fields stay in
    // place.
    auto opt = [](const std::optional<int>& v) { return v ? inttostr(*v) : std::string(); };
    // Ten fields: a font "Text" with no charset, fade 0 and spacing 2 becomes
    // "Text;0;0;0;0;;0;0;0;2".
    t.line(f.name + ";0;0;0;0;" + opt(f.charset) + ";0;0;" + inttostr(f.fade) + ";" + opt(f.spacing));
  }
  t.line("GameFont");

  const Rsettingsdesc& s = game.settings;
  for (int i = 1; i <= 7; ++i) t.line("0");
  t.flag(s.use_bgimage);                                                       // 8
  t.line(s.bgimage);                                                           // 9
  // The number passed to fixed() is the length of the label including its blanks, here 14.
  // Changing a label means changing its number too.
  t.fixed("Startscript : ", 14, s.startscript);                                // 10
  t.line(s.mainscriptname);                                                    // 11
  t.line(s.anyroomname);                                                       // 12
  t.fixed("Screenchange : ", 15, digit(s.screenchange, "screenchange"));       // 13
  t.fixed("Options: ", 9, flags(s));                                           // 14
  t.line(s.actiontexty);                                                       // 15
  t.flag(s.usemenuroom);                                                       // 16
  t.line(s.menuroomname);                                                      // 17
  // With a height of 60 the line reads "Taskbarsize: 060".
  t.fixed("Taskbarsize: ", 13, threechars(s.taskbarheight, "taskbarheight"));  // 18
  t.fixed("Taskroom : ", 11, s.taskbarroomname);                               // 19
  t.fixed("Taskbarmode:", 12, digit(s.taskbarmode, "taskbarmode"));            // 20
  if (s.mousemode < 0 || s.mousemode > 2) fail("mousemode must be 0, 1 or 2");
  // A visible task bar with mouse mode 2 gives "0;show;2".
  t.line(std::string("0;") + (s.taskbarhide ? "hide" : "show") + ";" + inttostr(s.mousemode));  // 21
  t.flag(s.usewheel);                                                                           // 22
  t.line(s.menufade);                                                                           // 23
  t.line(s.textscenefade);                                                                      // 24
  t.line(s.transparency);                                                                       // 25
  t.line("0");                                                                                  // 26
  t.fixed("Menuhicolor : ", 14, inttostr(s.menuhicolor));                                       // 27
  t.fixed("Menubackground  : ", 18, inttostr(s.menubgcolor));                                   // 28
  t.fixed("Menutext  : ", 12, inttostr(s.menutextcolor));                                       // 29
  // The semicolon is written even without an info color, so a first color of 255 alone gives
  // "255;".
  t.fixed("Offspeechcolor:", 15,
          inttostr(s.offspeechcolor) + ";" + (s.infocolor ? inttostr(*s.infocolor) : std::string()));  // 30
  t.line(s.textscenelayout);                                                                           // 31
  t.line(s.textscenemark);                                                                             // 32
  t.line(s.textscenemarkcolor);                                                                        // 33
  t.line(s.textscenecolor);                                                                            // 34
  t.line(s.textscenehicolor);                                                                          // 35
  t.line(s.textscenebgcolor);                                                                          // 36
  t.flag(s.textsceneitems);                                                                            // 37
  t.flag(s.duckmusic);                                                                                 // 38
  t.flag(s.usecoin);                                                                                   // 39
  t.flag(s.rightclickcoin);                                                                            // 40
  t.line(s.coinroomname);                                                                              // 41
  t.line(s.coinfadetime);                                                                              // 42
  // The vertical offset comes before the horizontal one, unlike the x, y order used for positions
  // in game.002.
  t.line(s.coinoffsety);                                                                               // 43
  t.line(s.coinoffsetx);                                                                               // 44

  for (const auto& p : game.presets) {
    nosemicolon(p.name, "a preset name");
    // A preset is one head line with name and type, followed by one line for each row of values.
    t.line("0;0;" + p.name + ";" + inttostr(p.typ));
    for (const auto& row : p.values) {
      std::string l;
      // The separator goes before each value except the first, so a row 1, 2, 3 becomes "1;2;3"
      // with no trailing semicolon.
      for (std::size_t c = 0; c < row.size(); ++c) l += (c ? ";" : "") + inttostr(row[c]);
      t.line(l);
    }
  }

  t.fixed("Linkword : ", 11, s.linkword);
  t.fixed("Giveword : ", 11, s.giveword);
  t.fixed("Walkword : ", 11, s.walkword);
  t.line("0");

  // Name and value are joined without a separator, and true is -1: "door" gives "door-1" or
  // "door0".
  for (const auto& [name, value] : game.booleans) t.line(name + (value ? "-1" : "0"));
  // From here on sections have no counts. Each runs until the next marker line, which is why their
  // contents go through freeline() and why the markers must keep this order.
  t.line("Commands :");
  for (const auto& [id, text] : game.commands) {
    freeline(t, id, "a command");
    freeline(t, text, "a command");
  }
  t.line("Mediapool :");
  for (const auto& l : game.mediapool) freeline(t, l, "the media pool");
  t.line("Gamepool :");
  for (const auto& l : game.gamepool) freeline(t, l, "the game pool");
  t.line("Images :");
  // The pool is written in full, including names in game.missing, for which folder.cpp adds no
  // file.
  pairs(t, game.images, "the image pool");
  t.line("Sounds :");
  pairs(t, game.sounds, "the sound pool");
  t.line("Music :");
  pairs(t, game.music, "the music pool");
  t.line("Movie :");
  pairs(t, game.movies, "the movie pool");
  // The finished text is moved out of the local builder instead of being copied.
  return std::move(t.bytes());
}

}  // namespace vm::mkgame
