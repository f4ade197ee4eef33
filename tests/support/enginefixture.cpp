// The engine fixture's game folder and temp files.
#include "support/enginefixture.h"

#include <algorithm>

#include "state/globals.h"

namespace vm {

// Places the engine's folder and the game's folder side by side in one temp folder, and writes a
// described game to disk before the engine opens it.
Tenginefixture::Tenginefixture(std::uint32_t seed) : engine(dir_.path() / "engine", seed) {}

void Tenginefixture::opengame(const mkgame::Rgamedesc& game) {
  mkgame::writegame(game, gamefolder());
  engine.open(gamefolder());
}

bool Tenginefixture::loadgame(const mkgame::Rgamedesc& game) {
  opengame(game);
  return engine.load();
}

std::vector<std::string> Tenginefixture::tempfiles() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(g.tempfolder)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vm
