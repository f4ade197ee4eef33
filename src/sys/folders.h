// The per-user folders of a game: the product folder with the marker file,
// the per-game user folder (settings, saves) and the temp game folder where
// archive members are extracted. The real ones follow the desktop's rules
// (platform/folders.h); the rooted folders below put everything under one
// folder a test or a tool chooses. Until the host installs one, every
// request raises the input/output error: no folder is made by accident.
#pragma once

#include <filesystem>
#include <string_view>

namespace vm {

// The empty file that marks a running game, in the product folder.
constexpr std::string_view markerfilename = "ichlaufe.txt";

class Tuserfolders {
 public:
  virtual ~Tuserfolders() = default;
  // Only computed, never created.
  virtual std::filesystem::path productfolder() = 0;
  virtual std::filesystem::path gameuserfolder(std::string_view filteredtitle) = 0;
  std::filesystem::path markerfile() { return productfolder() / markerfilename; }
  // Created when missing; refused (the input/output error) when it is not a
  // folder of this user's own.
  virtual std::filesystem::path tempgamefolder(std::string_view filteredtitle) = 0;
  // Deletes the files and links directly in the folder, never a link's
  // target, keeping subfolders; raises the input/output error when one
  // cannot be deleted.
  virtual void emptytempgamefolder(const std::filesystem::path& folder) = 0;
  // Removes the folder with everything below it, never following a link;
  // best effort (failures are ignored).
  virtual void removetempgamefolder(const std::filesystem::path& folder) = 0;
};

// No folders: every request raises the input/output error.
class Tnofolders : public Tuserfolders {
 public:
  std::filesystem::path productfolder() override;
  std::filesystem::path gameuserfolder(std::string_view filteredtitle) override;
  std::filesystem::path tempgamefolder(std::string_view filteredtitle) override;
  void emptytempgamefolder(const std::filesystem::path& folder) override;
  void removetempgamefolder(const std::filesystem::path& folder) override;
};

// Everything below root: root/"user" is the product folder, root/"temp"
// holds the temp game folders.
class Trootedfolders : public Tuserfolders {
 public:
  explicit Trootedfolders(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path productfolder() override { return root_ / "user"; }
  std::filesystem::path gameuserfolder(std::string_view filteredtitle) override;
  std::filesystem::path tempgamefolder(std::string_view filteredtitle) override;
  void emptytempgamefolder(const std::filesystem::path& folder) override;
  void removetempgamefolder(const std::filesystem::path& folder) override;

 private:
  std::filesystem::path root_;
};

Tuserfolders& userfolders();
void setuserfolders(Tuserfolders* folders);  // nullptr restores Tnofolders

}  // namespace vm
