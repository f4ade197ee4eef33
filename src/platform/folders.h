// The per-user folders of a game: the product folder with the marker file
// and the per-game user folder (settings, saves), the private temp root and
// the temp game folder where archive members are extracted; and the filter
// that turns a game title into a folder name.
//
// Titles are engine texts (code-page bytes); they meet the file system as
// UTF-8 through toutf8. Folder operations that fail raise the input/output
// error, except the removal of the temp game folder at exit, which is
// best effort.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sys/folders.h"

namespace vm {

// The title with the nine characters " * / : < > ? \ | and the control
// characters 0..31 removed; nothing when what is left is empty, "." or "..",
// which could not name a folder of its own.
std::optional<std::string> filtertitle(std::string_view title);

// ---- user folders ------------------------------------------------------------
// $XDG_DATA_HOME/Vellumark Games ($XDG_DATA_HOME unset, empty or relative:
// ~/.local/share). Only computed; raises the input/output error when no home
// folder can be found.
std::filesystem::path productfolder();
// productfolder() / the filtered title.
std::filesystem::path gameuserfolder(std::string_view filteredtitle);
std::filesystem::path markerfile();
// Creates the folder and any missing parents (nothing when it exists).
void makefolder(const std::filesystem::path& folder);

// ---- temp folders -------------------------------------------------------------
// The per-user temp root, created when missing: "vellumark" in
// $XDG_RUNTIME_DIR when that is set and private to this user, otherwise
// "vellumark-" + user id in the system temp folder. It is always a real
// folder (not a link), owned by this user, mode 0700; one that another user
// planted is refused with the input/output error.
std::filesystem::path usertemproot();
// The temp game folder of the filtered title, created when missing with
// mode 0700 inside usertemproot() / "games" (so that no title can meet the
// root's other entries); refused when it is a link or not ours.
std::filesystem::path tempgamefolder(std::string_view filteredtitle);
// Deletes what lies directly in the folder except subfolders: files, and
// links of any kind (the link, never its target). Raises the input/output
// error when one cannot be deleted.
void emptytempgamefolder(const std::filesystem::path& folder);
// Removes the folder with everything below it, never following a link;
// failures are ignored (nothing can be done about them at exit).
void removetempgamefolder(const std::filesystem::path& folder);

// The folders above as the engine's user folders (sys/folders.h).
class Tdesktopfolders : public Tuserfolders {
 public:
  std::filesystem::path productfolder() override { return vm::productfolder(); }
  std::filesystem::path gameuserfolder(std::string_view title) override { return vm::gameuserfolder(title); }
  std::filesystem::path tempgamefolder(std::string_view title) override { return vm::tempgamefolder(title); }
  void emptytempgamefolder(const std::filesystem::path& f) override { vm::emptytempgamefolder(f); }
  void removetempgamefolder(const std::filesystem::path& f) override { vm::removetempgamefolder(f); }
};

}  // namespace vm
