// Insides of the interpreter shared by its files: the statement being
// executed with its argument readers, the command table's row type, and the
// handlers of every command family (one file per family).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/script.h"
#include "core/base.h"
#include "state/globals.h"

namespace vm {

// The "¦" that marks the engine's own console lines.
inline constexpr std::string_view noticemark = "\xA6";
// Writes a "¦" notice line to the console.
void scriptnotice(std::string_view text);

// Storage for the interpreter's own copies of texts (a statement's lower-
// cased text and arguments, a condition's, the statement a function pass
// saves), handed from use to use, so that the statement path allocates
// nothing for them once the storage has grown to its texts. Uses nest: the
// storage given back last is the next taken. taketext gives an empty text.
std::string taketext();
void givetext(std::string& text) noexcept;

// A text in such storage for the life of the object.
struct Tkepttext {
  std::string text = taketext();
  Tkepttext() = default;
  Tkepttext(const Tkepttext&) = delete;
  Tkepttext& operator=(const Tkepttext&) = delete;
  ~Tkepttext() { givetext(text); }
};

// ---- the statement being executed ------------------------------------------------------
// One statement with its arguments split once (the fields of getfield, with
// its rule that a field's first ";" is skipped). Argument readers raise the
// engine error where a value does not convert.
// A statement's lower-cased text, in storage its maker keeps from statement
// to statement (one for each nesting level of docommand).
struct Rstatementstore {
  std::string lower;
};

class Tstatement {
 public:
  // The text must outlive the statement (docommand's argument does), and so
  // must the store, which the statement overwrites.
  Tstatement(const std::string& text, Rstatementstore& store);
  // With storage of its own from the kept texts.
  explicit Tstatement(const std::string& text);
  explicit Tstatement(std::string&&) = delete;
  Tstatement(const Tstatement&) = delete;  // the fields view the statement's own texts
  Tstatement& operator=(const Tstatement&) = delete;
  ~Tstatement();

  const std::string& text() const { return text_; }  // as written
  // Lower-cased (A-Z only); made on first use, as most commands never read
  // it (the command lookup and startswith read the text as written).
  const std::string& lower() const;
  std::string_view args() const { return args_; }  // getargs of the text as written
  // Whether the lower-cased text begins with prefix (itself lower-case).
  bool startswith(std::string_view prefix) const;

  // raw: the n-th field, trimmed, one leading and one trailing quote removed.
  std::string raw(int n) const { return std::string(rawview(n)); }
  std::string_view rawview(int n) const;
  // text: raw, placeholders replaced (integer mode).
  std::string text(int n) const;
  // name: text, lower-cased (names of things).
  std::string name(int n) const;
  // number: raw, evaluated relative to exprbasereal (which the command set
  // first, or the last base left in force), then strictly a 32-bit integer.
  int number(int n) const;
  // seconds: the field (n >= 1) or the whole argument text (n = 0) with its
  // placeholders replaced in numeric mode, read as seconds, as logic steps.
  int seconds(int n) const;
  // translated: raw, its language entry of that kind, then placeholders.
  std::string translated(int n, std::string_view kind) const;
  // character: text, lower-cased; "self" the self character's instance, or
  // focuschar when there is none. "" or "\"none\"" names nobody.
  std::string character(int n) const;

 private:
  void split() const;

  const std::string& text_;
  Rstatementstore own_;  // used unless a store was given
  bool owned_;
  std::string& lower_;
  mutable bool lowered_ = false;
  std::string_view args_;  // within text_
  // The fields of args_, split on the first read of an argument: the first
  // ones in place, any further ones in more_.
  // A field's place in args_. Left uninitialised until the split (count_
  // says how many are set): a statement clears no storage it may not read.
  struct Rfield {
    std::uint32_t at, size;
  };
  static constexpr std::size_t inlinefields = 8;
  mutable std::array<Rfield, inlinefields> fields_;
  mutable std::vector<Rfield> more_;
  mutable int count_ = -1;  // -1 before the split
};

// Seconds read from a text: the integer before the last "." or ",", plus up
// to three decimals after it; round(seconds x 50) logic steps. A text that is
// no number raises the conversion error. Negative values give 0.
int secondstosteps(std::string_view text);
// The strict conversion of a number argument: a 32-bit integer or the
// conversion error.
int strictint(std::string_view text);

// The base of relative number arguments ("+5" adds to it) for what follows.
inline void setexprbase(double v) {
  g.exprbase = static_cast<Integer>(v);
  g.exprbasereal = v;
}

// A "fade" or "true" argument (any case): light and alpha commands then set
// only the target, which the step approaches.
inline bool fadesflag(const Tstatement& s, int n) {
  const std::string m = s.name(n);
  return m == "fade" || m == "true";
}

// "Skipping": a cutscene runs and is being skipped.
bool skipping();

// The motion of a room object or a text line from pos toward soll (which the
// command set first), by argument n: a time "<ms>ms" (movespeed the larger
// distance per step over movetime / 20 steps; 9999 below 1 ms) or a speed
// digit 1..9 (25 21 18 15 13 9 6 3 1 pixels a step; anything else 9999).
// speedxy shares the speed between the axes so both arrive together; while
// skipping the motion is instant. Returns the steps a "wait" lasts.
int startmotion(const Tstatement& s, int n, const TPoint2& pos, const TPoint& soll, Integer& movetime,
                Double& movespeed, TPoint2& speedxy);

// ---- the command table ------------------------------------------------------------------
// A handler returns false to end the execution of the statement (no further
// names of the table are tested).
using Thandler = bool (*)(Tstatement& s);

struct Rcommandrow {
  std::string_view name;
  Thandler handler;
  // Longer names that begin with this one and are another command: a
  // statement that begins with one of them does not run this row.
  std::string_view notprefix1;
  std::string_view notprefix2;
  bool skipidle;  // does nothing while a cutscene is being skipped
};

// Every command name in the order of the tests; the two-name rows are two
// entries with one handler, the second name right after the first.
const std::vector<Rcommandrow>& commandrows();
// Index in commandrows() of the row named "quit": the last test made for a
// statement that begins with "quit".
int quitrow();

// The rows a statement runs, in table order, by the prefix, "quit" and
// kept-apart rules (a handler may still end the execution early): n rows.
int commandmatches(const Tstatement& s, std::array<int, 8>& rows);

// ---- handlers, by family --------------------------------------------------------------
// Variables, timers, functions, cutscenes and waits.
bool cmdwait(Tstatement& s);
bool cmdmoviewait(Tstatement& s);
bool cmdstopskip(Tstatement& s);
bool cmdsetstring(Tstatement& s);
bool cmdsavestring(Tstatement& s);
bool cmdloadstring(Tstatement& s);
bool cmdsavenum(Tstatement& s);
bool cmdloadnum(Tstatement& s);
bool cmdrandomnum(Tstatement& s);
bool cmdsqrt(Tstatement& s);
bool cmdsetnum(Tstatement& s);
bool cmdtimer(Tstatement& s);
bool cmdminicut(Tstatement& s);
bool cmdcutscene(Tstatement& s);
bool cmdfunction(Tstatement& s);
bool cmdstopfunction(Tstatement& s);
bool cmdbreak(Tstatement& s);
bool cmdsetbool(Tstatement& s);
bool cmdturnitoff(Tstatement& s);

// Rooms.
bool cmdsetpos(Tstatement& s);
bool cmdscrollspeed(Tstatement& s);
bool cmdsetlight(Tstatement& s);
bool cmdreturn(Tstatement& s);
bool cmdcoinreturn(Tstatement& s);
bool cmdpopupcoin(Tstatement& s);
bool cmdcoinsub(Tstatement& s);
bool cmdsubroom(Tstatement& s);
bool cmdrealcoinreturn(Tstatement& s);
bool cmdrealreturn(Tstatement& s);
bool cmdsetwalkmap(Tstatement& s);
bool cmdsetrectwalkmap(Tstatement& s);
bool cmdsetscreenchange(Tstatement& s);
bool cmdenablefxshape(Tstatement& s);
bool cmdunloadroom(Tstatement& s);
bool cmdloadroom(Tstatement& s);

// Objects and groups.
bool cmdgroup(Tstatement& s);
bool cmdmoveobj(Tstatement& s);
bool cmdsetobjalpha(Tstatement& s);
bool cmdsetobjlight(Tstatement& s);
bool cmdinstobj(Tstatement& s);
bool cmdsetobj(Tstatement& s);
bool cmdsimclick(Tstatement& s);
bool cmdcharsimclick(Tstatement& s);
bool cmditemsimclick(Tstatement& s);

// Characters.
bool cmdlinkchar(Tstatement& s);
bool cmdunlinkchar(Tstatement& s);
bool cmdswitchchar(Tstatement& s);
bool cmdstopzooming(Tstatement& s);
bool cmdcharzoom(Tstatement& s);
bool cmdsetcharalpha(Tstatement& s);
bool cmdsetcharlight(Tstatement& s);
bool cmdrunspeed(Tstatement& s);
bool cmdsetfocus(Tstatement& s);
bool cmdsetchar(Tstatement& s);
bool cmdwalkto(Tstatement& s);
bool cmdstepto(Tstatement& s);
bool cmdfollow(Tstatement& s);
bool cmdlookto(Tstatement& s);
bool cmdbeamto(Tstatement& s);
bool cmdsetwalksound(Tstatement& s);
bool cmdloadchar(Tstatement& s);

// Inventory, items and verbs.
bool cmdrightclickstyle(Tstatement& s);
bool cmdexchange(Tstatement& s);
bool cmdgivelink(Tstatement& s);
bool cmdlink(Tstatement& s);
bool cmdshowinv(Tstatement& s);
bool cmdsetitem(Tstatement& s);
bool cmdpickup(Tstatement& s);
bool cmdinstmouse(Tstatement& s);
bool cmdcommand(Tstatement& s);
bool cmdinvup(Tstatement& s);
bool cmdinvdown(Tstatement& s);
bool cmdadditem(Tstatement& s);
bool cmddelitem(Tstatement& s);

// Text, speech and dialogue.
bool cmdsettransparency(Tstatement& s);
bool cmdtextspeed(Tstatement& s);
bool cmdtextenabled(Tstatement& s);
bool cmdoffalign(Tstatement& s);
bool cmdmovetext(Tstatement& s);
bool cmdtextscene(Tstatement& s);
bool cmdtextscenestyle(Tstatement& s);
bool cmdactivate(Tstatement& s);
bool cmddeactivate(Tstatement& s);
bool cmdgotolevel(Tstatement& s);
bool cmdendscene(Tstatement& s);
bool cmdsetfont(Tstatement& s);
bool cmdshowinfo(Tstatement& s);
bool cmdinfotextcolor(Tstatement& s);
bool cmdofftextcolor(Tstatement& s);
bool cmdentertext(Tstatement& s);
bool cmdtextout(Tstatement& s);
bool cmdtextalign(Tstatement& s);
bool cmdbindtext(Tstatement& s);
bool cmdtexthide(Tstatement& s);
bool cmdhidealltext(Tstatement& s);
bool cmdshowalltext(Tstatement& s);
bool cmdoffspeech(Tstatement& s);
bool cmdspeech(Tstatement& s);

// Audio and video.
bool cmdfadespeed(Tstatement& s);
bool cmdmusicvolume(Tstatement& s);
bool cmdspeechvolume(Tstatement& s);
bool cmdplayanimation(Tstatement& s);
bool cmdstopanimation(Tstatement& s);
bool cmdplayavi(Tstatement& s);
bool cmdstopavi(Tstatement& s);
bool cmdloopstop(Tstatement& s);
bool cmdloopsound(Tstatement& s);
bool cmdstopsound(Tstatement& s);
bool cmdplaysound(Tstatement& s);
bool cmdplaymusic(Tstatement& s);
bool cmdstopmusic(Tstatement& s);
bool cmdextractsound(Tstatement& s);
bool cmdsetdsp(Tstatement& s);

// Screen effects and particles.
bool cmdstarteffect(Tstatement& s);
bool cmdstopeffect(Tstatement& s);
bool cmdjiggle(Tstatement& s);
bool cmdsetparticles(Tstatement& s);
bool cmdparticleview(Tstatement& s);
bool cmdstartparticles(Tstatement& s);
bool cmdstopparticles(Tstatement& s);

// Game control and settings.
bool cmdsetlanguage(Tstatement& s);
bool cmdquit(Tstatement& s);
bool cmdloadgame(Tstatement& s);
bool cmdsavegame(Tstatement& s);
bool cmdenablemenu(Tstatement& s);
bool cmdenablemouse(Tstatement& s);
bool cmdshowmouse(Tstatement& s);
bool cmdtaskbar(Tstatement& s);
bool cmdrestart(Tstatement& s);
bool cmdpopupmenu(Tstatement& s);
bool cmdautotaskbar(Tstatement& s);
bool cmdpopuptaskbar(Tstatement& s);

}  // namespace vm
