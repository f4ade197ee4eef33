// The headless frames, and the runner's run into the game without a
// scenario.
#include <cstdio>

#include "core/codepage.h"
#include "gfx/gfx.h"
#include "host/host.h"
#include "state/globals.h"
#include "world/world.h"

namespace vm {

void timerprocess() {
  ++g.stepcounter;
  // A counter at 49 becomes 50 and wraps to 0 here, before gamestep can see it.
  if (g.stepcounter > 49) g.stepcounter = 0;
  gamestep();
}

void headlessframe(TGfxTimer& timer) {
  loadingfade();
  composeactionline();
  timer.Process();
}

// Bypasses the timer, so one call is one step however much clock time has passed.
void headlessstep() {
  composeactionline();
  timerprocess();
}

int runheadless(const Theadlessrun& run) {
  int status = 0;
  {
    Tengineoptions options;
    options.realtime = run.realtime;
    // An empty run.seed replaces the option's default of 1, which makes the engine seed from its
    // clock.
    options.seed = run.seed;
    options.developermode = run.developermode;
    options.keeptemp = run.keeptemp;
    options.echo = true;
    options.soundlayer = run.soundlayer;
    options.media = run.media;
    Tengine engine(options);
    status = engine.start(run.gamefolder);
    if (status == 0) {
      engine.step(run.stepsingame);
      if (engine.closerequested()) status = 1;
    }
    // Must run while the engine lives: its destructor resets the globals, this log among them. A
    // failed start prints its log too.
    for (const auto& line : g.console.liste) std::printf("%s\n", toutf8(line).c_str());
    std::fflush(stdout);
    if (run.atend) run.atend();
  }
  return status;
}

}  // namespace vm
