// Variables, timers, functions, cutscenes and waits: the commands that give
// scripts their memory and their control flow.
#include <algorithm>
#include <cmath>
#include <string>

#include "script/script_local.h"
#include "core/clock.h"
#include "core/convert.h"
#include "state/expressions.h"
#include "state/lookups.h"
#include "state/names.h"
#include "state/settings.h"
#include "state/globals.h"
#include "sys/host.h"
#include "sys/imagelist.h"

namespace vm {

namespace {

// ---- variables ---------------------------------------------------------------------------------
// The first slot of that name, else the first free slot (named); -1 when
// the table is full.
int varslot(const std::string& name) {
  int i = variableindex(name);
  if (i == -1) i = variableindex("");
  if (i != -1 && std::as_const(g.gameints)[i].name.empty()) g.gameints[i].name = name;
  return i;
}

// The slot of a number variable: the cache's last entry of that name, else
// the first slot of that name, else the first free slot (named); the two
// latter are pushed onto the cache. -1 when the table is full.
int numslot(const std::string& name) {
  const int cached = std::as_const(g.recentnums).oldest(name, g.gameints.low, g.gameints.high);
  if (cached != -1) return cached;
  const int i = varslot(name);
  if (i != -1) pushrecentnum(name, i);
  return i;
}

const Rgameint* findvar(const std::string& name) {
  const int i = variableindex(name);
  return i == -1 ? nullptr : &std::as_const(g.gameints)[i];
}

std::filesystem::path savesfolder() { return g.userfolder / "saves"; }

// The variable of the save and load commands: their whole argument.
std::string settingname(const Tstatement& s) { return lowercase(substitutevars(s.args(), false)); }

void freefunction(int slot) { g.functionslots[slot].scriptname.clear(); }

// A pass of the function has ended: one run fewer; the last frees the slot.
void passdone(int slot) {
  Rfunction& f = g.functionslots[slot];
  if (f.loopcount > 0) --f.loopcount;
  if (f.loopcount == 0) freefunction(slot);
}

// The first pass of a started function, inside the statement that started
// it. It ends at the end of the pass, at a wait (the waiting statement is
// resumed by the runner: it must not be fetched away), at a break, or when
// the statement budget is used up.
void firstpass(int slot) {
  Tkepttext saved;
  const std::string& savedlast = saved.text;
  saved.text.assign(g.laststatement);
  const Integer savedfunction = g.currentfunction;
  const Boolean savedinfunction = g.infunction;
  const std::string source = "obf" + inttostr(slot);
  Rfunction& f = g.functionslots[slot];
  if (!f.scriptpart.empty()) {
    g.skipfetched = false;
    nextcommand(source, 4999, g.laststatement);
    bool broke = false;
    while (!isend(g.laststatement) && f.warten == 0 && !budgetexhausted()) {
      g.infunction = true;
      g.currentfunction = slot;
      docommand(g.laststatement);
      g.infunction = savedinfunction;
      g.skipfetched = false;
      if (isend(g.laststatement)) {
        broke = true;
        break;
      }
      if (f.warten != 0) break;
      nextcommand(source, 4999, g.laststatement);
    }
    if (!broke && isend(g.laststatement)) passdone(slot);
  }
  g.currentfunction = savedfunction;
  g.laststatement = savedlast;
  g.infunction = savedinfunction;
}

// The source of the statement being executed, for the timer's fetch.
std::string timersource(int& index) {
  index = 4999;
  if (g.infunction) return "obf" + inttostr(g.currentfunction);
  if (g.inenterexit) return "obo";
  if (g.inloop1) return "ob2";
  if (g.inloop2) return "ob3";
  if (g.inmainscript) return "mai";
  if (g.cutmode.incutscene && !g.cutmode.fakecut) {
    index = scriptindex(g.cutmode.name_of_scene);
    return "cut";
  }
  return "obj";
}

void startcutmode() {
  Rcutmode& c = g.cutmode;
  c.jumpover = false;
  c.lastmusic.clear();
  c.lastroom.clear();
  c.position = Rlinecol{0, 1};
  c.notalk = false;
  c.incutscene = true;
  g.waitcut = 1;
}

}  // namespace

bool cmdsetnum(Tstatement& s) {
  const std::string v = s.name(1);
  if (v == "mousex" || v == "mousey") {
    // A game position, placed in the window through the viewport; the host
    // moves its pointer (a headless run has none) and the move comes back as
    // the window's own, so the hover follows.
    const int value = strictint(s.raw(2));
    const bool horizontal = v == "mousex";
    const TRect& vp = g.viewport;
    const int size = horizontal ? g.gamewidth : g.gameheight;
    if (size <= 0) return false;
    const double scale = horizontal ? vp.right - vp.left : vp.bottom - vp.top;
    const double origin = horizontal ? vp.left : vp.top;
    host().placepointer(horizontal, roundint(static_cast<double>(value) * scale / size + origin));
    return false;
  }
  const int slot = numslot(v);
  if (slot == -1) return true;
  Rgameint& var = g.gameints[slot];
  g.exprbase = var.wert;
  g.exprbasereal = var.kommawert;
  // An empty value is 0 with no decimals, not the last expression's.
  g.lastexprvalue = 0;
  const int value = s.number(2);
  var.wert = value;
  var.kommawert = g.lastexprvalue;
  var.isstring = false;
  return true;
}

bool cmdsetstring(Tstatement& s) {
  std::string text = s.translated(2, "setstring");
  const int slot = varslot(s.name(1));
  if (slot == -1) return true;
  g.gameints[slot].text = std::move(text);
  g.gameints[slot].isstring = true;
  return true;
}

bool cmdsetbool(Tstatement& s) {
  const std::string name = s.name(1);
  const bool checked = lowercase(s.raw(2)) == "true" || s.raw(2) == "1";
  for (int pass = 0; pass < 2; ++pass) {
    const std::string_view want = pass == 0 ? std::string_view(name) : std::string_view();
    for (RGamebool& b : g.gamebools) {
      if (b.name != want) continue;
      b.name = name;
      b.checked = checked;
      return true;
    }
  }
  return true;
}

bool cmdrandomnum(Tstatement& s) {
  const int slot = numslot(s.name(1));
  if (slot == -1) return true;
  g.exprbase = 0;
  g.exprbasereal = 0;
  const int most = s.number(2);
  Rgameint& var = g.gameints[slot];
  var.wert = random(most) + 1;
  var.kommawert = var.wert;
  var.isstring = false;
  return true;
}

bool cmdsqrt(Tstatement& s) {
  const std::string name = s.name(1);
  const int slot =
      findfirstif(std::as_const(g.gameints), [&](const Rgameint& v) { return v.name == name && !v.isstring; });
  if (slot == -1) return true;
  Rgameint& v = g.gameints[slot];
  if (v.kommawert < 0) {
    scriptnotice("No square root of a negative value: " + name);
    return true;
  }
  v.kommawert = std::sqrt(v.kommawert);
  v.wert = roundint(v.kommawert);
  return true;
}

bool cmdsavestring(Tstatement& s) {
  const std::string name = settingname(s);
  const Rgameint* v = findvar(name);
  writesetting("strings.sav", savesfolder(), name, v ? v->text : std::string());
  return true;
}

bool cmdloadstring(Tstatement& s) {
  const std::string name = settingname(s);
  std::string value = readsetting("strings.sav", savesfolder(), name);
  if (value == "-1") value = "none";
  const int slot = varslot(name);
  if (slot == -1) return true;
  g.gameints[slot].text = std::move(value);
  g.gameints[slot].isstring = true;
  return true;
}

bool cmdsavenum(Tstatement& s) {
  const std::string name = settingname(s);
  const Rgameint* v = findvar(name);
  writesetting("nums.sav", savesfolder(), name, inttostr(v ? v->wert : 0));
  return true;
}

bool cmdloadnum(Tstatement& s) {
  const std::string name = settingname(s);
  const std::string text = readsetting("nums.sav", savesfolder(), name);
  const int value = text == "-1" ? 0 : strictint(text);
  const int slot = varslot(name);
  if (slot == -1) return true;
  Rgameint& var = g.gameints[slot];
  var.wert = value;
  var.kommawert = value;
  var.isstring = false;
  return true;
}

// ---- waits --------------------------------------------------------------------------------------

bool cmdwait(Tstatement& s) {
  const bool waits =
      g.cutmode.incutscene || g.textmode.intextscene || g.inloop1 || g.inloop2 || g.inmainscript || g.infunction;
  if (!waits) return true;
  return !routewait(s.seconds(0));
}

bool cmdmoviewait(Tstatement& s) {
  const int steps = s.seconds(0);
  // A deadline on the monotonic clock (milliseconds): neither midnight nor
  // a clock set back can hold the game.
  g.realwaiting = true;
  g.realwaituntil = engineclock().monotonicms() + steps * 20.0;
  g.waitcut = 2;
  g.waitmain = 2;
  g.waitloop1 = 2;
  g.waitloop2 = 2;
  return true;
}

bool cmdtimer(Tstatement& s) {
  int slot = -1;
  for (int i = 1; i <= g.timercommands.high && slot == -1; ++i) {
    if (g.timercommands[i].empty()) slot = i;
  }
  if (slot == -1) return true;
  // A timer always runs, at the earliest after one step.
  const int steps = std::max(1, s.seconds(0));
  int index = 4999;
  const std::string source = timersource(index);
  g.timercounts[slot] = steps;
  g.timercommands[slot] = nextcommand(source, index);
  return !g.infunction;
}

// ---- functions ----------------------------------------------------------------------------------

bool cmdfunction(Tstatement& s) {
  const std::string name = s.name(1);
  const std::string mode = lowercase(s.text(2));
  int loopcount = 1;
  if (!mode.empty()) {
    const bool endless = mode == "*" || mode.compare(0, 3, "inf") == 0 || mode == "loop2";
    loopcount = endless ? -1 : s.number(2);
  }
  int slot = -1;
  for (int i = 1; i <= g.functionslots.high && slot == -1; ++i) {
    const std::string& n = g.functionslots[i].scriptname;
    if (n == name || n.empty()) slot = i;
  }
  if (slot == -1) return true;
  Rfunction& f = g.functionslots[slot];
  f.scriptname = name;
  f.warten = 0;
  g.ctxline[slot + 5] = 0;
  g.ctxcolumn[slot + 5] = 1;
  f.loopcount = loopcount;
  f.loop2style = mode == "loop2";
  const int script = scriptindex(name);
  if (script == -1) {
    freefunction(slot);
    return true;
  }
  preextractsounds("cut", script, 0);
  f.scriptpart = g.scripts[script].skript;
  firstpass(slot);
  return true;
}

bool cmdstopfunction(Tstatement& s) {
  const std::string name = s.name(1);
  for (int i = 1; i <= g.functionslots.high; ++i) {
    Rfunction& f = g.functionslots[i];
    if (f.scriptname != name) continue;
    f.scriptname.clear();
    g.ctxline[i + 5] = 0;
    f.scriptpart.Clear();
    f.warten = 0;
    return true;
  }
  return true;
}

bool cmdbreak(Tstatement&) {
  const std::string end(endtext);
  if (g.infunction) {
    const int slot = g.currentfunction;
    if (!g.functionslots.inrange(slot)) return true;
    g.ctxline[slot + 5] = 0;
    g.ctxcolumn[slot + 5] = 1;
    g.laststatement = end;
    passdone(slot);
  } else if (g.inloop1 || g.inloop2) {
    const int ctx = g.inloop1 ? 2 : 3;
    g.ctxline[ctx] = 0;
    g.ctxcolumn[ctx] = 1;
    g.laststatement = end;
  } else if (g.inenterexit) {
    g.enterexitqueue.Clear();
  } else if (g.inmainscript) {
    g.mainpos = Rlinecol{0, 1};
    g.laststatement = end;
  } else if (g.incutcontext) {
    g.cutmode.incutscene = false;
  } else {
    g.eventqueue.Clear();
  }
  return true;
}

// ---- cutscenes ----------------------------------------------------------------------------------

bool cmdcutscene(Tstatement& s) {
  if (g.textmode.intextscene) return true;
  docommand("stopskip()");
  const std::string name = s.name(1);
  const int script = scriptindex(name);
  if (script == -1) return true;
  preextractsounds("cut", script, 0);
  g.cutscenehides = lowercase(s.raw(2)) != "donthide";
  g.cutmode.fakecut = false;
  g.cutmode.name_of_scene = name;
  startcutmode();
  g.pendingaction.clear();
  return true;
}

bool cmdminicut(Tstatement& s) {
  g.cutscenehides = true;
  g.cutmode.fakecut = true;
  startcutmode();
  if (lowercase(s.raw(1)) == "donthide") g.cutscenehides = false;
  return true;
}

bool cmdstopskip(Tstatement&) {
  Rcutmode& c = g.cutmode;
  if (!c.jumpover) return true;
  c.jumpover = false;
  if (g.effects.slowmotion || roundint(g.gamespeed * 50) != roundint(host().timerspeed())) {
    normaltimerspeed();
  }
  const std::string music = std::move(c.lastmusic);
  const std::string room = std::move(c.lastroom);
  c.lastmusic.clear();
  c.lastroom.clear();
  if (!music.empty()) docommand(music);
  if (!room.empty()) docommand(room);
  docommand("wait(0.5)");
  return true;
}

void normaltimerspeed() { host().settimerspeed(static_cast<float>(g.effects.slownow * 50.0 / 255.0 * g.gamespeed)); }

bool cmdturnitoff(Tstatement&) {
  g.turnedoff = !g.turnedoff;
  return true;
}

}  // namespace vm
