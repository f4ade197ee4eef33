// The logic step: 50 steps a second of game time drive the engine states
// during start-up and, in game, the world update in its fixed order.
#pragma once

namespace vm {

// One logic step. Entered again from the loader's progress frames, it finds
// "isloading" and returns at once.
void gamestep();

// The loading screen's state changes, once per drawn frame: the loading
// picture fades in during "preloading" (then "loading") and out during
// "loadingdone" (then "ingame"). The frame calls it whether or not it
// draws, so a game runs headless from start-up to "ingame".
void loadingfade();

}  // namespace vm
