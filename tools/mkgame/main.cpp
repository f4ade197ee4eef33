// vellumark-mkgame DESCRIPTION OUTDIR: writes the game folder OUTDIR/data
// from a JSON description (format: tools/mkgame/README.md).
#include <cstdio>
#include <exception>

#include "mkgame/mkgame.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vellumark-mkgame DESCRIPTION OUTDIR\n");
    return 2;
  }
  try {
    const auto game = vm::mkgame::parsedescriptionfile(argv[1]);
    vm::mkgame::writegame(game, argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumark-mkgame: %s\n", e.what());
    return 1;
  }
  return 0;
}
