// The whole state of a running game: every table, array, list and scalar
// through which the loader, the interpreter, the logic step, the input
// handlers and the renderers talk to each other, as members of one struct
// with one process-wide instance, g. Names, types, index ranges and initial
// values are the engine's; a member without an initializer starts zero,
// false, empty or null. Values the loader sets start zero or empty too.
//
// Threads: everything belongs to the main thread, except the padding
// counters and decoder handles of the sound pools and of the walk sounds,
// which the audio thread's stream procedures touch through std::atomic_ref.
//
// Sections: tables of records - single records - arrays - lists - audio
// channel pools - engine state and timing - focus, commands, hover and clicks
// - script execution - counts - text, speech and the text scene - rooms,
// camera and overlays - built-in menu - audio - video - visual effects and
// particles - developer mode - host, window and graphics - routines
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "core/base.h"
#include "core/stringlist.h"
#include "state/integerlist.h"
#include "state/names.h"
#include "state/recentnums.h"
#include "state/records.h"
#include "state/trackedtable.h"
#include "sys/audio.h"

namespace vm {

// The framework's and the host's objects, referred to but not owned here.
class TGfxDevice;
class TGfxCanvas;
class TGfxImages;
class TGfxFonts;
class TGfxRenderTargets;
class Tmainwin;
class Tvideoform;
// The video layer's objects behind the playing video.
namespace video {
class Tgraph;
class Tcontrol;
class Tevent;
class Tseeking;
class Trenderer;
class Tconfig;
class Twindowless;
}  // namespace video

// Keyboard shift state of a mouse event: a bitmask of the modifier keys.
using Tshiftstate = Cardinal;

// ---- engine states ------------------------------------------------------------------------
// The engine state (gamestate) and the room fade state (fadestate), named so
// that a misspelt state does not compile. statetext gives each its engine
// text; none stands for the empty text (fadestate before any game is loaded,
// either once freeglobals has released it).
enum class Tgamestate : std::uint8_t {
  none,
  prepreloading,
  preloading,
  loading,
  isloading,
  loadingdone,
  ingame,
  closing
};
// leer: no room shown; fadein: fading in; voll: shown (clicks are handled
// only here); fadeout: fading out.
enum class Tfadestate : std::uint8_t { none, leer, fadein, voll, fadeout };
std::string_view statetext(Tgamestate state);
std::string_view statetext(Tfadestate state);
// For test failure messages.
void PrintTo(Tgamestate state, std::ostream* out);
void PrintTo(Tfadestate state, std::ostream* out);

struct Rglobals {
  // ---- tables of records -----------------------------------------------------------
  // Tracked: a reset rebuilds only the entries handed out for writing.
  TrackedTable<Rroom, 1, 1000> rooms;           // count roomcount
  TrackedTable<Robj, 1, 3000> objects;          // object definitions
  TrackedTable<Rcharacter, 1, 300> characters;  // character definitions
  TrackedTable<Rroomchar, 1, 300> roomchars;    // count roomcharcount; most code visits 1..127
  TrackedTable<RItem, 1, 1000> items;           // count itemcount
  TrackedTable<RGroup, 1, 25> groups;
  TrackedTable<Rcutscene, 1, 5000> scripts;
  Ttrackedindex<decltype(scripts), &Rcutscene::name> scriptnameindex;  // through scriptindex only
  TrackedTable<Rfunction, 1, 100> functionslots;  // script contexts "obf" + slot
  TrackedTable<Rgameint, 1, 3000> gameints;
  Ttrackedindex<decltype(gameints), &Rgameint::name> gameintindex;  // through variableindex only
  TrackedTable<RGamebool, 1, 1000> gamebools;
  // The save reader's name lookups, kept in step with their tables from one
  // load to the next instead of built for each (through savegame.cpp only).
  Ttrackedindex<decltype(rooms), &Rroom::name> roomnameindex;
  Ttrackedindex<decltype(items), &RItem::name> itemnameindex;
  Ttrackedindex<decltype(roomchars), &Rroomchar::instance> roomcharnameindex;
  Trecentnums recentnums;  // newest first
  TrackedTable<RTextline, 1, 1000> textlines;
  TrackedTable<Rfont, 1, 100> fontlist;  // count fontcount; font 100 means the system font
  // Slots 1..15100 are handed out; -1 is the scratch slot used when none is
  // free; 0 is never used.
  TrackedTable<Rimg, -1, 15100> imagetable;
  TrackedTable<RLang, 1, 10> langs;
  TrackedTable<Rdsp, 1, 25> dspeffects;
  TrackedTable<Rparticle, 1, 500> particles;
  TrackedTable<Rbolt, 1, 10> bolts;

  // ---- single records --------------------------------------------------------------
  RLang baselang;  // language 0, the game's own
  Rcutmode cutmode;
  Rtextmode textmode;
  Entertextstuff textentry;
  Rkonsole console;
  Rmouse mousedata;
  Rmovie animation;
  Rimg loadingimage;
  Rimg holeimage;
  Rmediaspeicher imagepool;  // members of gfx.dat
  Rmediaspeicher soundpool;  // sfx.dat
  Rmediaspeicher musicpool;  // music.dat
  Rmediaspeicher moviepool;  // movie.dat
  Reffects effects;
  Rparticleset particleset;
  // Work areas of the audio effect presets: read from a playing effect,
  // overwritten from a preset, written back.
  audio::Tfreeverbparams freeverbparams;
  audio::Techoparams echoparams;
  audio::Tchorusparams chorusparams;
  audio::Tdistortionparams distortionparams;
  audio::Tphaserparams phaserparams;

  // ---- arrays ---------------------------------------------------------------------------
  Table<std::string, 1, 10> savenames;  // names of the ten save slots
  Table<Rcommand, 1, 20> commandtable;  // the game's commands (verbs)
  Table<std::string, 1, 100> timercommands;
  Table<Integer, 1, 100> timercounts;    // steps left; the statement runs at 0
  Table<std::string, 0, 41> soundnames;  // 1..40 used
  Table<std::string, 1, 10> loopnames;
  Table<std::string, 1, 9> textchoices;
  // The frame-time graph, one entry per logic step and game pixel column,
  // for every game width start-up accepts (up to 8192).
  Table<Integer, 1, 8192> fpsvalues;
  // Reading column and line per script context: 1 event queue, 2 loop1,
  // 3 loop2, 5 enter/exit queue, 5 + n function slot n.
  Table<Integer, 1, 106> ctxcolumn;
  Table<Integer, 1, 106> ctxline;
  Table<Rmainjump, 1, 100> mainjumps;  // brace table of the main script
  Table<Rloopjump, 1, 100> loop1jumps;
  Table<Rloopjump, 1, 100> loop2jumps;
  Table<Rkeystate, 0, 255> keystates;            // by virtual key code
  Table<Table<Byte, -2, 99>, -2, 197> pathgrid;  // pathgrid[x][y], 1 = blocked
  Table<TStringList, 1, 5> globalinventory;      // used while no character has the focus
  Table<Word, 1, 5> globalinventorypos;
  Table<TIntegerList, 1, 5> globalinventorycount;  // parallel to globalinventory
  // First render target of each room effect shape of style 0 (reflection)
  // and of style 1 (mirror).
  Table<Integer, 1, 3> fxshapetargets;
  Table<Integer, 1, 3> fxmirrortargets;

  // ---- lists ---------------------------------------------------------------------------
  TStringList eventqueue;  // queued event blocks (context 1)
  TStringList loop1queue;  // the current room's loop blocks
  TStringList loop2queue;
  TStringList enterexitqueue;  // enter and exit blocks, walk-cell scripts
  // Room characters whose pictures are loaded; states "0", "1", "2" (to be
  // unloaded), parallel.
  TStringList loadedcharnames;
  TStringList loadedcharsources;
  TStringList loadedcharstates;
  TStringList extractedsounds;  // sound files already taken out of sfx.dat
  TStringList numwarnings;      // variables already reported missing
  Rpicturemask particlemask;    // particles die on its zero pixels

  // ---- audio channel pools ---------------------------------------------------------
  Table<audio::handle, 0, 41> soundchannels;  // channels 1..40 used
  Table<audio::handle, 0, 41> sounddecoders;
  Table<audio::handle, 0, 41> soundfx;
  Table<Int64, 0, 41> soundpadding;  // bytes of silence still to deliver
  Table<Single, 0, 41> soundfreqs;   // base frequencies
  Table<audio::handle, 1, 20> speechchannels;
  Table<audio::handle, 1, 20> speechdecoders;
  Table<audio::handle, 0, 41> speechfx;
  Table<Int64, 1, 20> speechpadding;
  Table<Single, 1, 20> speechfreqs;
  Table<audio::handle, 1, 10> loopchannels;
  Table<audio::handle, 1, 10> loopdecoders;
  Table<audio::handle, 1, 10> loopfx;
  Table<Int64, 1, 10> looppadding;
  Table<Single, 1, 10> loopfreqs;
  Table<audio::handle, 1, 2> musicstreams;  // the two crossfade slots
  Table<audio::handle, 1, 2> musicmodules;
  Table<Single, 1, 2> musicstreamfreq;
  Table<Single, 1, 2> musicmodulefreq;

  // ---- engine state and timing ------------------------------------------------------------
  Tgamestate gamestate = Tgamestate::prepreloading;
  Tfadestate fadestate = Tfadestate::none;
  Boolean startfailed = false;
  std::string loadingstatus;
  Integer loadingalpha = 0;
  Boolean loadingshown = false;
  Integer activeroom = -1;   // rooms index of the room shown
  Integer screenchange = 0;  // room transition style 0..7
  Integer nextscreenchange = -1;
  Integer fadeprogress = 0;
  std::string pendingcommand;  // run when pendingcountdown reaches 1
  Integer pendingcountdown = 0;
  Integer pendingslot = 0;
  Integer stepcounter = 0;  // 0..49
  Integer burstcount = 0;   // 0..8
  Double lastclock = 0;     // clock values: days
  Double laststeptime = 0;
  Double steptimeunit = 0;  // one 20 ms step as a fraction of a day
  Double gamespeed = 1.0;
  int instancemutex = -1;  // the single-instance lock; -1 none

  // ---- focus, commands, hover and clicks --------------------------------------------------
  std::string focuschar = "\"none\"";  // the controlled character's instance name
  std::string lastfocuschar = "\"none\"";
  Integer selfchar = -1;       // roomchars index of the "self" character
  std::string currentcommand;  // command id, "link", "givelink"; empty = walk
  std::string linkcommand;
  std::string linkitem;
  Integer linkitemindex = 0;
  std::string linkitemname;  // with a leading flag character
  std::string linktext;
  std::string givelinkitem;
  std::string currentactiontext;
  std::string clickactiontext;
  std::string hovertarget;  // "obj", "chr", "ite", "bed", "sub", "any", "coi", "tsi" + number, or "walk"
  std::string lasthovertarget;
  Integer lasthoverroom = 0;
  std::string hovernamefor;
  std::string infotext;  // first character a flag
  std::string clicktarget;
  Integer clickeditem = 0;
  std::string pressedtarget;
  Integer pressedroom = 0;
  Integer pressedsubroom = 0;
  Integer pressedcoinroom = 0;
  std::string pendingaction;
  Boolean actionfound = false;
  TPoint actioncell;  // x -1 = none
  Boolean rightclickhandled = false;
  Boolean commandreset = false;
  Boolean hoverqueued = false;
  Boolean clickdeferred = false;
  Boolean releasedeferred = false;
  std::string heldclickbutton;  // "mbleft", "mbright", "mbmiddle"
  Integer heldclickx = 0;
  Integer heldclicky = 0;
  Tshiftstate heldclickshift = 0;
  Integer heldreleasex = 0;
  Integer heldreleasey = 0;
  Tshiftstate heldreleaseshift = 0;
  std::string heldreleasebutton;
  Integer dblclicktime = 0;
  TPoint mousexy;  // game coordinates
  Boolean mousedisabled = false;
  Boolean cursorvisible = true;
  Boolean cursorhidden = false;
  Integer iteminsertpos = -1;
  Integer iteminsertdelay = 0;
  Integer currentinventory = 1;  // 1..5
  Boolean stackitems = false;
  Rroomchar* hoverchar = nullptr;
  Rroomobj* drawnobj = nullptr;
  Rroomchar* drawnchar = nullptr;

  // ---- script execution -------------------------------------------------------------------
  Integer mainscript = -1;  // scripts index of the main script
  std::string mainscriptname;
  std::string startscript;
  Rlinecol mainpos;
  Integer currentfunction = 1;
  Boolean inloop1 = false;
  Boolean inloop2 = false;
  Boolean inmainscript = false;
  Boolean infunction = false;
  Boolean inenterexit = false;
  Boolean incutcontext = false;
  Boolean skipnext = false;
  Boolean skipfetched = false;
  std::string laststatement;
  Integer waitcut = 0;  // steps
  Integer waitmain = 0;
  Integer waitloop1 = 0;
  Integer waitloop2 = 0;
  Boolean realwaiting = false;
  Double realwaituntil = 0;  // movie-wait deadline in engineclock().monotonicms()
  std::string loop1text;
  std::string loop2text;
  std::string leveltext;
  std::string rowheader;
  Boolean loop2started = false;
  Boolean cutscenehides = false;
  Integer exprbase = 0;
  Double exprbasereal = 0;
  Double lastexprvalue = 0;

  // ---- counts ----------------------------------------------------------------------------
  Integer roomcount = 0;
  Integer roomcharcount = 0;
  Integer itemcount = 0;
  Integer fontcount = 0;
  Integer imagepoolcount = 0;
  Integer soundcount = 0;
  Integer musiccount = 0;

  // ---- text, speech and the text scene -------------------------------------------------------
  Boolean speechtexton = true;
  Integer textpace = 3;  // 2 fast, 3 normal, 4 slow
  Integer mainfont = 1;
  Integer langindex = 0;  // 0 baselang, 1..10 langs
  Integer systemfontindex = -1;
  Integer systemfontheight = 0;
  std::string offspeechtext;
  Integer offspeechfont = 0;
  Integer offspeechposx = 0;
  Integer offspeechposy = 0;
  Integer offspeechslot = 0;
  Integer offspeechtime = 0;
  Boolean offspeechvoice = false;
  Integer offspeechfade = 0;
  std::string offspeechalign = "center";  // "center", "left", "right"
  Integer offspeechcolor = 0;
  Integer infocolor = 0;
  Integer actiontexty = 0;
  Boolean showactiontext = false;
  Boolean actiontextvisible = false;
  Boolean showlinkitem = false;
  std::string walkword;
  std::string walkwordorig;
  std::string linkword;
  std::string linkwordorig;
  std::string giveword;
  std::string givewordorig;
  Integer textscenelayout = 2;
  Integer textscenemark = 1;  // 1..3
  Integer textscenemarkcolor = 0;
  Integer textscenecolor = 0x888888;
  Integer textscenehicolor = 0xC0C0C0;
  Integer textscenebgcolor = 0xF0FBFF;
  Boolean textsceneitems = false;
  Integer rowdelay = 0;
  Integer textrefreshindex = 1;
  Integer tsfadelen = 0;
  Integer tsfadecount = 0;
  Boolean tsclosing = false;
  Boolean tsvisible = false;
  Integer tscolor = 0;
  Byte tsalpha = 0;

  // ---- rooms, camera and overlays ----------------------------------------------------------
  Integer anyroom = -1;  // the always-present room
  std::string anyroomname;
  Integer scrollstep = 4;
  Boolean camerafollow = true;
  TPoint slideoffset;
  TPoint slidedistance;
  Double runfactor = 1.75;
  Integer coarsecell = 0;             // walk-map cell size of normal rooms
  Double finecell = 0;                // of rooms with doppelwalkmap
  Double cellsize = 0;                // of the current room
  Int64 uitransparency = 0xFF000000;  // low 32 bits: the interface alpha << 24
  Boolean fxshapesenabled = true;
  Integer fxshapename = 0;  // style of the current fx mask pass
  Integer fxshapeindex = 0;
  Boolean subroomopen = false;
  Integer subroomindex = -1;
  Integer subroomcolor = 0xFFFFFF;
  Byte subroomalpha = 0;
  Boolean subroomvisible = false;
  Integer subroomfadelen = 0;
  Integer subroomfadecount = 0;
  Boolean usecoin = false;
  Boolean coinpopped = false;
  Integer coinroom = -1;
  Integer coincolor = 0xFFFFFF;
  Byte coinalpha = 0;
  Boolean coinactive = false;
  Boolean rightclickcoin = false;
  std::string coinroomname;
  Integer coinroomidx = 0;
  Integer coinoffsetx = 0;
  Integer coinoffsety = 0;
  Integer coinfadetime = 0;
  TRect coinrect;
  TPoint coinpos;
  std::string cointarget;
  Boolean coinvisible = false;
  Integer coinfadelen = 0;
  Integer coinfadecount = 0;
  Boolean taskbaron = false;
  Boolean taskbarauto = false;
  Boolean taskbarattop = false;
  Integer taskbary = 0;
  Integer taskbarheight = 0;
  Integer taskbaroffset = 0;
  Integer taskbarslide = 0;
  Integer taskbarmode = 0;
  Boolean taskbarpopped = false;
  std::string taskbarroomname;
  Integer taskbarroom = 0;
  Integer taskbarvisiblepart = 0;
  Integer taskbarstep = 10;
  Byte taskbaralpha = 0;

  // ---- built-in menu -------------------------------------------------------------------
  Integer menuslot = 1;  // 1..10
  Boolean menuconfirm = false;
  std::string menubutton;
  std::string confirmbutton;
  Boolean usemenuroom = false;
  Boolean menuenabled = true;
  Boolean menuroomopen = false;
  Boolean menuopen = false;
  Boolean menufpschecked = false;
  Boolean menulowfps = false;
  std::string menuroomname;
  Integer menufadelen = 0;
  Integer menufadecount = 0;
  Boolean menushown = false;
  Integer menubgcolor = 0;
  Integer menutextcolor = 0;
  Integer menuhicolor = 0;
  Integer menuframecolor = 0;
  Integer menufillcolor = 0;
  Byte menualpha = 0;
  Boolean menutextbutton = false;
  Integer menuwidth1 = 0;
  Integer menuwidth2 = 0;
  Integer menuleft = 0;
  Integer menutop = 0;
  Integer menuright = 0;
  Integer menubottom = 0;
  Integer menuspacing = 0;

  // ---- audio -------------------------------------------------------------------------------
  Integer musicvolset = 1000;
  Integer musicvolnow = 1000;
  Integer musicfadestep = 40;
  Double musicducking = 1.0;
  Integer musicpairvol1 = 100;
  Integer musicpairvol2 = 100;
  Integer musicvol1 = 0;
  Integer musicvol2 = 0;
  std::string musicname;
  Integer crossfadetarget = -100;
  Integer crossfadepos = -100;
  Integer speechvol = 100;
  Integer speechslot = 0;
  Boolean speechactive = false;
  Integer nextsoundslot = 1;
  Integer nextloopslot = 1;
  Integer currentdsp = 0;  // 0 = off
  Boolean duckmusic = false;
  Integer sampleflags = 0;
  audio::Tchannelinfo channelinfo;

  // ---- video -------------------------------------------------------------------------------
  Integer videoremaining = 0;
  video::Tgraph* videograph = nullptr;
  video::Tcontrol* videocontrol = nullptr;
  video::Tevent* videoevent = nullptr;
  video::Tseeking* videoseeking = nullptr;
  video::Trenderer* videorenderer = nullptr;
  video::Tconfig* videoconfig = nullptr;
  video::Twindowless* videowindowless = nullptr;
  TRect videorect;
  TPoint videosize;  // left and top of the video surface

  // ---- visual effects and particles ----------------------------------------------------------
  Boolean particlemaskon = false;
  Integer particleindex = 1;  // 1..500
  Integer particlewarmup = 0;
  // The edges new particles may enter from, declared together.
  Boolean spawnside1 = false;
  Boolean spawnside2 = false;
  Boolean spawnside3 = false;
  Boolean spawnside4 = false;
  Double degtorad = 0;
  Boolean fxblurmode = true;
  Boolean defaultblurmode = true;
  Integer jiggletime = 0;
  Integer jigglestrength = 10;
  Integer jigglex = 0;
  Integer jiggley = 0;

  // ---- developer mode ----------------------------------------------------------------------
  Boolean developermode = false;
  Boolean turnedoff = false;
  Boolean showgameinfo = false;
  Boolean devpause = false;
  Integer gameinfokind = 1;  // 1 numbers, 2 booleans, 3 strings
  Integer gameinfopage = 1;
  Boolean gameinfomore = false;
  Boolean devkeyheld = false;
  Integer devkeysteps = 0;
  Boolean showfpsgraph = false;
  Integer fpsindex = 0;

  // ---- host, window and graphics -----------------------------------------------------------
  std::filesystem::path appfolder;   // the game folder; data/ below it
  std::filesystem::path userfolder;  // per-game user folder
  std::filesystem::path tempfolder;  // per-game temp folder
  std::string gametitle;
  Integer screenmodesetting = 0;  // 0 full screen, N windowed at scale N
  Integer monitorsetting = 0;
  Integer monitorindex = 0;
  Integer providerid = 0;
  std::string devicetech;
  Integer gamewidth = 0;
  Integer gameheight = 0;
  Boolean widescreen = false;
  Integer monitorwidth = 0;
  Integer monitorheight = 0;
  TRect viewport;
  Integer gameaspect = 0;
  Integer monitoraspect = 0;
  Byte touchcache = 0;
  Boolean vsyncsetting = false;
  TGfxDevice* renderdevice = nullptr;
  TGfxCanvas* rendercanvas = nullptr;
  TGfxImages* imagelist = nullptr;
  TGfxFonts* fontobjects = nullptr;
  TGfxRenderTargets* rendertargets = nullptr;
  Integer frameparity = 0;
  Boolean devicefailshown = false;
  Integer scenetarget = -1;
  Integer uitarget = -1;
  Integer noisetargets = -1;
  Integer colornoisetargets = -1;
  Integer scanlinetarget = -1;
  Integer pixeltarget2 = -1;
  Integer pixeltarget4 = -1;
  Integer pixeltarget8 = -1;
  Integer ghosttargets = -1;
  Integer worktargets = -1;
  Integer transitiontarget = -1;
  Integer fxmasktargets = -1;
  Tmainwin* mainwin = nullptr;
  Tvideoform* videoform = nullptr;
};

// The one game state of the process. Built before main; not to be touched
// from other static initializers.
extern Rglobals& g;

// Rebuilds g in place (same address) with every initial value: a fresh state.
// Costs what was touched since the last reset: the tables of records rebuild
// only the entries handed out for writing, the rest of g (some 80 KB) is
// built whole.
void resetglobals();

// The start-up and release routines of the state, in matching pairs: only the
// freeglobals that matches the first initglobals does its work.
void initglobals();
// Empties every text of the state, in the globals and in the records, and
// drops the video references. String lists, integer lists, pictures and
// framework objects are left alone.
void freeglobals();

}  // namespace vm
