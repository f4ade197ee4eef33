// The engine without a window: frames that draw nothing, on the real or a
// simulated clock, for the headless runner, tests and benchmarks.
#pragma once

#include <filesystem>
#include <string>

namespace vm {

class TGfxTimer;

// The timer's OnProcess: advances stepcounter (1..49, then 0) and runs one
// logic step.
void timerprocess();

// One frame that draws nothing: the loading screen's state changes, then
// the logic steps that are due.
void headlessframe(TGfxTimer& timer);

struct Theadlessrun {
  std::filesystem::path gamefolder;  // holds data/
  bool developermode = false;
  bool realtime = false;  // the system clock instead of a simulated one
  int stepsingame = 0;    // logic steps to run once the game is in "ingame"
  bool keeptemp = false;  // leave the temp game folder at the end
};

// Starts the game, runs it until it is in game (and stepsingame further
// steps), or until the start fails; returns the exit status (0 in game).
// Messages go to stderr.
int runheadless(const Theadlessrun& run);

}  // namespace vm
