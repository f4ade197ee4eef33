// The keyboard: the text-entry field, Escape (cutscene skip, video stop, the
// game menu), the built-in menu's slot names and question, the developer keys
// and the key states that scripts test. Every handler acts only in game.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/convert.h"
#include "script/script.h"
#include "sound/sound.h"
#include "sys/audio.h"
#include "sys/host.h"
#include "world/world_local.h"

namespace vm {

namespace {

// Typed bytes the handlers compare with.
constexpr unsigned char typedbackspace = 8;
constexpr unsigned char typedescape = 27;
constexpr unsigned char typeddelete = 127;
constexpr unsigned char typedpilcrow = 182;
constexpr std::size_t slotnamelength = 15;

bool ingame() { return g.gamestate == Tgamestate::ingame; }

// ---- text entry --------------------------------------------------------------------------------
// The variable the entry edits, or null when giveover names no variable slot
// (then Enter and Escape still end the entry, and typing does nothing).
Rgameint* entryvariable() {
  return g.gameints.inrange(g.textentry.giveover) ? &g.gameints[g.textentry.giveover] : nullptr;
}

// The cursor within the text: a script may have changed the variable while
// the entry was open.
int entrycursor(const std::string& text) { return std::clamp(g.textentry.cursorpos, 0, static_cast<int>(text.size())); }

void textentrykeydown(int key) {
  Entertextstuff& entry = g.textentry;
  Rgameint* variable = entryvariable();
  const std::string text = variable ? variable->text : std::string();
  const int cursor = entrycursor(text);
  switch (key) {
    case vk::left:
      entry.cursorpos = std::max(cursor - 1, 0);
      break;
    case vk::right:
      entry.cursorpos = std::min(cursor + 1, static_cast<int>(text.size()));
      break;
    case vk::end:
      entry.cursorpos = static_cast<int>(text.size());
      break;
    case vk::home:
      entry.cursorpos = 0;
      break;
    case vk::enter:
      entry.active = false;
      break;
    case vk::escape:
      if (variable) variable->text = entry.backup;
      entry.active = false;
      break;
    default:
      break;
  }
}

bool entryaccepts(unsigned char b) {
  return b >= 32 && b != '(' && b != ')' && b != '[' && b != ']' && b != '{' && b != '}' && b != typeddelete &&
         b != typedpilcrow;
}

void textentrytype(char character) {
  Rgameint* variable = entryvariable();
  if (!variable) return;
  std::string& text = variable->text;
  int cursor = entrycursor(text);
  const auto b = static_cast<unsigned char>(character);
  if (b == typedbackspace) {
    if (cursor > 0) text.erase(static_cast<std::size_t>(--cursor), 1);
  } else if (entryaccepts(b) && static_cast<int>(text.size()) < g.textentry.maxchar) {
    text.insert(static_cast<std::size_t>(cursor++), 1, character);
  }
  g.textentry.cursorpos = cursor;
}

// ---- Escape ------------------------------------------------------------------------------------
// The step then runs the rest of the cutscene at high speed.
void skipcutscene() {
  g.waitcut = 0;
  g.cutmode.jumpover = true;
  for (int j = 1; j <= 127; ++j)
    if (std::as_const(g.roomchars)[j].speaktime != 0) g.roomchars[j].speaktime = 0;
  g.offspeechtime = 0;
  sound::stopspeechandeffects();
}

// Escape reaches the game menu only while the room is fully shown, the game
// allows the menu and no dialogue runs (or its rows wait for a choice).
bool menureachable() {
  return !g.cutmode.incutscene && g.fadestate == Tfadestate::voll && g.menuenabled &&
         (!g.textmode.intextscene || g.textmode.phase == 2);
}

// The game's own menu room, shown as the subroom. Escape on another subroom
// only closes that one.
void togglemenuroom() {
  if (g.menuroomopen) {
    docommand("return()");
    g.menuroomopen = false;
  } else if (g.subroomopen) {
    docommand("return()");
  } else {
    docommand("subroom (" + g.menuroomname + ";" + inttostr(std::int64_t{g.menufadelen} * 20) + ")");
    g.menuroomopen = true;
  }
}

// The built-in menu: closing only starts its fade-out (the step closes it);
// opening reads the slot names and pauses the sound. While the question is
// shown, Escape belongs to the question (typed, handlekeypress).
void togglebuiltinmenu() {
  if (g.menuconfirm) return;
  if (g.menuopen) {
    g.menushown = false;
    audio::audiolayer().start();
    return;
  }
  if (!g.menufpschecked) {
    g.menulowfps = host().framerate() < 50;
    g.menufpschecked = true;
  }
  readsavenames();
  g.menuopen = true;
  g.menufadecount = 0;
  g.menushown = true;
  g.menubutton.clear();
  audio::audiolayer().pause();
}

// ---- developer keys and key states -------------------------------------------------------------
// Game speed in tenths from 1.0 to 3.0; rounded, so that repeated steps of
// 0.1 land on the bounds exactly.
void gamespeedkey(int key) {
  if (key == vk::numplus && g.gamespeed < 3.0) g.gamespeed = roundto(g.gamespeed + 0.1, 1);
  if (key == vk::numminus && g.gamespeed > 1.0) g.gamespeed = roundto(g.gamespeed - 0.1, 1);
}

// Outside developer mode the step counts how long the key is held. In
// developer mode the key toggles the console once per physical press:
// auto-repeat sends more key-downs until the release clears devkeyheld.
void devkeydown() {
  if (!g.developermode) {
    g.devkeyheld = true;
    return;
  }
  if (g.devkeyheld) return;
  g.devkeyheld = true;
  toggleconsole();
}

// One down event per physical press: auto-repeat finds the key held.
void recordpress(int key) {
  if (!g.keystates.inrange(key)) return;
  Rkeystate& state = g.keystates[key];
  if (state.held != 0) return;
  state.down = 1;
  state.held = 1;
  state.countdown = 10;
}

// ---- the built-in menu's typing ---------------------------------------------------------------
bool slotnamechar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ';
}

void slotnametype(char character) {
  if (!g.savenames.inrange(g.menuslot)) return;
  std::string& name = g.savenames[g.menuslot];
  if (static_cast<unsigned char>(character) == typedbackspace) {
    if (!name.empty()) name.pop_back();
  } else if (slotnamechar(character) && name.size() < slotnamelength) {
    name += character;
  }
}

// "Really?" answered: "y", or "z" where a keyboard swaps the two, carries out
// the button that asked.
void answerquestion(char character) {
  if (character == 'n' || static_cast<unsigned char>(character) == typedescape) {
    g.menuconfirm = false;
    return;
  }
  if (character != 'y' && character != 'z') return;
  g.menuconfirm = false;
  if (g.menubutton == "quit") {
    host().requestclose();
    writesavenames();
  } else if (g.menubutton == "new") {
    g.menuopen = false;
    audio::audiolayer().start();
    writesavenames();
    docommand("restart()");
  }
}

}  // namespace

void handlekeydown(int key, Tshiftstate) {
  if (!ingame()) return;
  if (g.textentry.active) {
    textentrykeydown(key);
    return;
  }
  if (g.developermode) gamespeedkey(key);
  if (key == devkey) {
    devkeydown();
    return;
  }
  if (key == vk::escape && g.console.active) {
    closeconsole();
    return;
  }
  // One Escape may skip a cutscene and stop its video as well.
  if (key == vk::escape) {
    if (g.cutmode.incutscene) {
      skipcutscene();
    } else if (menureachable()) {
      if (g.usemenuroom)
        togglemenuroom();
      else
        togglebuiltinmenu();
    }
  }
  if (g.console.active) {
    consolekey(key);
    return;
  }
  if (key == vk::escape) {
    if (g.videoremaining > 0) docommand("stopavi()");
    g.realwaiting = false;
  }
  recordpress(key);
}

void handlekeypress(char character) {
  if (!ingame()) return;
  if (g.console.active) {
    consoletype(character);
  } else if (g.textentry.active) {
    textentrytype(character);
  } else if (g.menuconfirm) {
    answerquestion(character);
  } else if (g.menuopen) {
    slotnametype(character);
  }
}

void handlekeyup(int key) {
  if (!ingame()) return;
  if (key == devkey) {
    if (!g.developermode && g.devkeysteps > 100) {
      g.developermode = true;
      g.devkeysteps = 0;
    }
    g.devkeyheld = false;
  }
  if (g.developermode) {
    if (key == vk::f11) g.showgameinfo = !g.showgameinfo;
    if (key == vk::pause) g.devpause = !g.devpause;
  }
  if (g.showgameinfo) {
    if (key == vk::keyn) {
      g.gameinfopage = g.gameinfomore ? g.gameinfopage + 1 : 1;
    } else if (key >= vk::key1 && key <= vk::key3) {
      g.gameinfokind = key - vk::key1 + 1;
      g.gameinfopage = 1;
    }
  }
  if (key != devkey && g.keystates.inrange(key)) g.keystates[key].held = 0;
}

}  // namespace vm
