// The script interpreter: event blocks found in scripts, statements fetched
// from the script contexts with their conditions, and one statement executed
// at a time through the ordered command table.
//
// Sections: event blocks - fetching and conditions - execution - statement
// budget and nesting - trace
#pragma once

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.h"
// The picture batches (registerpictures, pictureslot, releasepictures) and the
// walk-sound maker live in the state layer, shared with the loader.
#include "state/lookups.h"

namespace vm {

class TStringList;
struct Rroomobj;

// The text a context gives when it has nothing more: the word end between
// double quotes. It is never a statement.
inline constexpr std::string_view endtext = "\"end\"";
inline bool isend(std::string_view statement) {
  return statement.size() == endtext.size() && std::memcmp(statement.data(), endtext.data(), endtext.size()) == 0;
}

// ---- event blocks -----------------------------------------------------------------------
// Finds the first header keyword(name...) in the script ("on", "level" or
// "row", lower case) and takes the block after it as one line. A keyword
// counts only where the character before it is no letter, digit or "_", and
// never right after "goto". The name matches the header's first argument
// exactly; for "on" also its second; for "row" the first character of the
// first argument (rowheader then receives the header's argument text).
// store false: the block is appended to loop1queue ("loop1"), loop2queue
// ("loop2"), enterexitqueue ("enter", "exit") or eventqueue (any other
// name). store true: "on" stores it in pendingaction, the others in
// leveltext. Nothing found, or an empty block: nothing changes.
void getblock(const TStringList& script, std::string_view name, bool store, std::string_view keyword);

// The input-device flags of if_touch: 0 on a machine without a touch screen
// or pen (the only kind there is headless).
Byte touchflags();

// The textlines slot 1..1000 of the named text line: the first slot with the
// name, else the first free slot (which receives the name), else slot 1.
int textoutslot(std::string_view name);

// ---- rooms, room objects and their pictures --------------------------------------------
// The first room 1..roomcount with exactly that name, or -1. Names are kept
// in an index, checked on every hit, so a lookup does not walk the table.
int findroom(std::string_view name);

// The room objects of one instance name, in room order and, within a room,
// in slot order: (room, object slot) pairs. first: only the first object of
// each room. Served from an index of the whole world (every hit is checked
// against the table; a name given to objects after the index was built
// needs forgetobjectindex()).
struct Robjref {
  int room;
  int obj;
};
void findobjects(std::string_view instance, bool first, std::vector<Robjref>& out);
// Drops the index; the next lookup rebuilds it (after a game or save loaded,
// or a live update renamed objects).
void forgetobjectindex();

// Room objects that may still fade or move: every object with an instance
// name is here until the step finds it settled (light, alpha and position
// at their targets) and lets it sleep; the commands that set targets wake
// it again. After forgetobjectindex() or a change of the rooms, every
// object is awake again, so whoever replaces objects wholesale needs no
// more than that call.
void wakeobject(int room, int obj);
// The awake objects; settled(room, obj) true lets one sleep.
std::vector<Robjref>& awakeobjects();
void sleepsettled(bool (*settled)(const Rroomobj&));

// Room objects that may hold a temporary state (inst_zustand not -1, given
// by instobj), so that restoring them does not visit the whole world: every
// object that holds one is on the list, beside some that may no longer do.
// instobj adds the objects it gives one; after forgetobjectindex() or a
// change of the rooms the list is built again from the whole world. Whoever
// restores the listed objects empties the list.
void marktempstate(int room, int obj);
const std::vector<Robjref>& tempstateobjects();
void cleartempstates();

// Loads the pictures of roomchars[slot] (1..127) under the prefix "cha"
// followed by the slot, and notes the character in loadedcharnames,
// loadedcharstates ("0") and loadedcharsources; an entry there already is
// only set to "0". Its sounds are pre-extracted.
void loadcharpictures(int slot);

// The cell size of a room (finecell with doppelwalkmap, else coarsecell),
// also left in g.cellsize; a room outside the table has coarse cells.
double setcellsize(int room);

// ---- game control ---------------------------------------------------------------------------
// What the game-control commands need from the layers above the
// interpreter: the save writer and reader (a slot 1.., restart point
// included), the return to the restart point, and the keyboard's key-down
// handler (key code, shift state). Unset hooks do nothing.
struct Tcontrolhooks {
  std::function<void(int slot)> savegame;
  std::function<void(int slot)> loadgame;
  std::function<void()> restart;
  std::function<void(int key, Cardinal shift)> keydown;
};
void setcontrolhooks(Tcontrolhooks hooks);
const Tcontrolhooks& installedcontrolhooks();

// ---- fetching and conditions ------------------------------------------------------------
// The next executable statement of a script context, or endtext. source:
// "obj" event queue, "obo" enter/exit queue, "ob2" loop1, "ob3" loop2,
// "obf" + slot (1..100, decimal) a function, "cut" the cutscene (scripts
// index scriptindex), "mai" the main script; scriptindex is ignored for all
// but "cut" (the runners pass 4999). Conditions are evaluated here and never
// handed out (except a false one with nothing after it, which docommand
// ignores); their bodies are run or skipped. Advances the context's reading
// position; the consumed queues lose their finished lines. At the end: the
// repeating contexts ("ob2", "ob3", "obf") rewind to line 0, column 1; "cut"
// clears cutmode.incutscene; "mai" leaves mainpos for the runner to rewind.
// An unknown source gives endtext. Runs as a loop, so runs of conditions of
// any length need no stack. Never throws.
std::string nextcommand(std::string_view source, int scriptindex);
// The same into out, whose storage is reused: for the runners, which fetch
// statement after statement into laststatement. out is not read before the
// fetch ends, so it must be nothing the fetch reads.
void nextcommand(std::string_view source, int scriptindex, std::string& out);

// What a statement is to the fetcher: not a condition, or a condition that
// holds or does not hold (ifnot_ inverted). The test has its side effects
// (a consumed key or wheel count, a created boolean, the if_num warning); a
// value that does not convert makes it false, with a "¦" notice. The
// skipping of single bodies (skipnext) is not applied here.
enum class Tcondition { none, holds, fails };
Tcondition testcondition(std::string_view statement);

// ---- execution --------------------------------------------------------------------------
// Executes one statement: every command of the table whose name begins the
// lower-cased statement, in table order, until one ends the execution. The
// context comes from the flags the runners set (inmainscript, incutcontext,
// inenterexit, infunction with currentfunction, inloop1, inloop2; none: the
// event queue, the console or the engine). Never throws: an engine error
// ends the statement with a "¦" notice in the console, keeping what changed
// before it. Re-entrant.
void docommand(const std::string& statement);

// At the program's end: a playing video is stopped before anything else goes.
void closevideo();

// The wait routing of the commands that pause their context by steps
// (steps >= 0; -1 waits until the character concerned is at rest): waitcut
// outside the loop, main and function contexts, the function's warten, and
// waitloop1 / waitloop2 / waitmain. True when the statement must end here (a
// wait inside a function).
bool routewait(int steps);

// ---- statement budget and nesting --------------------------------------------------------
// Each entry into the interpreter may run at most this many statements; the
// rest of a runner's work waits for the next step.
inline constexpr int statementbudget = 1000000;
// Statements that execute statements (functions' first passes, commands that
// build statements) nest at most this deep; a deeper one ends with a notice.
inline constexpr int maxnesting = 64;

// A budget scope. The outermost scope alive gives statementbudget statements
// to everything run while it lives; inner scopes share it. A runner opens one
// for its work of one step; docommand opens its own when none is open (the
// console, timers, engine-built statements). Once the budget is used up,
// docommand refuses statements (writing one "¦" notice per scope) and
// budgetexhausted() tells the runners' loops to stop.
class Tstatementbudget {
 public:
  Tstatementbudget();
  ~Tstatementbudget();
  Tstatementbudget(const Tstatementbudget&) = delete;
  Tstatementbudget& operator=(const Tstatementbudget&) = delete;

 private:
  bool outer_;
};
// True once the open scope's budget is used up; the first time, the "¦"
// notice is written (once per scope, whoever meets the limit first).
bool budgetexhausted();
int statementsleft();  // in the open scope; statementbudget when none is open

// ---- game speed -------------------------------------------------------------------------------
// The frame timer's normal Speed again after a cutscene skip:
// effects.slownow x 50 / 255 x gamespeed.
void normaltimerspeed();

// ---- trace ------------------------------------------------------------------------------------
// The context tag of a statement executed now: "mai", "cut", "obo", "obf" +
// slot, "ob2", "ob3", "obj" (inside an Teventcontext), "-" for none.
std::string contexttag();

// Marks the statements run while it lives as the event queue's ("obj"), for
// the trace only: the event queue's statements carry no context flag.
class Teventcontext {
 public:
  Teventcontext();
  ~Teventcontext();
  Teventcontext(const Teventcontext&) = delete;
  Teventcontext& operator=(const Teventcontext&) = delete;

 private:
  bool saved_;
};

// Called with the context tag and the text of every statement handed to
// docommand (nested ones included), before it executes; empty: no trace.
using Ttracehook = std::function<void(std::string_view tag, const std::string& statement)>;
void settracehook(Ttracehook hook);
const Ttracehook& installedtracehook();

}  // namespace vm
