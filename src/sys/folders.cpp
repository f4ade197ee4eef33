// The folders that refuse, the folders under one root, and the engine's
// current choice.
#include "sys/folders.h"

#include "core/base.h"
#include "core/codepage.h"

namespace vm {

namespace fs = std::filesystem;

namespace {

// Routes folder requests through one replaceable pointer. Until another object is installed,
// requests other than removal raise an input/output error; the rooted variant builds its paths
// below one root, converting titles to UTF-8.
Tnofolders nofolders;
Tuserfolders* currentfolders = &nofolders;

[[noreturn]] void nofolder() { raiseerror(Errorkind::io, "No user folders are installed"); }

}  // namespace

fs::path Tnofolders::productfolder() { nofolder(); }
fs::path Tnofolders::gameuserfolder(std::string_view) { nofolder(); }
fs::path Tnofolders::tempgamefolder(std::string_view) { nofolder(); }
void Tnofolders::emptytempgamefolder(const fs::path&) { nofolder(); }
// With no folder ever made there is nothing to remove, so this does not raise.
void Tnofolders::removetempgamefolder(const fs::path&) {}

fs::path Trootedfolders::gameuserfolder(std::string_view filteredtitle) {
  return productfolder() / fs::path(toutf8(filteredtitle));
}

fs::path Trootedfolders::tempgamefolder(std::string_view filteredtitle) {
  const fs::path folder = root_ / "temp" / fs::path(toutf8(filteredtitle));
  std::error_code ec;
  fs::create_directories(folder, ec);
  // is_directory follows links, so a link in the folder's place needs its own test.
  if (ec || fs::is_symlink(folder) || !fs::is_directory(folder))
    raiseerror(Errorkind::io, "Cannot create \"" + folder.string() + "\"");
  return folder;
}

void Trootedfolders::emptytempgamefolder(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    // A link to a folder also passes is_directory; the second test lets it be deleted as a link
    // while real subfolders stay.
    if (e.is_directory() && !e.is_symlink()) continue;
    if (!fs::remove(e.path(), ec) || ec) raiseerror(Errorkind::io, "Cannot delete \"" + e.path().string() + "\"");
  }
}

void Trootedfolders::removetempgamefolder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

Tuserfolders& userfolders() { return *currentfolders; }
void setuserfolders(Tuserfolders* folders) { currentfolders = folders ? folders : &nofolders; }

}  // namespace vm
