// Setting up the game state for a load, as start-up would.
#include "support/gamefolder.h"

#include <algorithm>

#include "core/clock.h"
#include "core/convert.h"
#include "core/files.h"
#include "state/globals.h"
#include "sys/zip.h"

namespace vm {

// Puts the global state into loading mode for a game folder, taking title and size from its
// game.nfo if there is one, and keeps its own host installed until destruction, so two setups must
// not overlap.
Tloadsetup::Tloadsetup(const std::filesystem::path& gamefolder) {
  resetglobals();
  zipmaster().Password.clear();
  zipmaster().FSpecArgs.Clear();
  randomize(1);
  g.appfolder = gamefolder;
  g.tempfolder = temp_.path();
  g.gamestate = Tgamestate::isloading;
  const auto nfo = gamefolder / "data" / "game.nfo";
  if (fileexists(nfo)) {
    TTextReader r = TTextReader::open(nfo);
    g.gametitle = r.readln();
    g.gameheight = strtoint(r.readln());
    g.gamewidth = strtoint(r.readln());
    // The cast keeps the fraction: 1280 x 720 gives 1.78 and is wide, 640 x 480 gives 1.33 and is
    // not.
    g.widescreen = static_cast<double>(g.gamewidth) / g.gameheight > 1.65;
  }
  host.echo = false;
  host.onrepaint = [this] { statuses.push_back(g.loadingstatus); };
  sethost(&host);
}

Tloadsetup::~Tloadsetup() {
  // The host is a member, so it is uninstalled before it is destroyed.
  sethost(nullptr);
  zipmaster().Password.clear();
}

std::vector<std::string> Tloadsetup::tempfiles() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(temp_.path())) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vm
