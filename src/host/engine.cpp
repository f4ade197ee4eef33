// The engine of the runner, a scenario or a test: installs fresh headless
// layers, starts, steps and dumps the game, and puts the defaults back at
// the end.
#include <cstdio>
#include <functional>

#include "core/base.h"
#include "core/codepage.h"
#include "gfx/gfx.h"
#include "host/dump.h"
#include "host/host.h"
#include "loader/loader.h"
#include "script/script.h"
#include "state/globals.h"
#include "world/world.h"

namespace vm {

namespace {

constexpr int stepms = 1000 / 50;  // logic steps run at 50 a second

// The engine's own trace keeps the first statements, as the dump's does.
constexpr std::size_t enginetracekept = 10'000;

// Enough simulated passes to load any game; a start that never reaches the
// game ends instead of spinning.
constexpr long maxpasses = 1'000'000;

void say(const std::string& text) { std::fprintf(stderr, "vellumark-run: %s\n", text.c_str()); }

// Frames until the game is in game (or its start fails).
int frameintogame(TGfxTimer& timer) {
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

// The loader repaints through a whole frame, as the window does: the frame's
// timer then runs the step its outer frame owes and has not yet counted off,
// nested in the loading step (the state is "isloading", so only the step
// counter moves). Without it the runner would be a step behind the window
// from the start on.
int runintogame(Theadlesshost& host) {
  TGfxTimer timer;
  timer.OnTimer = headlessframe;
  timer.OnProcess = [](TGfxTimer&) { timerprocess(); };
  timer.SetSpeed(50);
  timer.SetMaxFPS(50);
  timer.Enabled = true;
  // The host's own repaint comes back however the start ends, an error
  // of the loader included.
  struct Rrepaint {
    Theadlesshost& host;
    const std::function<void()> own = host.onrepaint;
    ~Rrepaint() { host.onrepaint = own; }
  } restore{host};
  host.onrepaint = [&timer, &own = restore.own] {
    if (own) own();
    headlessframe(timer);
  };
  return frameintogame(timer);
}

// preparegame for an engine that ends the game it starts: opened is set
// first, so that even a start that fails halfway cleans up. An engine
// without a window shows the game picture as the whole window (viewport). A copy refused
// because another one runs ends nothing: the marker file, the temp game
// folder and the lock are the running copy's.
Tstartresult prepareengine(const std::filesystem::path& gamefolder, const Rgamenfo& nfo, bool& opened) {
  opened = true;
  const Tstartresult result = preparegame(gamefolder, nfo);
  if (result == Tstartresult::alreadyrunning) {
    opened = false;
    g.tempfolder.clear();
  }
  if (g.viewport == TRect{}) g.viewport = TRect{0, 0, g.gamewidth, g.gameheight};
  return result;
}

}  // namespace

Tengine::Tengine(const Tengineoptions& options) : host(headlesshost()), options_(options) {
  resetglobals();
  cleartrace();
  host = Theadlesshost{};
  host.echo = options_.echo;
  host.onrepaint = [this] { statuses.push_back(g.loadingstatus); };
  audio.headerreader = options_.media.soundheaders;
  Tenginelayers layers;
  layers.images = &images;
  layers.audio = options_.soundlayer ? options_.soundlayer : &audio;
  layers.video = options_.media.video;
  layers.clock = options_.realtime ? nullptr : &clock;
  layers.root = options_.root;
  layers.ontrace = [this](std::string_view tag, const std::string& statement) {
    if (trace.size() < enginetracekept) trace.push_back(std::string(tag) + "|" + statement);
    if (ontrace) ontrace(tag, statement);
  };
  assembly_.emplace(layers);
  randomize(options_.seed ? *options_.seed : static_cast<std::uint32_t>(engineclock().now() * 86400000.0));
}

namespace {

Tengineoptions testoptions(const std::filesystem::path& root, std::uint32_t seed) {
  Tengineoptions options;
  options.root = root;
  options.seed = seed;
  return options;
}

}  // namespace

Tengine::Tengine(const std::filesystem::path& root, std::uint32_t seed) : Tengine(testoptions(root, seed)) {}

Tengine::~Tengine() {
  if (opened_) {
    try {
      cleanupgame(options_.keeptemp);
    } catch (const TEngineError& e) {
      say(toutf8(e.what()));
    }
  }
  assembly_.reset();
  host = Theadlesshost{};
  cleartrace();
  resetglobals();
}

void Tengine::open(const std::filesystem::path& gamefolder) {
  const auto nfo = readgamenfo(gamefolder);
  if (!nfo) raiseerror(Errorkind::io, toutf8((gamefolder / "data" / "game.nfo").string()) + " not found");
  if (prepareengine(gamefolder, *nfo, opened_) != Tstartresult::started)
    raiseerror(Errorkind::io, "the game \"" + toutf8(nfo->title) + "\" cannot start");
}

bool Tengine::load() {
  g.gamestate = Tgamestate::loading;
  gamestep();
  return g.gamestate == Tgamestate::loadingdone;
}

int Tengine::start(const std::filesystem::path& gamefolder) {
  try {
    const auto nfo = readgamenfo(gamefolder);
    if (!nfo) {
      say(toutf8((gamefolder / "data" / "game.nfo").string()) + " not found");
      return 2;
    }
    switch (prepareengine(gamefolder, *nfo, opened_)) {
      case Tstartresult::notitle:
        say("the game title is empty");
        return 2;
      case Tstartresult::alreadyrunning:
        say("\"" + toutf8(nfo->title) + "\" is already running");
        return 1;
      case Tstartresult::started:
        break;
    }
    g.developermode = options_.developermode;
    const auto missing = missinggamefiles(gamefolder);
    for (const auto& m : missing) host.messagebox(m, "", true);
    if (!missing.empty()) return 1;
    loadloadingpicture();
    return runintogame(host);
  } catch (const TEngineError& e) {
    say(toutf8(e.what()));
    return 1;
  }
}

void Tengine::exec(const std::string& statement) { docommand(statement); }

void Tengine::queue(const std::string& block) { g.eventqueue.Add(block); }

void Tengine::step(int n) {
  for (int i = 0; i < n && !closerequested(); ++i) {
    if (options_.realtime) {
      engineclock().sleepms(stepms);
    } else {
      clock.advance(stepms);
    }
    headlessstep();
  }
}

bool Tengine::closerequested() const { return host.closerequested || g.startfailed; }

std::string Tengine::dump(std::string_view kind) const {
  std::vector<Rdumpline> lines;
  dumpstate(kind, lines);
  std::string out;
  for (const Rdumpline& l : lines) out += l.text + "\n";
  return out;
}

}  // namespace vm
