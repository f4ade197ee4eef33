// The script runners of the logic step: timers, the video end, every script
// context in its order, and the small counters after them. Each runner
// fetches with nextcommand and executes with docommand, re-testing its
// conditions before every fetch, since any statement may change them.
#include <string>

#include "script/script.h"
#include "core/convert.h"
#include "state/lookups.h"
#include "state/globals.h"
#include "sys/host.h"
#include "sys/imagelist.h"
#include "world/world.h"
#include "world/world_local.h"

namespace vm {

namespace {

void rewind(int context) {
  g.ctxline[context] = 0;
  g.ctxcolumn[context] = 1;
}

// What holds loop2 and the functions started in its style: a cutscene, a
// dialogue, a character walking to act, the menu room.
bool loop2interrupted() { return g.cutmode.incutscene || g.textmode.intextscene || g.actionfound || g.menuroomopen; }
bool loop2held() { return loop2interrupted() || g.textentry.active; }

// Each runner opens a statement budget for its work of one step: beyond it
// the rest waits for the next step, so a block that queues itself cannot
// hang the game. The budget is tested before every fetch, so that no
// fetched statement is dropped.

// ---- main script --------------------------------------------------------------------------
// Runs from its reading position to its end (then starts at the top in the
// next step), or until a statement holds it.
void mainrunner() {
  Tstatementbudget budget;
  bool first = true;
  while (g.mainscript != -1 && g.fadestate != Tfadestate::leer && g.waitmain == 0 && !g.cutmode.incutscene &&
         !g.textmode.intextscene && !g.menuroomopen && !g.textentry.active && (first || !isend(g.laststatement))) {
    if (budgetexhausted()) break;
    first = false;
    g.skipfetched = false;
    nextcommand("mai", 4999, g.laststatement);
    if (isend(g.laststatement)) {
      g.mainpos = Rlinecol{0, 1};
      break;
    }
    g.inmainscript = true;
    docommand(g.laststatement);
    g.inmainscript = false;
  }
  if (g.waitmain > 0) --g.waitmain;
}

// ---- cutscene ------------------------------------------------------------------------------
void runcutscene() {
  Rcutmode& c = g.cutmode;
  // The cutscene begins once the speech that ran at its start has ended.
  if (c.incutscene && !c.notalk && !c.fakecut && !g.textentry.active) {
    c.notalk = !anyonespeaks();
  }
  if (!c.incutscene || g.waitcut != 0 || !c.notalk || c.fakecut || g.textentry.active) return;
  std::string scene = c.name_of_scene;
  int s = scriptindex(scene);
  if (s == -1) {
    // A cutscene without a script (the start script of a game that has
    // none) ends as an empty one would, instead of holding the game.
    c.incutscene = false;
    return;
  }
  Tstatementbudget budget;
  g.skipfetched = false;
  nextcommand("cut", s, g.laststatement);
  while (c.incutscene && g.waitcut == 0 && !g.textentry.active && !isend(g.laststatement)) {
    g.incutcontext = true;
    docommand(g.laststatement);
    g.skipfetched = false;
    if (!c.incutscene || g.waitcut != 0 || g.textentry.active) break;
    // A statement may have started another cutscene.
    if (c.name_of_scene != scene) {
      scene = c.name_of_scene;
      s = scriptindex(scene);
      if (s == -1) {
        c.incutscene = false;
        break;
      }
    }
    if (budgetexhausted()) break;
    nextcommand("cut", s, g.laststatement);
  }
  g.incutcontext = false;
}

// Music and room changes remembered while skipping are made now.
void replayskipped() {
  Rcutmode& c = g.cutmode;
  const std::string music = c.lastmusic;
  const std::string room = c.lastroom;
  c.lastmusic.clear();
  c.lastroom.clear();
  if (!music.empty()) docommand(music);
  if (!room.empty()) docommand(room);
  c.jumpover = false;
}

void endofcutscene() {
  if (g.cutmode.jumpover) {
    if (g.effects.slowmotion || roundint(50 * g.gamespeed) != roundint(host().timerspeed())) normaltimerspeed();
    replayskipped();
  }
  // No hover target has this name: the hover text is computed anew.
  g.hovernamefor = std::string(22, 'a');
  // The handler takes window positions: where the pointer is now.
  const TPoint at = mousewindowposition();
  handlemousemove(shiftleft, at.x, at.y);
}

// ---- enter/exit queue -------------------------------------------------------------------------
// The whole queue runs within the step; waits do not hold it.
void enterexitrunner() {
  if (g.enterexitqueue.empty()) return;
  Tstatementbudget budget;
  g.skipfetched = false;
  nextcommand("obo", 4999, g.laststatement);
  while (!isend(g.laststatement)) {
    g.inenterexit = true;
    docommand(g.laststatement);
    g.skipfetched = false;
    if (budgetexhausted()) break;
    nextcommand("obo", 4999, g.laststatement);
    g.inenterexit = false;
  }
  g.inenterexit = false;
}

// ---- functions -------------------------------------------------------------------------------
void functionpass(int n) {
  Rfunction& f = g.functionslots[n];
  const std::string source = "obf" + inttostr(n);
  g.skipfetched = false;
  nextcommand(source, 4999, g.laststatement);
  bool brokeoff = false;  // "break" ended the pass and counted it
  while (!isend(g.laststatement) && f.warten == 0 && !(f.loop2style && loop2held())) {
    f.switch_ = true;
    g.infunction = true;
    g.currentfunction = n;
    docommand(g.laststatement);
    g.infunction = false;
    g.skipfetched = false;
    if (isend(g.laststatement)) {
      brokeoff = true;
      break;
    }
    if (f.warten != 0 || budgetexhausted()) break;
    nextcommand(source, 4999, g.laststatement);
  }
  if (isend(g.laststatement) && !brokeoff) {
    if (f.loopcount > 0) --f.loopcount;
    if (f.loopcount == 0) f.scriptname.clear();
  }
}

void functionrunner() {
  Tstatementbudget budget;
  for (int n = 1; n <= 100; ++n) {
    Rfunction& f = g.functionslots[n];
    if (!f.scriptname.empty() && !f.scriptpart.empty() && f.warten == 0 && !budgetexhausted()) functionpass(n);
    if (f.warten > 0) --f.warten;
    // Interrupted, a function in loop2's style starts again from its top.
    if (f.loop2style && f.switch_ && loop2interrupted()) rewind(n + 5);
  }
}

// ---- event queue and minicut ----------------------------------------------------------------
// A wait holds the event queue only inside a dialogue or a minicut.
bool eventsmayrun() {
  return !g.eventqueue.empty() && !g.textentry.active &&
         (g.waitcut == 0 || (!g.textmode.intextscene && !g.cutmode.fakecut));
}

// Returns whether the runner's own fetches reached the end of the queue.
bool eventrunner() {
  if (!eventsmayrun()) return false;
  Tstatementbudget budget;
  Teventcontext tag;
  g.skipfetched = false;
  nextcommand("obj", 4999, g.laststatement);
  while (!isend(g.laststatement)) {
    docommand(g.laststatement);
    g.skipfetched = false;
    if (!eventsmayrun() || budgetexhausted()) return false;
    nextcommand("obj", 4999, g.laststatement);
  }
  return true;
}

// A minicut ends with its block: when the event runner of this step has run
// the queue to its end, or the queue is empty. (The last statement fetched
// by any runner says nothing here: loop1 leaves the end text there every
// step.)
void endofminicut(bool queueended) {
  Rcutmode& c = g.cutmode;
  if (!c.fakecut || (!queueended && !g.eventqueue.empty())) return;
  c.fakecut = false;
  c.incutscene = false;
  if (c.jumpover) {
    normaltimerspeed();
    replayskipped();
  }
}

// ---- loop1 and loop2 -----------------------------------------------------------------------
// Runs the room's loop block from its reading position to its end once per
// step, or until a wait. "break" rewinds it and ends it for this step.
void looprunner(const char* source, int context, Integer& wait, Boolean& flag, bool loop2) {
  Tstatementbudget budget;
  while (g.fadestate != Tfadestate::leer && wait == 0 && !(loop2 && loop2held())) {
    if (budgetexhausted()) break;
    if (loop2) g.loop2started = true;
    g.skipfetched = false;
    nextcommand(source, 4999, g.laststatement);
    if (isend(g.laststatement)) {
      rewind(context);
      break;
    }
    flag = true;
    docommand(g.laststatement);
    flag = false;
    if (isend(g.laststatement)) break;
  }
}

}  // namespace

// Timers stand still during cutscenes, dialogues, room changes and the menu
// room.
void scripttimers() {
  if (g.textmode.intextscene || g.cutmode.incutscene || g.fadestate != Tfadestate::voll || g.menuroomopen) return;
  for (int t = 1; t <= 100; ++t) {
    if (g.timercommands[t].empty() || g.timercounts[t] <= 0) continue;
    if (--g.timercounts[t] > 0) continue;
    docommand(g.timercommands[t]);
    g.timercommands[t].clear();
  }
}

void videoend() {
  if (g.videoremaining <= 0) return;
  --g.videoremaining;
  if (g.videoremaining == 1) docommand("stopavi()");
}

void scriptrunners() {
  mainrunner();
  const bool cutscenebefore = g.cutmode.incutscene;
  runcutscene();
  if (cutscenebefore && !g.cutmode.incutscene) endofcutscene();
  enterexitrunner();
  functionrunner();
  endofminicut(eventrunner());
  if (g.waitcut > 0) --g.waitcut;
  looprunner("ob2", 2, g.waitloop1, g.inloop1, false);
  looprunner("ob3", 3, g.waitloop2, g.inloop2, true);
  if (loop2interrupted() && g.loop2started) rewind(3);
}

void afterrunners() {
  if (g.commandreset) {
    g.mousedata.currentbefehl = 1;
    g.commandreset = false;
  }
  if (g.waitloop1 > 0) --g.waitloop1;
  if (g.waitloop2 > 0) --g.waitloop2;
  if (g.rightclickhandled) {
    findaction();
    g.rightclickhandled = false;
  }
}

}  // namespace vm
