// The game builder: writes a complete game folder (data/game.nfo, game.dat
// and the media archives, the system font, the hole picture) from a readable
// description. The description format is documented in tools/mkgame/README.md.
//
// Sections: description model - building - helpers for tests
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The declarations only: the JSON library's whole header takes seconds to
// compile, and most programs that build games never read a description.
#include <nlohmann/json_fwd.hpp>

namespace vm::mkgame {

namespace fs = std::filesystem;
using Tjson = nlohmann::ordered_json;

// ---- description model ----------------------------------------------------------
// Every text below is an engine text (bytes of the engine's code page): the
// parser converts the UTF-8 of the description once. Colours are the integers
// the game data holds ($00BBGGRR).

using Tlines = std::vector<std::string>;

constexpr std::array<int, 224> filledwidths(int w) {
  std::array<int, 224> a{};
  a.fill(w);
  return a;
}

// A TrueType or OpenType typeface drawn at a size: the glyphs of a game font's
// sheets or of the system font, antialiased into their alpha.
struct Rtypeface {
  fs::path file;
  int pixelsize = 16;  // the typeface's em in pixels
};

struct Rfontdesc {
  std::string name = "Font";                        // field 1 of the font line, not read by the engine
  std::optional<int> charset = 0;                   // empty field when absent
  int fade = 250;                                   // milliseconds
  std::optional<int> spacing = 0;                   // empty field when absent
  int patwidth = 16, patheight = 20;                // glyph cell
  int rowcount = 16, colcount = 8;                  // glyphs per sheet row, rows per sheet
  int bmpcount = 0;                                 // sheets; 0 = as many as the 224 glyphs need
  std::array<int, 224> widths = filledwidths(10);   // advance of bytes 32..255
  std::array<int, 224> widths2 = filledwidths(-1);  // glyph width; -1 = the line holds one field
  // The glyphs drawn from a typeface instead of white bars; typefacefont()
  // gives the cells and widths that hold them.
  std::optional<Rtypeface> typeface{};
};

struct Rcursordesc {
  Tlines frames;  // up to 25 picture names
  int command = 0, animspeed = 5, clickx = 0, clicky = 0;
};

struct Ritemframedesc {
  std::string picture, script;
};
struct Ritemstatedesc {
  std::vector<Ritemframedesc> frames;  // up to 25
  int animspeed = 5;
};

struct Rframedesc {
  std::string image1, image2, script;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
struct Rstatedesc {
  std::vector<Rframedesc> frames;  // up to 30
  int animspeed = 5;
  int width = 0, height = 0, middlex = 0, middley = 0;  // characters only
};

// The script and sound-name lists of an owner: absent lists write no block.
struct Rscriptowner {
  std::optional<Tlines> script;
  std::optional<Tlines> sounds;
};

struct Ritemdesc : Rscriptowner {
  std::string name;
  std::array<Ritemstatedesc, 10> states;
};

struct Robjectdesc {
  std::string name;
  int width = 32, height = 32;
  bool drawadd = false;
  std::array<Rstatedesc, 10> states;
};

struct Rcharacterdesc {
  std::string name;
  int textcolor = 0xFFFFFF, walkspeed = 10;
  bool dontzoom = false, useleft = false, memres = false, ghost = false;
  std::string walksound;
  Tlines extranames;  // up to 20
  int defaultfont = 1, charzoom = 100;
  std::array<Rstatedesc, 36> states;
};

struct Rroomchardesc : Rscriptowner {
  std::string instance, source, room;
  int x = 0, y = 0, direction = 1;
  bool moveable = true;
};

struct Rroomobjdesc : Rscriptowner {
  std::string instance, source;
  int x = 0, y = 0, state = 1, viewstyle = 1, viewpoint = 0;
  std::optional<int> middleplus;  // 3.5 layout only; 2 x viewpoint when absent
};

struct Rfxshapedesc {
  bool active = false;
  std::optional<bool> useroompos = false;  // empty field when absent
  int style = 0;
  std::string roomname;
  int middle = 0, mirrorx = 0, mirrory = 0, strength = 1;
  std::array<int, 8> corners{};
};

struct Rcellscriptdesc {
  int x = 1, y = 1;
  bool longform = true;  // "#XXXYYY" header; false: "XXYY"
  Tlines lines;
};

struct Rroomdesc : Rscriptowner {
  std::string name;
  int width = 0, height = 0, posx = 0, posy = 0;  // 0 size = the game's
  int deepline1 = 0, deepline2 = 48, zoomfactor = 3;
  std::string mainimage, paraimage;
  bool fine = false;                        // doppelwalkmap
  std::array<int, 3> light{255, 255, 255};  // red, green, blue
  std::array<Rfxshapedesc, 3> fxshapes;
  bool hasitemmap = false;
  std::string itemmapline = "0;0;0;0;;;";  // left;top;cols;rows;itemwidth;itemheight;spacing
  bool walkfine = false;                   // the line holds 192 x 96 cells, else 96 x 48
  std::vector<std::uint8_t> walkblocked;   // column-major, 1 = blocked; empty = all free
  std::optional<int> walklength;           // the line cut or padded with "0" to this length
  std::optional<std::string> walkline;     // the line as written, instead of the above
  std::vector<Rcellscriptdesc> cellscripts;
  std::vector<Rroomobjdesc> objects;
};

struct Rscriptdesc : Rscriptowner {
  std::string name;
};

struct Rlangdesc {
  std::string name;
  std::array<Tlines, 9> runs;  // speech .. kommandos
};

struct Rpresetdesc {
  std::string name;
  int typ = 1;
  std::array<std::array<int, 6>, 6> values{};
};

// The settings of game.001, named after the engine globals they set.
struct Rsettingsdesc {
  bool use_bgimage = false;
  std::string bgimage, startscript, mainscriptname, anyroomname;
  int screenchange = 0;
  bool menutextbutton = false, showlinkitem = false, showactiontext = true, taskbaron = false;
  bool defaultblurmode = true, taskbarattop = false, stackitems = false, taskbarauto = false;
  int actiontexty = 10;
  bool usemenuroom = false;
  std::string menuroomname;
  int taskbarheight = 60;
  std::string taskbarroomname;
  int taskbarmode = 0;
  bool taskbarhide = false;
  int mousemode = 0;  // 0 normal, 1 intelligent, 2 donothing
  bool usewheel = false;
  int menufade = 500, textscenefade = 500, transparency = 0;
  int menuhicolor = 0x00FFFF, menubgcolor = 0x000000, menutextcolor = 0xFFFFFF;
  int offspeechcolor = 0xFFFFFF;
  std::optional<int> infocolor = 0xFFFFFF;
  int textscenelayout = 2, textscenemark = 1;
  int textscenemarkcolor = 0x0000FF, textscenecolor = 0x888888, textscenehicolor = 0xC0C0C0;
  int textscenebgcolor = 0xFFFBF0;
  bool textsceneitems = false, duckmusic = false, usecoin = false, rightclickcoin = false;
  std::string coinroomname;
  int coinfadetime = 40, coinoffsety = 75, coinoffsetx = 100;
  std::string linkword = "with", giveword = "to", walkword = "Walk to";
};

// A picture the builder draws: a filled rectangle, with a transparent
// border of `border` pixels when border > 0; or an SVG drawing rendered at
// the picture's size.
struct Rpicturedesc {
  int width = 0, height = 0;  // 0 = the size of the first thing that names it
  std::uint32_t rgba = 0;     // 0 = a colour derived from the name
  int border = 0;
  std::optional<std::string> bytes;  // the content of a given file instead
  std::optional<std::string> svg{};  // an SVG document to render instead; {} keeps {w, h, rgba, border, bytes} whole
};

// A sound the builder makes, as 16-bit mono PCM WAV: a plain sine tone of ms
// and hz, or a run of notes of one wave form, each with its own envelope.
struct Rsounddesc {
  int ms = 200, hz = 440, rate = 22050;
  std::optional<std::string> bytes;  // the content of a given file instead
  enum Twave { sine, triangle, square, noise };
  // Initialised here, so that the tests' {ms, hz, rate, bytes} stay whole.
  std::vector<std::pair<int, int>> notes{};  // [hz, ms], hz 0 = a rest; empty = one note of hz and ms
  Twave wave = sine;
  std::optional<double> volume{};  // peak level 0..1; a plain tone without it keeps its 0.3, notes 0.5
};

struct Rlineop {
  std::string member;  // game.001 .. game.006, game.nfo, font.xml, fontdata.00N
  int line = 1;        // 1-based, in the member as the earlier operations left it
  enum Kind { replace, insert, remove } kind = replace;
  Tlines texts;   // replace: one text; insert: any number
  int count = 1;  // remove: lines removed
};

struct Rrawmember {
  std::string archive;  // game.dat, gfx.dat, ..., or a nested font archive "font.00N"
  std::string name;     // stored as given, "../x" and "/abs" included
  std::string bytes;
  bool protect = false;
};

struct Rrawdesc {
  std::optional<std::string> versionline;
  std::vector<Rlineop> lines;
  std::set<std::string> omit;  // "game.004", "gfx.dat/door.png", "hole.png", ...
  std::vector<Rrawmember> members;
};

struct Rgamedesc {
  std::string title = "Vellumark Game";
  int width = 640, height = 480;
  std::string version = "3.5";
  std::optional<std::string> password;  // 20 characters; writes game.005
  bool protectall = false;
  std::set<std::string> protect;  // "door.png" or "gfx.dat/door.png"

  std::vector<Rfontdesc> fonts;
  Rsettingsdesc settings;
  std::array<Rpresetdesc, 25> presets;
  std::vector<std::pair<std::string, bool>> booleans;
  std::vector<std::pair<std::string, std::string>> commands;
  Tlines mediapool, gamepool;  // free lines after "Mediapool :" and "Gamepool :"
  std::vector<std::pair<std::string, std::string>> images, sounds, music, movies;

  std::array<Rcursordesc, 10> cursors;
  std::vector<Ritemdesc> items;
  std::vector<Robjectdesc> objects;
  std::vector<Rcharacterdesc> characters;
  std::vector<Rroomchardesc> roomchars;
  std::vector<Rroomdesc> rooms;
  std::vector<Rscriptdesc> scripts;
  std::optional<std::pair<Rlangdesc, std::vector<Rlangdesc>>> languages;  // base, others

  std::map<std::string, Rpicturedesc> pictures;
  std::map<std::string, Rsounddesc> soundfiles;   // sounds and music by pool name
  Rsounddesc tone;                                // sounds and music not in soundfiles
  std::map<std::string, std::string> moviefiles;  // movie pool name -> file content
  std::set<std::string> missing;                  // pool names left out of their archive
  std::set<std::string> unpooled;                 // picture names not added to the image pool
  std::optional<Rpicturedesc> loading;
  std::optional<Rtypeface> systemfont;  // font.png and font.xml from a typeface; else bars
  Rrawdesc raw;
};

// ---- building -------------------------------------------------------------------
// Every failure (a malformed description, a value that does not fit its
// fixed-position field, a file that cannot be written) raises TEngineError.

// The model of a description; relative file names are taken from basedir.
// "mode": "large" or "max" fills the tables with generated content.
Rgamedesc parsedescription(const Tjson& description, const fs::path& basedir = {});
Rgamedesc parsedescriptionfile(const fs::path& file);

// Generated games for benchmarks: "large" and "max" (every table full).
Rgamedesc generatedgame(const std::string& mode);

// Adds what a model built in code leaves implicit and a parsed description
// gets anyway: image-pool entries for every picture named, the default
// password when members are protected. Idempotent.
void completegame(Rgamedesc& game);

// The six text members of game.dat (and the other text files the builder
// writes: game.nfo, font.xml, fontdata.00N) after the raw line operations,
// as the bytes written. Omitted members are absent.
std::map<std::string, std::string> textmembers(const Rgamedesc& game);

// Writes outdir/data with everything the game needs.
void writegame(const Rgamedesc& game, const fs::path& outdir);

// ---- helpers for tests --------------------------------------------------------------
// The walk-map line of rows of "#" (blocked) and "." (free), cells past the
// rows blocked: 2 characters a cell, column-major.
std::string walkmapline(const std::vector<std::string>& rows, bool fine);
// An 8-bit RGBA PNG of the pixels (0xRRGGBBAA, row by row); a 16-bit mono
// PCM WAV sine tone of rate x ms / 1000 samples.
std::string pngbytes(int width, int height, const std::vector<std::uint32_t>& rgba);
std::string wavbytes(int ms, int hz, int rate);
// The WAV file of a sound description (notes, wave form, volume).
std::string soundbytes(const Rsounddesc& sound);

// A game font whose glyphs come from the typeface: cells that hold every
// glyph on one baseline, advances as the widths and the drawn widths where
// the ink reaches past them.
Rfontdesc typefacefont(const Rtypeface& typeface);

}  // namespace vm::mkgame
