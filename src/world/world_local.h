// The items of the logic step, one procedure per item, each in the file of
// its concern; gamestep (processing.cpp) calls them in their order.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "state/globals.h"
#include "world/world.h"

namespace vm {

// ---- developer mode, live script update, quit request (devmode.cpp) -----------------
void devkeycount();
void fpsgraphvalue();
bool burstguard();  // true: this step is dropped
void quitandupdate();

// ---- animation frames (animation.cpp) ---------------------------------------------------
void animatecursor();
void animationframes();

// ---- rooms: overlays, transitions, taskbar (transitions.cpp); camera (camera.cpp) -------
void overlayfades();
void slideoffsets();
void taskbarslide();
void followfocusroom();
void roomtransitions();
void scrollcamera();

// ---- visual state (visuals.cpp) and screen-effect counters (effects.cpp) -----------------
void sequenceanimation();
void textrefresh();
void textfades();
void particlestep();
void boltstep();
void lightfades();
void shakestep();
void motionstep();
void effectcounters();

// The light and alpha fades of characters, the shown room and room objects
// (objects.cpp; the whole of lightfades), and the objects' part of motionstep.
void worldfades();
void objectmotion();
// One axis of a motion toward an integer target: the distance shrinks by
// speed x share a step, and the last move lands on the target exactly.
void movetoward(Single& pos, Integer target, double share, double speed);

// ---- audio in the step (audiostep.cpp) -----------------------------------------------------
void speedandpitch();
void speechducking();
void musicvolume();

// ---- characters (characters.cpp) -------------------------------------------------------------
void characterimages();
void speechtiming();
void characterstep();
// A room character 1..127 speaks, or an off-screen voice does.
bool anyonespeaks();

// ---- scripts: dialogue rows (dialogue.cpp), runners (runners.cpp), actions (actions.cpp) -----
void dialoguerows();
void scripttimers();
void videoend();
void scriptrunners();
void afterrunners();
void findaction();
void walkthenact();
void deferredmouse();

// ---- hover targets, their blocks and the command slots (actions.cpp) -------------------------
// The script that receives the events of a hover target: "obj", "sub",
// "coi", "bed", "any" + n object n of the shown room, the open subroom, the
// coin room, the taskbar room or the always-present room (of room instead,
// when given: one recorded earlier); "chr" + n room character n; "ite" + n
// item n. nullptr for "walk", "tsi", the empty target and numbers outside
// their tables.
const TStringList* targetscript(std::string_view target, std::optional<int> room = std::nullopt);
// The hover target is one that actions are looked up for: an object of the
// shown room, subroom or taskbar, a character or an item, with a hover text
// (infotext), and no cutscene runs.
bool actiontarget();
// Stores the hover target's on(event) block as the pending action (a
// character's also sets actionfound); when it has none, the first of the
// controlled character's fallback blocks that exists. Cleared first.
void storeaction(std::string_view event, std::initializer_list<std::string_view> fallbacks);

// ---- the keyboard (keyboard.cpp) and the developer console (console.cpp) ---------------------
// Virtual key codes the handlers act on.
namespace vk {
constexpr int backspace = 8, enter = 13, pause = 19, escape = 27, pageup = 33, pagedown = 34, end = 35, home = 36,
              left = 37, up = 38, right = 39, down = 40, key1 = 49, key2 = 50, key3 = 51, keyn = 78, numplus = 107,
              numminus = 109, f11 = 122;
}  // namespace vk
// The developer key opens or closes the console: opened, it takes the mouse
// and hides the cursor; closed, history and scroll positions start over.
void toggleconsole();
// Escape closes it, keeping history and scroll positions.
void closeconsole();
// Page Up / Page Down scroll the log, Up / Down walk the history of typed
// lines, Enter runs the input line; other keys do nothing.
void consolekey(int key);
// A typed byte: appended to the input line unless a control byte, the
// developer key's character, "{", "}", 127 or 182; Backspace deletes.
void consoletype(char character);

// ---- the built-in save/load menu (menu.cpp) --------------------------------------------------
// "saves.ini" in the saves folder: ten lines into savenames (missing lines
// keep their names), and the ten names written back through a temporary
// file. A file that cannot be read or written leaves savenames as they are
// and writes a notice to the console; the game goes on.
void readsavenames();
void writesavenames();

}  // namespace vm
