// The action line of the interface: the verb and the name of what is under
// the mouse, or the held item's use-with text, composed once per frame.
#include <string>

#include "state/globals.h"
#include "state/lookups.h"
#include "world/world.h"

namespace vm {

namespace {

// The shown text of a command id: the last entry of the table that has the
// id; nothing when none has it.
const std::string* actioncommandtext(const std::string& id) {
  const std::string* text = nullptr;
  for (const Rcommand& c : g.commandtable) {
    if (c.id == id) text = &c.text;
  }
  return text;
}

// The hover info text without its flag character.
std::string actioninfo() { return g.infotext.size() > 1 ? g.infotext.substr(1) : std::string(); }

std::string actiontext() {
  std::string t;
  if (g.currentcommand.empty()) {
    t = g.walkword + " ";
  } else if (const std::string* text = actioncommandtext(g.currentcommand)) {
    t = *text + " ";
  }
  t += actioninfo();
  // While the controlled character walks to act, the line keeps the action
  // it was sent for.
  if (!g.clickactiontext.empty()) return g.clickactiontext;
  if (!g.linktext.empty()) return g.linktext + actioninfo();
  return t;
}

}  // namespace

Ractionline composeactionline() {
  Ractionline line;
  if (g.gamestate != Tgamestate::ingame) return line;
  g.currentactiontext.clear();
  if (g.fadestate != Tfadestate::voll || g.cutmode.incutscene || g.textmode.intextscene) return line;
  line.text = actiontext();
  g.currentactiontext = line.text;
  const int lh = fontheight(1);
  const bool taskbar = g.taskbaron && !g.taskbarroomname.empty();
  if (g.taskbarattop) {
    line.y = (taskbar ? g.taskbarheight + g.taskbaroffset : 0) + g.actiontexty;
  } else {
    line.y = g.gameheight - lh - (taskbar ? g.taskbary - g.taskbaroffset : 0) - g.actiontexty;
  }
  line.x = g.gamewidth / 2 - gettextwidth(line.text, 1) / 2;
  line.shown = g.showactiontext && g.actiontextvisible && !g.menuopen && !g.menuroomopen;
  return line;
}

}  // namespace vm
