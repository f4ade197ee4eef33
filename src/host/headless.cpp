// The headless engine: start-up without a window, frames without drawing.
#include "host/host.h"

#include <cstdio>

#include "core/base.h"
#include "core/clock.h"
#include "core/codepage.h"
#include "gfx/gfx.h"
#include "state/globals.h"
#include "sys/host.h"
#include "world/world.h"

namespace vm {

namespace {

// Enough simulated passes to load any game; a start that never reaches the
// game ends instead of spinning.
constexpr long maxpasses = 1'000'000;

void say(const std::string& text) { std::fprintf(stderr, "vellumark-run: %s\n", text.c_str()); }

}  // namespace

void timerprocess() {
  ++g.stepcounter;
  if (g.stepcounter > 49) g.stepcounter = 0;
  gamestep();
}

void headlessframe(TGfxTimer& timer) {
  loadingfade();
  timer.Process();
}

int runheadless(const Theadlessrun& run) {
  Tsimulatedclock simulated;
  if (!run.realtime) setengineclock(&simulated);
  // The simulated clock lives in this frame: every way out restores the system clock.
  struct Trestoreclock {
    ~Trestoreclock() { setengineclock(nullptr); }
  } restoreclock;
  randomize(static_cast<std::uint32_t>(engineclock().now() * 86400000.0));

  int status = 0;
  try {
    const auto nfo = readgamenfo(run.gamefolder);
    if (!nfo) {
      say(toutf8((run.gamefolder / "data" / "game.nfo").string()) + " not found");
      return 2;
    }
    switch (preparegame(run.gamefolder, *nfo)) {
      case Tstartresult::notitle:
        say("the game title is empty");
        cleanupgame();
        return 2;
      case Tstartresult::alreadyrunning:
        say("\"" + toutf8(nfo->title) + "\" is already running");
        cleanupgame();
        g.tempfolder.clear();
        return 1;
      case Tstartresult::started:
        break;
    }
    g.developermode = run.developermode;
    const auto missing = missinggamefiles(run.gamefolder);
    for (const auto& m : missing) host().messagebox(m, "", true);
    if (!missing.empty()) {
      cleanupgame();
      return 1;
    }
    loadloadingpicture();

    TGfxTimer timer;
    int stepsleft = run.stepsingame;
    timer.OnTimer = headlessframe;
    timer.OnProcess = [&stepsleft](TGfxTimer&) {
      if (g.gamestate == Tgamestate::ingame && stepsleft > 0) --stepsleft;
      timerprocess();
    };
    timer.SetSpeed(50);
    timer.SetMaxFPS(50);
    timer.Enabled = true;

    long passes = 0;
    for (;;) {
      if (g.startfailed || headlesshost().closerequested) {
        status = 1;
        break;
      }
      if (g.gamestate == Tgamestate::ingame && stepsleft <= 0) break;
      if (++passes > maxpasses) {
        say("the game did not start (state \"" + std::string(statetext(g.gamestate)) + "\")");
        status = 1;
        break;
      }
      bool done = false;
      timer.HandleApplicationIdle(done);
    }
  } catch (const TEngineError& e) {
    say(toutf8(e.what()));
    status = 1;
  }

  for (const auto& line : g.console.liste) std::printf("%s\n", toutf8(line).c_str());
  std::fflush(stdout);
  cleanupgame(run.keeptemp);
  return status;
}

}  // namespace vm
