// Window-free start-up: game description, folders, file checks.
#include "host/host.h"

#include <fstream>

#include "core/base.h"
#include "core/clock.h"
#include "core/codepage.h"
#include "core/convert.h"
#include "core/files.h"
#include "loader/loader.h"
#include "platform/folders.h"
#include "platform/heap.h"
#include "state/globals.h"
#include "sys/folders.h"
#include "sys/imagelist.h"
#include "sys/instancelock.h"

namespace vm {

namespace {

// Brings the global state g from a bare folder to a game ready to load, and takes it down again.
// The sizes and title read from game.nfo go into preparegame, which derives the per-user folders
// from the filtered title and holds the instance lock from then on. loadloadingpicture relies on
// the appfolder set there, and cleanupgame gives back the lock and folders that preparegame took.
constexpr int largestgamesize = 8192;

// The line is trimmed before conversion, so " 480 " gives 480, while "0", "8193" and "480px" raise
// the error, which quotes the line as it was read. The lower bound of 1 also keeps later divisions
// by the height from meeting zero.
int gamesize(const std::string& line, const char* what) {
  int v = 0;
  if (!tryint(trimblanks(line), v) || v < 1 || v > largestgamesize) {
    raiseerror(Errorkind::io, std::string("data/game.nfo: the game ") + what + " \"" + line +
                                  "\" is not a whole number from 1 to 8192");
  }
  return v;
}

void createemptyfile(const fs::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) raiseerror(Errorkind::io, "Cannot create \"" + file.string() + "\"");
}

}  // namespace

std::optional<Rgamenfo> readgamenfo(const fs::path& appfolder) {
  const fs::path file = appfolder / "data" / "game.nfo";
  if (!fileexists(file)) return std::nullopt;
  TTextReader r = TTextReader::open(file);
  Rgamenfo nfo;
  nfo.title = r.readln();
  // Height comes before width in the file. Both lines are read before either is checked.
  const std::string height = r.readln();
  const std::string width = r.readln();
  nfo.height = gamesize(height, "height");
  nfo.width = gamesize(width, "width");
  return nfo;
}

Tstartresult preparegame(const fs::path& appfolder, const Rgamenfo& nfo) {
  g.appfolder = appfolder;
  g.gameheight = nfo.height;
  g.gamewidth = nfo.width;
  // 1280x720 gives about 1.78 and counts as wide; 1280x800 gives 1.6 and does not.
  g.widescreen = static_cast<long double>(nfo.width) / nfo.height > 1.65L;

  // The folder must come first, because opening a file for writing does not create its parent
  // folder.
  makefolder(userfolders().productfolder());
  createemptyfile(userfolders().markerfile());

  const auto title = filtertitle(nfo.title);
  if (!title) return Tstartresult::notitle;
  g.gametitle = *title;
  g.userfolder = userfolders().gameuserfolder(g.gametitle);
  makefolder(g.userfolder);

  g.instancemutex = instancelock().acquire(g.gametitle);
  // -1 stands for a lock not obtained. Leaving here keeps tempfolder unassigned by this call, so
  // the folder of the running copy is not emptied.
  if (g.instancemutex == -1) return Tstartresult::alreadyrunning;
  g.tempfolder = userfolders().tempgamefolder(g.gametitle);
  userfolders().emptytempgamefolder(g.tempfolder);

  const fs::path saves = g.userfolder / "saves";
  makefolder(saves);
  const fs::path savesini = saves / "saves.ini";
  // Written only when absent, so names already stored for the slots survive a new start. A fresh
  // file lists save1 to save10.
  if (!fs::exists(savesini)) {
    std::vector<std::string> names;
    for (int slot = 1; slot <= 10; ++slot) names.push_back("save" + inttostr(slot));
    writetextfile(savesini, names);
  }
  return Tstartresult::started;
}

std::vector<std::string> missinggamefiles(const fs::path& appfolder) {
  std::vector<std::string> missing;
  for (const char* name : {"game.dat", "font.png", "hole.png"}) {
    if (!fileexists(appfolder / "data" / name))
      missing.push_back(std::string("data\\") + name + " could not be found!");
  }
  return missing;
}

void loadloadingpicture() {
  fs::path picture;
  for (const char* name : {"loading.bmp", "loading.gif", "loading.jpg", "loading.png"}) {
    if (fileexists(g.appfolder / "data" / name)) picture = g.appfolder / "data" / name;
  }
  if (picture.empty()) {
    // Without a picture the id becomes -1 and the loading picture counts as already shown.
    g.loadingimage.id = -1;
    g.loadingshown = true;
    return;
  }
  g.loadingimage.name = "sys_loading";
  g.loadingimage.id = imagelist().addfromfile(picture, "sys_loading", true);
  // The sizes are looked up by the id just assigned, so the picture must be registered first.
  g.loadingimage.width = imagelist().texturewidthsum(g.loadingimage.id);
  g.loadingimage.height = imagelist().textureheightsum(g.loadingimage.id);
}

void cleanupgame(bool keeptemp) {
  // Nothing may still be writing into the temp game folder.
  finishextractionahead();
  finishwarmingheap();  // no thread of the start outlives it
  // With an error code passed, remove does not throw, so a marker file that cannot be deleted does
  // not stop the rest of the cleanup.
  std::error_code ec;
  fs::remove(userfolders().markerfile(), ec);
  // The folder goes while the lock is still held: once it is released, the
  // next copy of the game may take it and fill the same folder at once.
  if (!keeptemp && !g.tempfolder.empty()) userfolders().removetempgamefolder(g.tempfolder);
  instancelock().release(g.instancemutex);
  g.instancemutex = -1;
}

}  // namespace vm
