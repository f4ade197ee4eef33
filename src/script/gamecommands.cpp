// Game control and settings commands: saving, loading, restart, language, menu, mouse and taskbar.
// The saves, the restart point and the keyboard lie above the interpreter and are reached through hooks.
#include <string>
#include <utility>

#include "script/script_local.h"
#include "core/convert.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "sys/audio.h"
#include "sys/host.h"

namespace vm {

namespace {

Tcontrolhooks& controlhooks() {
  static Tcontrolhooks h;
  return h;
}

// The flag arguments of these commands: the first field, lower-cased.
std::string controlflag(const Tstatement& s) { return lowercase(s.raw(1)); }

constexpr int esckey = 27;

}  // namespace

void setcontrolhooks(Tcontrolhooks hooks) { controlhooks() = std::move(hooks); }
const Tcontrolhooks& installedcontrolhooks() { return controlhooks(); }

// Any statement that begins with "quit": the main window's close handler
// decides.
bool cmdquit(Tstatement&) {
  host().requestclose();
  return false;
}

bool cmdsavegame(Tstatement& s) {
  const int slot = s.number(1);
  if (controlhooks().savegame) controlhooks().savegame(slot);
  return true;
}

// A negative slot opens nothing: -1 is the reader's own value for the slot
// a deferred load kept, which a script has no business to name.
bool cmdloadgame(Tstatement& s) {
  const int slot = s.number(1);
  if (slot >= 0 && controlhooks().loadgame) controlhooks().loadgame(slot);
  return true;
}

// With a room shown, the loader reads the restart point in the next step,
// when the room has left (the fade-out of a load takes no time); the start
// script waits three steps, so it begins in the restarted game.
bool cmdrestart(Tstatement&) {
  docommand("stopmusic()");
  audio::Taudiolayer& layer = audio::audiolayer();
  for (audio::handle h : g.loopchannels) {
    if (h != 0) layer.channelstop(h);
  }
  if (controlhooks().restart) controlhooks().restart();
  Rcutmode& c = g.cutmode;
  c.jumpover = false;
  c.incutscene = true;
  c.lastmusic.clear();
  c.lastroom.clear();
  c.name_of_scene = g.startscript;
  c.position = Rlinecol{0, 1};
  g.ctxcolumn[1] = 1;
  g.ctxcolumn[2] = 1;
  g.eventqueue.Clear();
  g.waitcut = 3;
  return true;
}

bool cmdsetlanguage(Tstatement& s) {
  const std::string name = s.name(1);
  if (name == "origin") {
    g.langindex = 0;
  } else {
    // Languages the game does not have keep empty names; no argument names them.
    int found = 0;
    for (int i = 1; i <= decltype(g.langs)::high && found == 0; ++i) {
      const std::string& n = std::as_const(g.langs)[i].name;
      if (!n.empty() && lowercase(n) == name) found = i;
    }
    if (found == 0) return true;
    g.langindex = found;
  }
  retranslatewords();
  return true;
}

bool cmdenablemenu(Tstatement& s) {
  g.menuenabled = controlflag(s) != "false";
  return true;
}

bool cmdenablemouse(Tstatement& s) {
  const bool on = controlflag(s) == "true";
  g.mousedisabled = !on;
  g.cursorvisible = on;
  return true;
}

bool cmdshowmouse(Tstatement& s) {
  g.cursorvisible = controlflag(s) == "true";
  return true;
}

bool cmdtaskbar(Tstatement& s) {
  const std::string f = controlflag(s);
  const bool on = f == "true" || f == "1";
  g.taskbaron = on;
  g.actiontextvisible = on;
  return true;
}

bool cmdautotaskbar(Tstatement& s) {
  g.taskbarauto = controlflag(s) == "true";
  return true;
}

// The step slides the taskbar towards the state set here.
bool cmdpopuptaskbar(Tstatement&) {
  if (!g.taskbaron) return true;
  if (!g.taskbarpopped && !g.subroomopen && !g.taskbarauto) {
    g.taskbarpopped = true;
  } else if (g.taskbarpopped) {
    g.taskbarpopped = false;
  }
  return true;
}

// As the Escape key: opens or closes the built-in menu or the game's menu
// room. While the built-in menu is open (and no menu room), nothing.
bool cmdpopupmenu(Tstatement&) {
  if ((!g.menuopen || g.menuroomopen) && controlhooks().keydown) controlhooks().keydown(esckey, 0);
  return true;
}

}  // namespace vm
