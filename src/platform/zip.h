// The zip component: lists a zip archive and extracts chosen members flat
// into a folder, with the media-archive password for protected members.
//
// One extraction sets ZipFileName, calls List, sets ExtrBaseDir, fills
// FSpecArgs (member names, "*.*" for all, or a name prefix followed by "*")
// and calls Extract. Members land directly in the target folder under the
// spelling asked for (names match without regard to ASCII case); existing
// files are overwritten; absent names, a wrong password, a corrupt or a
// missing archive leave the member absent. No member can be written outside
// the target folder, whatever its stored name. Archives stay open between
// extractions.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "state/stringlist.h"

namespace vm {

constexpr int ExtrOverWrite = 1;

class TZipMaster {
 public:
  TZipMaster();
  ~TZipMaster();
  TZipMaster(const TZipMaster&) = delete;
  TZipMaster& operator=(const TZipMaster&) = delete;

  std::filesystem::path ZipFileName;  // the archive
  std::filesystem::path ExtrBaseDir;  // the target folder
  TStringList FSpecArgs;              // requested member names (engine texts)
  std::string Password;               // engine text; empty = none
  int ExtrOptions = 0;                // ExtrOverWrite

  // Reads the archive's directory (from the cache when the file is
  // unchanged). Returns the number of members, 0 when it cannot be read.
  int List();
  // Extracts the requested members; returns how many were written.
  int Extract();
  // Member names of the archive read by the last List (engine texts).
  std::vector<std::string> Members() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The engine's one zip component (the main window's).
TZipMaster& zipmaster();

// Writes zip archives: the game builder's and the tests' side of the format.
// Members are stored by their engine-text names; a member added with a
// password is encrypted with traditional zip encryption.
class TZipWriter {
 public:
  explicit TZipWriter(const std::filesystem::path& archive);
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  void add(const std::string& name, std::string bytes, const std::string& password = {});
  // Writes the archive; false when it could not be written.
  bool close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vm
