// Setting up the game state for a load of a game folder as start-up would:
// a fresh state, the folders and the game.nfo values, and a headless host
// that records the loading screen's status texts and the message boxes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "sys/host.h"

namespace vm {

class Tloadsetup {
 public:
  // gamefolder holds data/game.nfo (and data/game.dat). The state is reset,
  // the zip component's password emptied and the random generator seeded.
  explicit Tloadsetup(const std::filesystem::path& gamefolder);
  ~Tloadsetup();
  Tloadsetup(const Tloadsetup&) = delete;
  Tloadsetup& operator=(const Tloadsetup&) = delete;

  const std::filesystem::path& tempfolder() const { return temp_.path(); }
  // The files directly in the temp game folder, sorted.
  std::vector<std::string> tempfiles() const;

  Theadlesshost host;                 // installed while the setup lives
  std::vector<std::string> statuses;  // loadingstatus at each repaint

 private:
  Ttempdir temp_;
};

}  // namespace vm
