// Fuzz target: the zip component extracting every member of a fuzzed archive
// with the media password. Whatever the archive says, nothing is written
// outside the target folder, no link is followed (a link planted under a
// member's name is replaced, its target stays untouched), only plain files
// land there, and Extract counts exactly the files it wrote.
#include <set>
#include <string>
#include <system_error>

#include "fuzzing.h"
#include "platform/zip.h"
#include "state/files.h"

using namespace vm;

namespace {

std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& base = fuzz::tempfolder();
  const fs::path archive = base / "media.dat";
  const fs::path out = base / "out";
  const fs::path outside = base / "outside";
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::remove_all(outside, ec);
  fs::create_directory(out);
  fs::create_directory(outside);
  writefilebytes(archive, std::string_view(reinterpret_cast<const char*>(data), size));

  // A fresh component each time: its cache knows archives by name, size and time.
  TZipMaster zip;
  zip.ExtrOptions = ExtrOverWrite;
  zip.Password = "fuzzseedpassword0001";
  zip.ZipFileName = archive;
  zip.List();
  // Links under the first members' base names, aimed outside the folder.
  std::set<std::string> links;
  for (const std::string& stored : zip.Members()) {
    const std::string name = stored.substr(stored.find_last_of("/\\") + 1);
    if (links.size() == 4 || !plainname(name) || links.count(name)) continue;
    fs::create_symlink(outside / name, out / name, ec);
    if (!ec) links.insert(name);
  }
  zip.ExtrBaseDir = out;
  zip.FSpecArgs.Add("*.*");
  const int written = zip.Extract();

  fuzz::check(names(base) == std::set<std::string>{"media.dat", "out", "outside"});
  fuzz::check(fs::is_empty(outside));
  int files = 0;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink()) {
      fuzz::check(links.count(name) == 1 && fs::read_symlink(e.path()) == outside / name);
    } else {
      fuzz::check(e.is_regular_file() && plainname(name) && name.rfind(".vmzip-", 0) != 0);
      ++files;
    }
  }
  fuzz::check(files == written);
  return 0;
}
