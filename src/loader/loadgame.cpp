// The game loader's run: extracts data/game.dat, reads its six members in
// their fixed order, reports the counts, sets the defaults of a new game and
// ends with gamestate "loadingdone"; broken data ends the start in order.
//
// Sections: members - the start state - progress - the run - the error
// boundary
#include "loader/loader.h"

#include <system_error>

#include "core/clock.h"
#include "loader/loader_local.h"
#include "state/globals.h"
#include "state/settings.h"
#include "sys/host.h"
#include "sys/zip.h"

namespace vm {

namespace {

const char* const refusedversion =
    "This game was created with an older version of Vellumark and cannot be run with this version of the engine. "
    "Please re-create the game with the latest version of Vellumark.";

// ---- members ------------------------------------------------------------------------
void removemember(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(g.tempfolder / name, ec);
}

bool memberexists(const std::string& name) { return fileexists(g.tempfolder / name); }

// Reads a member whole with the reader given, then deletes it.
template <class F>
void readmember(const std::string& name, F read) {
  Tmember m = Tmember::open(g.tempfolder, name);
  read(m);
  removemember(name);
}

// The whole game archive into the temp game folder. Members a former run
// left there are removed first, so that an absent optional member of this
// game is never taken from another.
void extractgamedata() {
  Tzipcomponent& zip = zipmaster();
  const fs::path archive = g.appfolder / "data" / "game.dat";
  const auto ahead = extractedahead(archive, g.tempfolder, zip.Password);
  std::size_t members = 0;
  if (ahead) {
    aimall(zip, archive, g.tempfolder);
    members = ahead->size();
  } else {
    removeformermembers(g.tempfolder);
    members = static_cast<std::size_t>(listall(zip, archive, g.tempfolder));
  }
  // Said plainly here: otherwise it would surface as a missing game.001.
  if (members == 0) raiseerror(Errorkind::io, "data/game.dat is not a readable zip archive, or holds nothing");
  if (!ahead) zip.Extract();
}

void countlines(const Tloadcontext& c) {
  consolenotice("All Game Data read :");
  consolenotice("   " + std::to_string(g.roomcount) + " Rooms.");
  consolenotice("   " + std::to_string(g.roomcharcount) + " Characters.");
  consolenotice("   " + std::to_string(g.itemcount) + " Items.");
  consolenotice("   " + std::to_string(c.objectsread) + " Objects.");
  consolenotice("   " + std::to_string(c.scriptsread) + " Scripts.");
}

// Aborts the start: the message, then the main window closes.
void abortstart(const std::string& text) {
  host().messagebox(text, g.gametitle, true);
  g.startfailed = true;
  host().requestclose();
}

}  // namespace

// ---- the start state --------------------------------------------------------------------
void resetforload() {
  g.console.active = false;
  g.console.zeile.clear();
  g.console.pos = 0;
  g.console.scrollpos = 0;
  g.console.liste.Clear();
  for (RItem& it : g.items) it.name.clear();
  auto clearlists = [](RLang& l) {
    for (TStringList* list : langlists(l)) list->Clear();
  };
  clearlists(g.baselang);
  for (RLang& l : g.langs) {
    l.name.clear();
    clearlists(l);
  }
}

// ---- progress ----------------------------------------------------------------------------
// The loading screen shows the status text; the repaint keeps it alive.
void loadstatus(const char* text) {
  g.loadingstatus = text;
  host().repaint();
}

// ---- the run ---------------------------------------------------------------------------
namespace {

void runload() {
  loadstatus("Initializing engine...");
  extractgamedata();

  loadstatus("Opening game.dat...");
  Tloadcontext c;
  {
    Tmember m = Tmember::open(g.tempfolder, "game.001");
    const auto version = dataversion(m.line());
    if (!version) {
      // game.001 stays in the temp game folder, which the next start empties.
      abortstart(refusedversion);
      return;
    }
    c.version = *version;
    resetforload();
    consolenotice("Game.dat opened.. Fileversion : " + c.version + ".");
    readgame001(m, c);
    removemember("game.001");
  }

  loadstatus("Reading game elements...");
  g.roomcharcount = 0;
  g.itemcount = 0;
  g.roomcount = 0;
  readmember("game.002", [&c](Tmember& m) { readgame002(m, c); });

  loadstatus("Reading scripts...");
  readmember("game.003", [&c](Tmember& m) { readgame003(m, c); });

  loadstatus("Reading languages...");
  if (memberexists("game.004")) readmember("game.004", [](Tmember& m) { readgame004(m); });
  if (memberexists("game.005")) readmember("game.005", [](Tmember& m) { readgame005(m); });
  readmember("game.006", [&c](Tmember& m) { readgame006(m, c); });
  countlines(c);

  loadstatus("Setting default values...");
  setloaddefaults();
  // The game's own random numbers of the load are drawn now.
  if (installedmediahooks().effecttexturesahead) installedmediahooks().effecttexturesahead();

  loadstatus("Creating Restartpoint...");
  writerestartpoint();
  for (int i = 1; i <= g.imagetable.high; ++i) g.imagetable[i].id = -1;

  loadermediasetup();

  loadstatus("Done!");
  consolenotice("Starting first cutscene...");
  consolenotice("....................................");
  g.gamestate = Tgamestate::loadingdone;
}

}  // namespace

// ---- the error boundary ------------------------------------------------------------------
// Broken game data (a missing member or marker, a value that does not
// convert, more than a table holds) ends the start with a message that names
// the member and the line; gamestate stays "isloading".
void loadgamedata() {
  try {
    runload();
  } catch (const std::exception& e) {  // TEngineError, and what a library throws
    abortstart(std::string("The game data cannot be loaded: ") + e.what());
  }
  // Numbers drawn ahead and not taken do not outlive the load.
  stoprandomahead();
}

}  // namespace vm
