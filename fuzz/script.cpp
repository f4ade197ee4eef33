// Fuzz target: script text through the interpreter and the logic step's
// runners on a small game. The input is, all at once, the main script, a
// cutscene, a function, a room object's and a character's script and a
// queued event block; event blocks are looked up in it, its first lines run
// as console statements, and the game runs a few steps. At most 250
// statements run per input: enough for a loop to go round dozens of times,
// and an input that runs more only slows the fuzzer. Properties: no crash,
// no hang, no wait below -1 and no timer left with a count below 1.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "fuzzing.h"
#include "script/script.h"
#include "state/lookups.h"
#include "state/globals.h"
#include "world/world.h"

using namespace vm;

namespace {

constexpr int statementlimit = 250;
int statementsrun = 0;

// Thrown by the trace hook to end an input that has run its statements.
struct Tenough {};

// Strings handed between the lists below that outlive an input: a list's
// surplus lines wait here for one that needs more. So the strings they hold
// together never become fewer, and an input allocates for its lines only
// where it needs more lines than any input before (longer ones trade their
// storage for larger storage): libFuzzer runs an input whose allocations
// outnumber its frees a second time, to look for a leak.
std::vector<std::string> sparelines;
constexpr std::size_t longline = 64;

// Makes lines n strings long, with surplus strings to and missing ones
// from the spare ones.
void keepcount(std::vector<std::string>& lines, std::size_t n) {
  for (; lines.size() > n; lines.pop_back()) sparelines.push_back(std::move(lines.back()));
  for (; lines.size() < n && !sparelines.empty(); sparelines.pop_back()) lines.push_back(std::move(sparelines.back()));
  // A new string takes storage of its own at once: one that held only short
  // lines so far would allocate for the first long one it is given.
  while (lines.size() < n) lines.emplace_back().reserve(longline);
}

// Assigns the lines over the old ones: a string keeps its storage wherever
// the new line fits.
void assignlines(std::vector<std::string>& to, const std::vector<std::string>& from) {
  keepcount(to, from.size());
  for (std::size_t i = 0; i < from.size(); ++i) to[i] = from[i];
}

// The input's lines, as the loader leaves a script's lines.
void linesof(std::string_view text, std::vector<std::string>& lines) {
  std::size_t n = 0;
  for (std::string_view rest = text; !rest.empty(); ++n) {
    const auto lf = rest.find('\n');
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
  }
  keepcount(lines, n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      lines[i].assign(6, ' ');  // as the loader leaves empty lines
    } else {
      lines[i].assign(line);
    }
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  }
}

// The chunks of lazily allocated tables that every input allocates the same
// way (the hall's objects, the row flags of the first scripts): handed from
// one input's state to the next with fresh entries, so that a new input
// finds them as a new table would make them, and the sanitizer's allocator
// need not hand out, fill and quarantine them for every input.
Rroomobjects keptobjects;
Rtextrows keptrows;

template <class Lazy>
bool onlyfirstchunk(const Lazy& t) {
  if (!t.allocated(Lazy::low)) return false;
  for (int i = Lazy::low + Lazy::chunksize; i <= Lazy::high; i += Lazy::chunksize) {
    if (t.allocated(i)) return false;
  }
  return true;
}

template <class Lazy>
void keepfirstchunk(Lazy& from, Lazy& kept) {
  if (!onlyfirstchunk(from)) return;
  using Entry = std::remove_cvref_t<decltype(from[Lazy::low])>;
  kept = std::move(from);
  // The chunk's entries lie side by side. Each is replaced by a new one, so
  // that what the input allocated in it is freed within the input; plain
  // entries whose new value is all zero bytes are cleared at once.
  Entry* const first = &kept[Lazy::low];
  if constexpr (std::is_trivially_copyable_v<Entry>) {
    static const bool zero = [] {
      static const Entry fresh{};
      const auto* bytes = reinterpret_cast<const unsigned char*>(&fresh);
      return std::all_of(bytes, bytes + sizeof(Entry), [](unsigned char b) { return b == 0; });
    }();
    if (zero) {
      std::memset(static_cast<void*>(first), 0, sizeof(Entry) * Lazy::chunksize);
      return;
    }
  }
  for (Entry* e = first; e != first + Lazy::chunksize; ++e) *e = Entry();
}

// The script lists the set-up fills, handed from one input's state to the
// next like the chunks above, so that an input's scripts reuse the storage
// of the last input's. Each is in its place only while an input runs.
constexpr int keptlistcount = 8;
std::array<TStringList, keptlistcount> keptlists;

// The places of the kept lists in the state, in a fixed order: the
// inputs' places first.
std::array<TStringList*, keptlistcount> listplaces() {
  Rroom& hall = g.rooms[1];
  return {&hall.objekt[1].skript, &g.roomchars[1].charskript, &g.scripts[1].skript, &g.scripts[2].skript,
          &g.scripts[3].skript,   &hall.objekt[2].skript,     &hall.skript,         &g.scripts[4].skript};
}
constexpr int inputlists = 5;

// A room with two objects, a focus character, an item, variables, and named
// scripts; the input becomes the scripts marked below. Built on a fresh
// state: the program starts with one, and every input ends by resetting it.
void setupgame(const std::vector<std::string>& input) {
  g.gamestate = Tgamestate::ingame;
  g.fadestate = Tfadestate::voll;
  g.coarsecell = 20;
  g.finecell = 10;
  for (int i = 1; i <= 106; ++i) g.ctxcolumn[i] = 1;
  g.mainpos = Rlinecol{0, 1};
  Rroom& hall = g.rooms[1];
  hall.objekt = std::move(keptobjects);
  hall.name = "hall";
  hall.maxobj = 2;
  hall.objekt[1].instance = "door";
  hall.objekt[1].zustand = 1;
  hall.objekt[2].instance = "lamp";
  hall.objekt[2].zustand = 2;
  g.rooms[2].name = "garden";
  g.roomcount = 2;
  g.activeroom = 1;
  g.characters[1].name = "hero";
  Rroomchar& hero = g.roomchars[1];
  hero.instance = "hero";
  hero.iswhere = "hall";
  hero.position = TPoint2{110, 90};
  hero.walkto = TPoint{6, 5};
  hero.lookto = 999;
  g.roomcharcount = 1;
  g.focuschar = "hero";
  g.items[1].name = "key";
  g.itemcount = 1;
  g.commandtable[1] = Rcommand{"look", "Look at", "Look at"};
  const char* names[] = {"main", "cut", "fn", "talk"};
  for (int s = 0; s < 4; ++s) g.scripts[s + 1].name = names[s];
  g.mainscript = 1;
  // The input is the door's, the hero's and the first three named scripts;
  // the lamp, the hall and the dialogue have scripts of their own.
  static const std::vector<std::string> fixed[keptlistcount - inputlists] = {
      {"on(click){setnum(lamp;+1)}", "on(look){if_obj(lamp;2){setobj(lamp;1)}}"},
      {"on(enter){setbool(entered;true)}", "on(loop1){setnum(l1;+1)}", "on(loop2){setnum(l2;+1)}"},
      {"level(1){row(1;Hello;true) row(2;Bye;1)}", "level(2){row(1;More;false)}"}};
  const auto places = listplaces();
  for (int i = 0; i < keptlistcount; ++i) {
    *places[i] = std::move(keptlists[i]);
    assignlines(places[i]->lines(), i < inputlists ? input : fixed[i - inputlists]);
  }
  // Rows never set, as the loader leaves those of every named script.
  g.textmode.rows = std::move(keptrows);
  for (int s = 1; s <= 4; ++s) {
    for (auto& level : g.textmode.rows[s]) {
      for (auto& row : level) row = -1;
    }
  }
  g.gameints[1] = Rgameint{"score", false, "", 12, 12.5};
  g.gameints[2] = Rgameint{"name", true, "Hero", 0, 0};
  g.gamebools[1] = RGamebool{"door", true};
  g.loop1queue.Add("{setnum(l1;+1)}");
  g.loop2queue.Add("{setnum(l2;+1)}");
}

// Read through a const reference: a check marks no slot written, so the
// reset rebuilds only what the input touched.
void checkstate() {
  const Rglobals& cg = g;
  for (const Integer w : {cg.waitmain, cg.waitcut, cg.waitloop1, cg.waitloop2}) fuzz::check(w >= -1);
  for (const Rfunction& f : cg.functionslots) fuzz::check(f.warten >= -1);
  for (int t = 1; t <= 100; ++t) fuzz::check(cg.timercommands[t].empty() || cg.timercounts[t] >= 1);
}

void run(const std::vector<std::string>& input, std::string_view text) {
  // The input as the main script has it, before any statement ran.
  const TStringList& script = std::as_const(g.scripts)[1].skript;
  // One name for each queue a found block goes to, and one for each place a
  // stored block goes to.
  for (const char* name : {"click", "loop1", "loop2", "enter"}) getblock(script, name, false, "on");
  getblock(script, "look", true, "on");
  getblock(script, "1", true, "level");
  getblock(script, "1", true, "row");
  for (std::size_t i = 0; i < input.size() && i < 64; ++i) docommand(input[i]);
  g.eventqueue.Add(std::string(text.substr(0, 4096)));
  docommand("function(fn;2)");
  docommand("function(fn;loop2)");
  docommand("cutscene(cut)");
  // Three steps: waits, timers and loops of a step or two run out, a room
  // fade comes in between, one step has the counter at 10, where the step
  // looks for a quit request, and the last one plays a dialogue scene.
  g.stepcounter = 8;
  for (int step = 0; step < 3; ++step) {
    if (step == 1) g.fadestate = Tfadestate::fadein;
    if (step == 2) {
      g.fadestate = Tfadestate::voll;
      docommand("textscene(talk)");
    }
    g.stepcounter = (g.stepcounter + 1) % 50;
    gamestep();
    checkstate();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static std::vector<std::string> input;
  linesof(text, input);
  setupgame(input);
  statementsrun = 0;
  settracehook([](std::string_view, const std::string&) {
    if (++statementsrun > statementlimit) throw Tenough{};
  });
  try {
    run(input, text);
  } catch (const Tenough&) {
  }
  settracehook(nullptr);
  const auto places = listplaces();
  for (int i = 0; i < keptlistcount; ++i) keptlists[i] = std::move(*places[i]);
  keepfirstchunk(g.rooms[1].objekt, keptobjects);
  keepfirstchunk(g.textmode.rows, keptrows);
  // Nothing else the input allocated outlives it: libFuzzer runs an input
  // whose allocations outnumber its frees a second time, to look for a leak.
  resetglobals();
  return 0;
}
