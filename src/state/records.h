// The record types of the game state: the world (rooms, objects, characters,
// items), scripts and variables, texts and the interface, media, and the
// screen-effect, particle and bolt state. Plain records without behaviour;
// fields keep the engine's names (German words included) and their declared
// order. Every field starts zero, false or empty; the loader sets what a
// game needs (image slots -99, queued states of room objects 255, ...).
//
// Sections: helper records - world - scripts and variables - texts and
// interface - media - screen effects and particles
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/base.h"
#include "core/stringlist.h"
#include "state/integerlist.h"
#include "sys/audio.h"

namespace vm {

// Calls f on every entry of the chunks of t that have storage, in index
// order, without allocating any: for walking a lazy table's contents.
template <class T, int Lo, int Hi, int Chunk, class F>
void forallocated(LazyTable<T, Lo, Hi, Chunk>& t, F f) {
  for (int c = Lo; c <= Hi; c += Chunk) {
    if (!t.allocated(c)) continue;
    for (int i = c; i < c + Chunk && i <= Hi; ++i) f(t[i]);
  }
}
template <class T, int Lo, int Hi, int Chunk, class F>
void forallocated(const LazyTable<T, Lo, Hi, Chunk>& t, F f) {
  for (int c = Lo; c <= Hi; c += Chunk) {
    if (!t.allocated(c)) continue;
    for (int i = c; i < c + Chunk && i <= Hi; ++i) f(t[i]);
  }
}

// ---- helper records ----------------------------------------------------------------
// Reading position in a script: line 0-based, column 1-based.
struct Rlinecol {
  Integer line = 0;
  Integer column = 0;
  friend bool operator==(const Rlinecol&, const Rlinecol&) = default;
};

// A walk-map cell: two flags in one byte, since a room holds 18432 cells.
// Its script list, when it has one, lives in the room's cellscripts map
// (most cells have none).
struct Rwalkcell {
  bool blocked : 1 = false;    // not walkable
  bool hasscript : 1 = false;  // the cell has a script
  friend bool operator==(const Rwalkcell&, const Rwalkcell&) = default;
};
static_assert(sizeof(Rwalkcell) == 1);

// One animation frame of an object or character definition.
struct Rframe {
  std::string image1;       // picture name (image pool name)
  std::string image2;       // second picture
  std::string skriptzeile;  // script line run when the frame is shown; empty = none
  Integer x1 = 0, y1 = 0;   // offset of picture 1 from the reference point
  Integer x2 = 0, y2 = 0;   // offset of picture 2
  // imagetable slots once loaded; -99 = not yet resolved. Every frame starts
  // unresolved, also the ones that lazy storage never allocates.
  Integer image1num = -99;
  Integer image2num = -99;
};

// ---- world -------------------------------------------------------------------------
// Frames are stored flat: frame j of state k is entry (k - 1) x 30 + j. The
// frame arrays are allocated ten frames at a time, on first write: most
// states use a few frames of their thirty.
using Robjframes = LazyTable<Rframe, 1, 300, 10>;
using Rcharframes = LazyTable<Rframe, 1, 1080, 10>;
// Item frame j of state k: picture name at (k - 1) x 50 + 2j - 1, its frame
// script line in the entry after it. Allocated one state at a time.
using Ritemframes = LazyTable<std::string, 1, 500, 50>;

// Object definition (table objects).
struct Robj {
  std::string name;
  Robjframes frame;  // 10 states x 30 frames
  Integer stat = 0;
  Table<Byte, 1, 10> animspeed;  // steps per frame, per state
  Table<Byte, 1, 10> ani_count;  // frames per state
  Word width = 0, height = 0;
  Boolean drawadd = false;  // additive blending in the object's own light
};

// Character definition (table characters).
struct Rcharacter {
  std::string name;
  Table<Byte, 1, 36> animspeed;
  Table<Byte, 1, 36> ani_count;
  Table<Word, 1, 36> width;
  Table<Word, 1, 36> height;
  TColor textcolor = 0;
  Table<TPoint, 1, 36> middle;  // reference (foot) point per state
  Table<std::string, 1, 20> extranames;
  Integer walkspeed = 0;
  Boolean dontzoom = false;
  Boolean useleft = false;
  Boolean memres = false;  // pictures stay loaded
  Boolean ghost = false;   // does not block other characters' paths
  std::string walksound_name;
  Integer defaultfont = 0;  // fontlist number of the speech font
  Integer charzoom = 0;     // percent
  Rcharframes frame;        // 36 states x 30 frames
};

// Inventory item (table items).
struct RItem {
  std::string name;
  Table<Integer, 1, 10> animspeed;
  Ritemframes frame;  // 10 states x 25 frames x (picture name, frame script line)
  TStringList skript;
  TStringList exlist;  // sound names the script uses
  Table<Integer, 1, 10> ani_step;
  Table<Integer, 1, 10> ani_pos;
  Table<Integer, 1, 10> ani_count;
  Integer zustand = 0;  // current state 1..10
  Boolean doscriptline = false;
  Table<Byte, 1, 10> zustand_speicher;  // queued states
};

// Object instance in a room (Rroom.objekt); an empty instance is a free slot.
struct Rroomobj {
  std::string source;    // name of the object definition
  std::string instance;  // instance name; empty = free slot
  TPoint sollpos;        // target of a movement
  Integer movetime = 0;
  Double movespeed = 0;  // pixels per step
  TPoint2 speedxy;       // per-step movement vector
  TPoint2 position;
  Integer zustand = 0;  // current state 1..10
  Boolean doscriptline = false;
  Integer viewstyle = 0;  // 0 behind the characters, 1 among them at middleplus, 2 in front
  Integer viewpoint = 0;
  Integer middleplus = 0;  // depth line 1..96 of a layer-1 object
  TStringList skript;
  TStringList exlist;
  Integer inst_zustand = 0;
  Table<Byte, 1, 10> zustand_speicher;  // queued states
  Table<Byte, 1, 10> ani_step;
  Table<Byte, 1, 10> ani_pos;
  Table<Integer, 1, 3> lightsoll;  // red, green, blue
  Table<Integer, 1, 3> lightist;
  Byte alphasoll = 0;
  Byte alphaist = 0;
  Integer sourcenum = 0;  // objects index of source; -1 = not found
  // The instance name the game data gave the slot: kept when a script
  // removes the instance, so that a save made before can bring it back.
  std::string definedinstance;
};

// A room's distortion shape (Rroom.fxshape).
struct Rfxshape {
  Boolean active = false;
  Boolean useroompos = false;
  Integer style = 0;  // 0 reflection, 1 mirror, 2 particle mask
  std::string roomname;
  Integer middle = 0;
  TPoint ziehmitte;
  TPoint mirrorview;
  Cardinal strength = 0;
  Table<TPoint, 1, 4> ecken;  // the four corners
};

// Walk map of a room, indexed walkmap[x][y], x the column 1..192, y the row
// 1..96. Stored one byte a cell, allocated in two halves of 96 columns on
// the first write, so a coarse room (96 x 48 cells used) takes one half.
// Reading through a const reference never allocates.
using Rwalkmap = LazyTable<Table<Rwalkcell, 1, 96>, 1, 192, 96>;
// Room objects, allocated 20 slots at a time on the first write.
using Rroomobjects = LazyTable<Rroomobj, 1, 200, 20>;

// Room (table rooms); an empty name is a free slot.
struct Rroom {
  TStringList skript;
  TStringList exlist;
  std::string name;
  Integer width = 0, height = 0;
  Integer wx = 0;   // horizontal offset of the room picture (side-bar width)
  TPoint position;  // scroll position
  TPoint sollpos;   // target scroll position
  Integer deepline1 = 0, deepline2 = 0;
  Integer zoomfactor = 0;
  std::string mainimage;
  std::string paraimage;
  Rwalkmap walkmap;
  Rroomobjects objekt;
  Integer maxobj = 0;             // object slots in use
  Boolean doppelwalkmap = false;  // fine grid 192 x 96 (else 96 x 48)
  Boolean has_itemmap = false;
  TRect itemmap;  // origin left/top, right columns, bottom rows
  Double itemheight = 0, itemwidth = 0;
  Integer itemspacing = 0;
  Table<Integer, 1, 3> light;  // target room light
  Table<Integer, 1, 3> lightist;
  Table<Rfxshape, 1, 3> fxshape;

  // Script lists of the walk-map cells that have one, keyed (x, y).
  std::map<std::pair<Integer, Integer>, TStringList> cellscripts;
  // The script list of cell (x, y), created empty when it has none.
  TStringList& cellscript(int x, int y);
  // The script list of cell (x, y), or nullptr.
  TStringList* findcellscript(int x, int y);
  const TStringList* findcellscript(int x, int y) const;
};

// Character instance (table roomchars); an empty instance is a free slot.
// The walk-sound fields are also touched by the audio thread's stream
// procedure, through std::atomic_ref (the Int64 is 8-byte aligned).
struct Rroomchar {
  std::string lookbackup;  // statement to run once the character stands still
  Table<Byte, 1, 3> lightist;
  Table<Byte, 1, 3> lightsoll;
  Double zoom = 0;
  Integer charzoom_ist = 0;
  Integer charzoom_soll = 0;
  Boolean stopzoom = false;
  Integer lastspeech = 0;
  std::string source;    // name of the character definition
  std::string instance;  // instance name; empty = free slot
  std::string iswhere;   // room the character is in
  TPoint2 position;
  Byte startdirection = 0;  // 1 towards the viewer, 2 away, 3 right, 4 left
  Integer aktion = 0;       // current state 1..36
  Boolean doscriptline = false;
  Boolean moveable = false;
  Table<Byte, 1, 10> zustandspeicher;  // queued states
  Integer aktionbackup = 0;
  Table<Byte, 1, 36> anistep;
  Table<Byte, 1, 36> anipos;
  TStringList charskript;
  TStringList exlist;
  Integer boredcount1 = 0, boredcount2 = 0;
  Boolean hasbored = false;
  Integer speaktime = 0;
  Integer fadetime = 0;
  std::string speaktext;
  Integer speakfont = 0;
  Integer usefont = 0;
  TPoint walkto;    // walk-map cell walked to
  TPoint nextstep;  // last step taken, -2..2 cells per axis
  Boolean walksound_on = false;
  audio::handle walksound = 0;             // playback stream
  audio::handle walksound_decode = 0;      // decoding stream
  alignas(8) Int64 walksound_padding = 0;  // bytes of silence still to deliver
  audio::handle walksound_dsp = 0;
  Single walksound_freq = 0;
  std::string walksound_name;
  TPoint lastpos;                  // cell of the last walk-cell script check
  Boolean dowait = false;          // the cutscene or event context waits for it
  Boolean dowait2 = false;         // the loop1 context
  Boolean dowait3 = false;         // the loop2 context
  Boolean dowait4 = false;         // the main script
  Table<Boolean, 1, 100> dowait5;  // function slot n
  TPoint lastwalkto;
  TPoint2 walkpixel;  // pixels still to cover; drawn at position - walkpixel
  TPoint2 walkrest;
  Boolean iswalking = false;
  Integer turndelay = 0;
  Integer lookto = 0;  // facing to turn to; 999 = none
  Integer stepcount = 0;
  Boolean islinked = false;
  Boolean isrunning = false;
  std::string linkedto;
  Integer linkx = 0, linky = 0;
  Table<TPoint, 1, 255> steps;  // steps[stepcount] next, steps[1] the final cell
  Table<TStringList, 1, 5> inventory;
  Table<Integer, 1, 5> inventory_pos;
  Table<TIntegerList, 1, 5> inventorycount;  // parallel to inventory
  Byte alphasoll = 0;
  Byte alphaist = 0;
  Integer sourcenum = 0;  // characters index of source; -1 = not found
};

// ---- scripts and variables ---------------------------------------------------------
// A named script (table scripts): cutscene, function, text scene or main script.
struct Rcutscene {
  std::string name;
  TStringList skript;
  TStringList exlist;
};

// A running function (table functionslots); an empty scriptname is a free slot.
struct Rfunction {
  std::string scriptname;
  Integer loopcount = 0;  // remaining runs; -1 = endless
  TStringList scriptpart;
  Integer warten = 0;  // wait counter in steps
  Boolean loop2style = false;
  Boolean switch_ = false;  // the field "switch" (a C++ keyword)
};

// The running cutscene (single record cutmode).
struct Rcutmode {
  Boolean incutscene = false;
  Boolean fakecut = false;
  Boolean jumpover = false;  // being skipped
  std::string lastmusic;
  std::string lastroom;
  Boolean notalk = false;
  std::string name_of_scene;
  Rlinecol position;
};

// Number or string variable (table gameints); an empty name is a free slot.
struct Rgameint {
  std::string name;
  Boolean isstring = false;
  std::string text;
  Integer wert = 0;      // rounded value
  Double kommawert = 0;  // value with its decimals
};

// Boolean variable (table gamebools).
struct RGamebool {
  std::string name;
  Boolean checked = false;
  Boolean defined = false;  // named by the game data, not created by a script
};

// Entry of the recent-number cache (table recentnums, newest first).
struct Rrecentnum {
  std::string name;
  Integer pos = 0;  // gameints slot
};

// Object group (table groups).
struct RGroup {
  std::string name;
  Table<std::string, 1, 20> objs;
  Table<TPoint, 1, 20> objxy;
};

// ---- texts and interface ---------------------------------------------------------
// A named text line on screen (table textlines); an empty name is a free slot.
struct RTextline {
  std::string name;
  std::string realtext;   // as the script gave it
  std::string showntext;  // after placeholder substitution
  Integer fontnum = 0;    // fontlist number; 100 = system font
  TColor farbe = 0;
  Boolean zeigen = false;
  TPoint2 pos;
  Integer binded = 0;  // 0 screen, 1 room bindtext, 2 menu room, 3 always-present room, 4 taskbar
  std::string bindtext;
  Integer fadetime = 0;
  Byte fadebyte = 0;
  Boolean goesdown = false;
  TPoint sollpos;
  Integer movetime = 0;
  Double movespeed = 0;
  TPoint2 speedxy;
  Integer align = 0;  // 0 left, 1 centre, 2 right
};

// Visibility of the rows of every text scene: rows[scene][level][row], scene
// the scripts index, -1 never set, 0 hidden, 1 shown. Allocated 100 scenes
// at a time on the first write.
using Rtextrows = LazyTable<Table<Table<ShortInt, 1, 9>, 1, 9>, 1, 5000, 100>;

// The dialogue text scene (single record textmode).
struct Rtextmode {
  Boolean intextscene = false;
  Boolean notalk = false;
  std::string name_of_scene;
  Integer currentlevel = 0;  // 1..9
  Integer phase = 0;
  TStringList zwischen;  // rows built for the current level
  Rtextrows rows;
  Integer rowcount = 0;
  Integer mouseover = 0;  // row under the mouse, 0 none
  Integer x = 0, y = 0, width = 0, itemsize = 0;
  Boolean use_bgimage = false;
  std::string bgimage;
};

// The text-entry field (single record textentry).
struct Entertextstuff {
  Boolean active = false;
  TPoint pos;
  Integer font = 0;
  Integer maxchar = 0;
  TColor color = 0;
  std::string displaytext;
  std::string showntext;
  Integer giveover = 0;  // gameints slot receiving the text
  Integer cursorpos = 0;
  Integer startpos = 0;
  std::string backup;
};

// The developer console (single record console).
struct Rkonsole {
  Boolean active = false;
  TStringList liste;  // the log, at most 100 lines
  std::string zeile;  // the input line
  Integer pos = 0;
  Integer maxpos = 0;
  Integer scrollpos = 0;
};

// Cursors and commands (single record mousedata).
struct Rmouse {
  Table<std::string, 1, 250> frame;  // cursor k: entries (k - 1) x 25 + 1 .. k x 25
  Table<Integer, 1, 10> commands;    // c > 2: commandtable entry c - 2; 1, 2: walking
  Integer currentbefehl = 0;         // cursor in use 1..10
  Boolean intelligent = false;
  Boolean donothing = false;
  Integer instmouse = 0;
  Integer rightclick = 0;
  Boolean usewheel = false;
  Integer wheelisup = 0, wheelisdown = 0;
  Table<Integer, 1, 10> animspeed;
  Table<Integer, 1, 10> ani_step;
  Table<Integer, 1, 10> ani_pos;
  Table<Integer, 1, 10> ani_count;
  Table<TPoint, 1, 10> clickpoint;  // hot spot per cursor
};

// A bitmap font (table fontlist).
struct Rfont {
  Integer bmpcount = 0;  // glyph sheets
  Integer patwidth = 0, patheight = 0;
  Integer rowcount = 0, colcount = 0;
  Table<Integer, 32, 255> charwidths;   // advance per code-page byte
  Table<Integer, 32, 255> charwidths2;  // glyph width per code-page byte
  Table<Integer, 1, 30> images;         // the glyph sheets' image indexes
  Integer charset = 0;                  // code page 0..9
  std::string charsetname;
  Integer fading = 0;   // fade steps
  Integer spacing = 0;  // extra pixels after each character
};

// One language's text lists (baselang and table langs).
struct RLang {
  TStringList speech;
  TStringList voicespeech;
  TStringList offspeech;
  TStringList voiceoffspeech;
  TStringList showinfo;
  TStringList textout;
  TStringList setstring;
  TStringList row;
  TStringList kommandos;  // translated command and interface words
  std::string name;
};

// A command (verb) of the game (table commandtable).
struct Rcommand {
  std::string id;        // lower case
  std::string text;      // shown text, in the current language
  std::string origtext;  // the text in the game's own language
};

// Brace-table entries: a "{" and its matching "}".
struct Rmainjump {
  Integer line = 0, column = 0;              // of the "{" in the main script
  Integer targetline = 0, targetcolumn = 0;  // of its "}"
};
struct Rloopjump {
  Integer position = 0;  // column of the "{" in the loop block
  Integer target = 0;    // column of its "}"
};

// Keyboard state of one virtual key (table keystates).
struct Rkeystate {
  Byte down = 0;          // a down event is pending
  Byte held = 0;          // the key is held
  Integer countdown = 0;  // steps the down event stays visible; -1 idle
};

// ---- media -----------------------------------------------------------------------
// A media pool: name and file extension (lower case, 3 characters) per member.
// Allocated 500 names at a time: most games fill a small part of a pool.
struct Rmediaspeicher {
  LazyTable<std::string, 1, 15000, 500> name;
  LazyTable<std::string, 1, 15000, 500> endung;
};

// An image slot (table imagetable, loadingimage, holeimage); id -1 = free.
struct Rimg {
  Integer id = 0;    // framework image index
  std::string name;  // prefix + "_" + name
  Integer width = 0, height = 0;
};

// The full-screen image-sequence animation (single record animation).
struct Rmovie {
  std::string name;
  Boolean active = false;
  Integer fps = 0;
  Double step = 0;  // frames advanced per logic step
  Table<Integer, 1, 500> images;
  Integer count = 0;
  TRect display;
  Integer anipos = 0;
  Double anistep = 0;
};

// An audio effect preset (table dspeffects).
struct Rdsp {
  std::string name;
  Integer typ = 0;                         // 1 freeverb, 2 echo, 3 chorus, 4 distortion, 5 phaser
  Table<Table<Single, 1, 6>, 1, 6> werte;  // werte[row][value]; row k for effect type k
};

// A picture of which only "zero or not" matters: the particle mask. One byte
// a pixel; a pixel outside the picture reads as not zero.
struct Rpicturemask {
  Integer width = 0, height = 0;
  std::vector<Byte> pixels;  // row by row
  Byte pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 1;
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

// ---- screen effects and particles ---------------------------------------------------
// The screen-effect state (single record effects). Alpha fields hold an alpha
// shifted left by 24, ready to be added to a colour.
struct Reffects {
  Boolean fog = false;
  Cardinal fogalpha = 0;  // target
  Cardinal fognow = 0;    // current
  Boolean fogfade = false;
  Boolean noise = false;
  Cardinal noisealpha = 0;
  Cardinal noisenow = 0;
  Boolean noisefade = false;
  Integer noiseframe = 0;  // 0..15
  Boolean colornoise = false;
  Cardinal colornoisealpha = 0;
  Cardinal colornoisenow = 0;
  Boolean colornoisefade = false;
  Integer colornoiseframe = 0;
  Boolean scanlines = false;
  Cardinal scanlinealpha = 0;
  Boolean monitor = false;
  Cardinal monitoralpha = 0;
  Integer monitorline = 0;
  Integer monitorcount = 0;  // 1..50
  Boolean super8 = false;
  Table<Integer, 1, 3> scratchx;
  Table<Integer, 1, 3> scratchspeed;
  Integer flicker = 0;  // 1..5
  Boolean flickerup = false;
  Integer dustcount = 0;
  Table<Table<TPoint2, 1, 4>, 1, 2> dust;  // two quads
  Boolean slowmotion = false;
  Integer slowtarget = 0;  // 88..254; 255 = normal speed
  Integer slownow = 0;
  Boolean slowfade = false;
  Double lastspeed = 0;  // timer speed last applied to the channel pitches
  Boolean flip = false;
  Boolean mirror = false;
  Boolean pixelate = false;
  Integer pixellevel = 0;  // 1..3
  Boolean glow = false;
  Cardinal glowalpha = 0;
  Double glowshift = 0;  // 0..1
  Boolean glowfade = false;
  Integer glowtype = 0;  // 1 bloom, 2 emboss, 3 whoosh, 4 hell, 5 bright
  Boolean glowrising = false;
  Boolean heat = false;
  // Sideways offset 0..2 per screen line, for every game height start-up
  // accepts (up to 8192).
  Table<Byte, 0, 8192> heatlines;
  Byte heatlevel = 0;
  Boolean heatfade = false;
  Integer heatcount = 0;
  Byte heatpass = 0;
  Byte heatdelay = 0;
  Boolean motionblur = false;
  Integer ghostindex = 0;  // 1..5
  Cardinal motionalpha = 0;
  Integer motioncount = 0;
  Boolean ghostcapture = false;
  Boolean drugged = false;
  Integer druggedstrength = 0;  // 10..500
  Table<TPoint, 1, 4> cornertargets;
  Table<TPoint, 1, 4> corners;
  Boolean ghostkeepcorners = false;
  Table<Table<TPoint2, 1, 4>, 1, 5> ghostcorners;  // per ghost slot
  Boolean underwater = false;
  Integer underwatercount = 0;  // 1..64
  Integer underwaterpass = 0;
  Boolean classicdark = false;
  Boolean whiteflash = false;
  Integer flashin = 0, flashout = 0;  // steps
  Byte flashalpha = 0;
  Byte flashcount = 0;
  Boolean zoom = false;
  Integer zoomx = 0, zoomy = 0;
  Integer zoomtarget = 0;  // percent, even
  Boolean zoomfade = false;
  Boolean zoomfadeslow = false;
  Integer zoomnow = 0;
  Boolean negative = false;
  Boolean warpspeed = false;
  Integer warpstrength = 0;
};

// One particle (table particles).
struct Rparticle {
  Double x = 0, y = 0;  // screen pixels
  Double angle = 0;     // radians, 0..2 pi
  Integer source = 0;   // objects index
  Integer zustand = 0;
  Boolean active = false;
  Table<Integer, 1, 10> ani_step;
  Table<Integer, 1, 10> ani_pos;
  Double speedfactor = 0;
  Integer grace = 0;  // steps not removed for being off screen
};

// The particle parameters (single record particleset).
struct Rparticleset {
  Boolean active = false;
  Integer spawndelay = 0;
  Integer speed = 0;  // -1 = no particle set defined
  Double targetdriftx = 0, targetdrifty = 0;
  Double driftx = 0, drifty = 0;
  Integer direction = 0;       // degrees
  Integer speedvariation = 0;  // percent
  Integer source = 0;          // objects index; -1 = none
  Integer statecount = 0;
  Integer rotation = 0;  // degrees a step
  Integer spawncounter = 0;
  Integer layer = 0;  // 1 front, 2 behindfront, 3 behindmiddle, 4 back
};

// One lightning bolt (table bolts).
struct Rbolt {
  Boolean active = false;
  Single x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  Integer color = 0;
  Integer points = 0;  // inner points, at most 20
  Integer jitter = 0;
  Table<TPoint2, 1, 20> now;
  Table<TPoint2, 1, 20> previous;
  Integer interval = 0;  // at most 10
  Integer countdown = 0;
};

}  // namespace vm
