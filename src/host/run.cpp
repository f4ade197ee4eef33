// vellumark-run: starts a game folder without a window; runs it into the
// game and prints the developer console's log, or runs a scenario on it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/scenario.h"
#include "platform/audiomixer.h"
#include "platform/heap.h"

namespace {

// Turns the command line into one of two runs. Options gather in a headless run and a scenario
// side by side, since the mode is known only once every argument is read; a scenario file then
// decides. Without one, the headless run starts directly; with one, the shared fields are copied
// across first. Options that belong to the other mode end in the usage text, before any game
// starts.
const char* const usagetext =
    "usage: vellumark-run [-devmode] GAMEFOLDER [--steps N] [--realtime] [--keep-temp]\n"
    "       vellumark-run [-devmode] GAMEFOLDER --scenario FILE [--seed N] [--trace] [--keep-temp]\n"
    "       vellumark-run --help | --version\n"
    "  GAMEFOLDER       the folder that holds data/game.nfo and data/game.dat\n"
    "  --steps N        logic steps to run once the game is in game (default 0)\n"
    "  --realtime       run on the system clock instead of a simulated one\n"
    "  --keep-temp      leave the temp game folder in place at the end\n"
    "  --scenario FILE  run the directives of FILE (see the README, \"Scenarios\")\n"
    "  --seed N         seed the random generator with N (0..4294967295)\n"
    "  --trace          print every statement the interpreter runs, with its context\n";

// Returns the exit code for main: 0 when help was asked for, 2 for a bad command line, the code
// runscenario also gives for a bad scenario.
int usage(bool asked) {
  std::fputs(usagetext, asked ? stdout : stderr);
  return asked ? 0 : 2;
}

// The end pointer must reach the terminator, so "12x" fails, and the first test refuses an empty
// text. A step count too long for a long is clamped by strtol to its largest value and so fails
// the upper bound.
bool number(const char* text, long max, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return *text != '\0' && *end == '\0' && out >= 0 && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
  vm::keepheapmemory();
  vm::Theadlessrun run;
  vm::Tscenariorun scenario;
  bool steps = false, realtime = false;
  int i = 1;
  // Accepted only as the first argument; further on, -devmode falls to the branch for unknown
  // options.
  if (i < argc && std::string(argv[i]) == "-devmode") {
    run.developermode = true;
    ++i;
  }
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but stands last matches no branch of its own and ends in the
    // usage error.
    const bool hasvalue = i + 1 < argc;
    long n = 0;
    if (arg == "--help" || arg == "-h") {
      return usage(true);
    } else if (arg == "--version") {
      std::fputs(vm::versionline("vellumark-run").c_str(), stdout);
      return 0;
    } else if (arg == "--steps" && hasvalue) {
      if (!number(argv[++i], 100'000'000, n)) return usage(false);
      run.stepsingame = static_cast<int>(n);
      // Remembered apart from the count, so that even "--steps 0" is refused together with a
      // scenario.
      steps = true;
    } else if (arg == "--seed" && hasvalue) {
      if (!number(argv[++i], 0xFFFFFFFFL, n)) return usage(false);
      run.seed = static_cast<std::uint32_t>(n);
    } else if (arg == "--scenario" && hasvalue) {
      scenario.file = std::filesystem::absolute(argv[++i]);
    } else if (arg == "--trace") {
      scenario.trace = true;
    } else if (arg == "--realtime") {
      realtime = true;
    } else if (arg == "--keep-temp") {
      run.keeptemp = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage(false);
    } else if (run.gamefolder.empty()) {
      run.gamefolder = std::filesystem::absolute(arg);
    } else {
      return usage(false);
    }
  }
  if (run.gamefolder.empty()) return usage(false);
  run.media = vm::platformmedia();
  if (scenario.file.empty()) {
    // --trace belongs to scenarios.
    if (scenario.trace) return usage(false);
    run.realtime = realtime;
    // In real time the game is heard: the real mixer on the sound device.
    vm::audio::Tmixeraudio mixer;
    if (realtime) {
      mixer.init(44100);
      run.soundlayer = &mixer;
    }
    return vm::runheadless(run);
  }
  // A scenario counts its own steps on the simulated clock.
  if (steps || realtime) return usage(false);
  scenario.gamefolder = run.gamefolder;
  scenario.seed = run.seed;
  scenario.developermode = run.developermode;
  scenario.keeptemp = run.keeptemp;
  scenario.media = run.media;
  return vm::runscenario(scenario);
}
