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
//
// The real component is the platform's (platform/zip.h, over libzip); until
// the host installs it, zipmaster() is the null component, which holds the
// settings but reads no archive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/stringlist.h"

namespace vm {

constexpr int ExtrOverWrite = 1;

class Tzipcomponent {
 public:
  virtual ~Tzipcomponent() = default;

  std::filesystem::path ZipFileName;  // the archive
  std::filesystem::path ExtrBaseDir;  // the target folder
  TStringList FSpecArgs;              // requested member names (engine texts)
  std::string Password;               // engine text; empty = none
  int ExtrOptions = 0;                // ExtrOverWrite

  // Reads the archive's directory (from the cache when the file is
  // unchanged). Returns the number of members, 0 when it cannot be read.
  virtual int List() = 0;
  // Extracts the requested members; returns how many were written.
  virtual int Extract() = 0;
  // Member names of the archive read by the last List (engine texts).
  virtual std::vector<std::string> Members() const = 0;
  // Takes over the archives the other component holds open, so that they
  // need not be read again; the other keeps none. A component of another
  // kind gives none.
  virtual void adoptarchives(Tzipcomponent& other) { (void)other; }
};

// Reads no archive: every archive lists as unreadable, nothing is extracted.
class Tnullzip : public Tzipcomponent {
 public:
  int List() override { return 0; }
  int Extract() override { return 0; }
  std::vector<std::string> Members() const override { return {}; }
};

// The engine's one zip component (the main window's).
Tzipcomponent& zipmaster();
// Installs the component zipmaster() returns; nullptr restores the null
// one. The settings (file name, folder, names, password) stay with the
// component they were set on.
void setzipmaster(Tzipcomponent* component);

}  // namespace vm
