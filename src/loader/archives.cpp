// The archives the loader takes out whole (the game data, the music, the
// fonts), and taking them out ahead, on a thread of their own, while the
// loading picture fades in.
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "loader/loader.h"
#include "loader/loader_local.h"
#include "sys/zip.h"

namespace vm {

namespace {

// One start's extraction ahead. The thread alone touches the fields below
// the line while it runs; the loader reads them only after joining it.
struct Tahead {
  std::thread worker;
  // ----
  std::unique_ptr<Tzipcomponent> zip;
  fs::path appfolder, tempfolder;
  std::string password;  // the zip component's before the load
  // The archives whose every member is in their folder.
  struct Rdone {
    fs::path archive, folder;
    std::string password;              // the one they were read with
    std::vector<std::string> members;  // as listed; none for an archive that could not be read
  };
  std::vector<Rdone> done;

  ~Tahead() { join(); }
  void join() {
    if (worker.joinable()) worker.join();
  }
};

Tahead& ahead() {
  static Tahead a;
  return a;
}

// The password game.005 gives the media archives; the one set before the
// load when the member is absent or holds none (as its reader keeps it).
std::string mediapassword(const fs::path& tempfolder, const std::string& before) {
  if (!fileexists(tempfolder / "game.005")) return before;
  Tmember m = Tmember::open(tempfolder, "game.005");
  return passwordfromdigits(m.line()).value_or(before);
}

// What the loader does first and last with these archives, in its order;
// a failure leaves the rest to the loader, which then meets it itself.
void extractinorder(Tahead& a) {
  Tzipcomponent& zip = *a.zip;
  zip.Password = a.password;
  const fs::path gamedata = a.appfolder / "data" / "game.dat";
  removeformermembers(a.tempfolder);
  const bool listed = listall(zip, gamedata, a.tempfolder) > 0;
  if (listed) zip.Extract();
  a.done.push_back({gamedata, a.tempfolder, zip.Password, zip.Members()});
  // The loader stops at once on these; the media are not wanted then.
  if (!listed || !fileexists(a.tempfolder / "game.001")) return;
  if (!dataversion(Tmember::open(a.tempfolder, "game.001").line())) return;

  zip.Password = mediapassword(a.tempfolder, a.password);
  for (const char* name : {"music", "fonts"}) {
    const fs::path folder = a.tempfolder / name;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return;
    const fs::path archive = a.appfolder / "data" / (std::string(name) + ".dat");
    if (listall(zip, archive, folder) > 0) zip.Extract();
    a.done.push_back({archive, folder, zip.Password, zip.Members()});
  }
  // The pictures and sounds the loader takes out member by member: their
  // directories are read here, for the engine's component to take over.
  for (const char* name : {"gfx.dat", "sfx.dat"}) {
    zip.ZipFileName = a.appfolder / "data" / name;
    zip.List();
  }
}

}  // namespace

void removeformermembers(const fs::path& tempfolder) {
  for (int n = 1; n <= 6; ++n) {
    std::error_code ec;
    fs::remove(tempfolder / ("game.00" + std::to_string(n)), ec);
  }
}

void aimall(Tzipcomponent& zip, const fs::path& archive, const fs::path& folder) {
  zip.ExtrOptions = ExtrOverWrite;
  zip.ZipFileName = archive;
  zip.ExtrBaseDir = folder;
  zip.FSpecArgs.Clear();
  zip.FSpecArgs.Add("*.*");
}

int listall(Tzipcomponent& zip, const fs::path& archive, const fs::path& folder) {
  aimall(zip, archive, folder);
  return zip.List();
}

void startextractionahead(std::unique_ptr<Tzipcomponent> zip, const fs::path& appfolder, const fs::path& tempfolder,
                          const std::string& password) {
  finishextractionahead();
  Tahead& a = ahead();
  a.zip = std::move(zip);
  a.appfolder = appfolder;
  a.tempfolder = tempfolder;
  a.password = password;
  a.worker = std::thread([&a] {
    try {
      extractinorder(a);
    } catch (const std::exception&) {  // what is not done the loader does, and meets the failure
    }
  });
}

void finishextractionahead() {
  Tahead& a = ahead();
  a.join();
  a.done.clear();
  a.zip.reset();
}

std::optional<std::vector<std::string>> extractedahead(const fs::path& archive, const fs::path& folder,
                                                       const std::string& password) {
  Tahead& a = ahead();
  a.join();
  if (a.zip) zipmaster().adoptarchives(*a.zip);
  for (auto it = a.done.begin(); it != a.done.end(); ++it) {
    if (it->archive == archive && it->folder == folder && it->password == password) {
      std::vector<std::string> members = std::move(it->members);
      a.done.erase(it);
      return members;
    }
  }
  return std::nullopt;
}

}  // namespace vm
