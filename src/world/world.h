// The logic step: 50 steps a second of game time drive the engine states
// during start-up and, in game, the world update in its fixed order.
#pragma once

#include <string>

#include "state/globals.h"

namespace vm {

// One logic step. Entered again from the loader's progress frames, it finds
// "isloading" and returns at once.
void gamestep();

// The loading screen's state changes, once per drawn frame: the loading
// picture fades in during "preloading" (then "loading") and out during
// "loadingdone" (then "ingame"). The frame calls it whether or not it
// draws, so a game runs headless from start-up to "ingame".
void loadingfade();

// The state of characters[character] facing the other way (the picture a
// mirror shows); mode >= 1 (the character speaks) prefers the talking states
// that have pictures.
int oppositestate(int state, int character, int mode);

// ---- input ------------------------------------------------------------------------------------
// The window's input events, in window coordinates; each acts only while the
// game is in game. The logic step replays presses and releases that arrived
// while a hover event was being queued.
// The left button's flag in a shift state.
constexpr Tshiftstate shiftleft = 8;

// Mouse (hover.cpp, buttons.cpp): buttons are "mbleft", "mbright" and
// "mbmiddle" (any other text for other buttons).
void handlemousemove(Tshiftstate shift, int x, int y);
void handlemousedown(const std::string& button, Tshiftstate shift, int x, int y);
void handlemouseup(const std::string& button, Tshiftstate shift, int x, int y);
void handlewheeldown();
void handlewheelup();
// Where the mouse is now as a window position, as the handlers take it:
// the system's pointer when the host can tell, else the last move's game
// position taken back through the viewport (on a viewport at least the
// game's size, the handlers map it to the same game position again).
TPoint mousewindowposition();

// Keyboard (keyboard.cpp): virtual key codes of the Windows layout (Escape
// 27, Enter 13, F11 122 ...), and typed characters as bytes of the engine's
// code page.
void handlekeydown(int key, Tshiftstate shift);
void handlekeypress(char character);
void handlekeyup(int key);
// The developer key: the key left of "1" (VK_OEM_3, 192, on the US layout;
// the host maps that physical key to it whatever the layout), which no game
// script can name. It never enters keystates; held for more than 100 steps
// and released it starts developer mode, where it opens and closes the
// console. The console refuses the character the key types.
constexpr int devkey = 192;
constexpr char devkeychar = '`';

// ---- the action text (actionline.cpp) ---------------------------------------------------------
// The interface's action line: the command with the hover info text, or the
// held item's use-with text, or the action the controlled character walks
// to do. Composes currentactiontext (the [actiontext] of scripts) and says
// where the line is printed, in game pixels, in game font 1, and whether it
// is printed. Draws nothing; every frame calls it, drawn or headless. It
// changes nothing outside "ingame"; the text is empty unless a room is fully
// shown and neither a cutscene nor a dialogue runs.
struct Ractionline {
  std::string text;
  int x = 0, y = 0;  // top left
  bool shown = false;
};
Ractionline composeactionline();

}  // namespace vm
