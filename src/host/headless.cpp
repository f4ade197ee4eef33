// The headless engine: start-up without a window, frames without drawing.

#include <cstdio>

#include "core/base.h"
#include "core/clock.h"
#include "core/codepage.h"
#include "gfx/gfx.h"
#include "host/host.h"
#include "loader/loader.h"
#include "script/script.h"
#include "state/globals.h"
#include "sys/host.h"
#include "world/world.h"

namespace vm {

namespace {

// Enough simulated passes to load any game; a start that never reaches the
// game ends instead of spinning.
constexpr long maxpasses = 1'000'000;

void say(const std::string& text) { std::fprintf(stderr, "vellumark-run: %s\n", text.c_str()); }

// Frames until the game is in game (or its start fails).
int runintogame() {
  TGfxTimer timer;
  timer.OnTimer = headlessframe;
  timer.OnProcess = [](TGfxTimer&) { timerprocess(); };
  timer.SetSpeed(50);
  timer.SetMaxFPS(50);
  timer.Enabled = true;
  for (long passes = 0; g.gamestate != Tgamestate::ingame; ++passes) {
    if (g.startfailed || headlesshost().closerequested) return 1;
    if (passes > maxpasses) {
      say("the game did not start (state \"" + std::string(statetext(g.gamestate)) + "\")");
      return 1;
    }
    bool done = false;
    timer.HandleApplicationIdle(done);
  }
  return 0;
}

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

Theadlessgame::Theadlessgame(const Theadlessrun& run) : run_(run) {
  if (!run_.realtime) {
    clock_ = std::make_unique<Tsimulatedclock>();
    setengineclock(clock_.get());
  }
  // The statements a loaded save runs (its room, walk sounds, particles).
  setsavehooks({[](const std::string& s) { docommand(s); }, {}, {}, forgetobjectindex});
}

Theadlessgame::~Theadlessgame() {
  setsavehooks({});
  if (started_) cleanupgame(run_.keeptemp);
  setengineclock(nullptr);
}

int Theadlessgame::start() {
  randomize(run_.seed ? *run_.seed : static_cast<std::uint32_t>(engineclock().now() * 86400000.0));
  try {
    const auto nfo = readgamenfo(run_.gamefolder);
    if (!nfo) {
      say(toutf8((run_.gamefolder / "data" / "game.nfo").string()) + " not found");
      return 2;
    }
    started_ = true;
    switch (preparegame(run_.gamefolder, *nfo)) {
      case Tstartresult::notitle:
        say("the game title is empty");
        return 2;
      case Tstartresult::alreadyrunning:
        say("\"" + toutf8(nfo->title) + "\" is already running");
        // The running copy's temp game folder is not ours to remove.
        g.tempfolder.clear();
        return 1;
      case Tstartresult::started:
        break;
    }
    g.developermode = run_.developermode;
    const auto missing = missinggamefiles(run_.gamefolder);
    for (const auto& m : missing) host().messagebox(m, "", true);
    if (!missing.empty()) return 1;
    loadloadingpicture();
    return runintogame();
  } catch (const TEngineError& e) {
    say(toutf8(e.what()));
    return 1;
  }
}

void Theadlessgame::step(int n) {
  for (int i = 0; i < n && !closerequested(); ++i) {
    engineclock().sleepms(20);
    timerprocess();
  }
}

void Theadlessgame::exec(const std::string& statement) { docommand(statement); }

void Theadlessgame::queue(const std::string& block) { g.eventqueue.Add(block); }

bool Theadlessgame::closerequested() const { return headlesshost().closerequested || g.startfailed; }

int runheadless(const Theadlessrun& run) {
  int status = 0;
  {
    Theadlessgame game(run);
    status = game.start();
    if (status == 0) {
      game.step(run.stepsingame);
      if (game.closerequested()) status = 1;
    }
    for (const auto& line : g.console.liste) std::printf("%s\n", toutf8(line).c_str());
    std::fflush(stdout);
  }
  return status;
}

}  // namespace vm
