// The items of the logic step, one procedure per item, each in the file of
// its concern; gamestep (processing.cpp) calls them in their order.
#pragma once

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
// The state of characters[character] facing the other way (for the mirror
// image); mode >= 1 (the character speaks) prefers the talking states that
// have pictures.
int oppositestate(int state, int character, int mode);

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

// ---- the built-in save/load menu (menu.cpp) --------------------------------------------------
// "saves.ini" in the saves folder: ten lines into savenames (missing lines
// keep their names), and the ten names written back through a temporary
// file. A file that cannot be read or written leaves savenames as they are
// and writes a notice to the console; the game goes on.
void readsavenames();
void writesavenames();

}  // namespace vm
