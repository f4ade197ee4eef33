// vellumark-run: starts a game folder without a window, runs it into the
// game and prints the developer console's log.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: vellumark-run [-devmode] GAMEFOLDER [--steps N] [--realtime] [--keep-temp]\n"
               "  GAMEFOLDER   the folder that holds data/game.nfo and data/game.dat\n"
               "  --steps N    logic steps to run once the game is in game (default 0)\n"
               "  --realtime   run on the system clock instead of a simulated one\n"
               "  --keep-temp  leave the temp game folder in place at the end\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vm::Theadlessrun run;
  int i = 1;
  if (i < argc && std::string(argv[i]) == "-devmode") {
    run.developermode = true;
    ++i;
  }
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--steps" && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || n < 0 || n > 100'000'000) return usage();
      run.stepsingame = static_cast<int>(n);
    } else if (arg == "--realtime") {
      run.realtime = true;
    } else if (arg == "--keep-temp") {
      run.keeptemp = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else if (run.gamefolder.empty()) {
      run.gamefolder = std::filesystem::absolute(arg);
    } else {
      return usage();
    }
  }
  if (run.gamefolder.empty()) return usage();
  vm::installplatform();
  return vm::runheadless(run);
}
