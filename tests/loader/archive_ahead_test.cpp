// The archives taken out ahead of the loader on a thread of their own: the
// loader then loads the same game, leaves the same files, meets the same
// failures, and trusts only what was taken out with its own password.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "loader/loader.h"
#include "loader/loader_fixture.h"
#include "loader/loader_local.h"
#include "platform/zip.h"
#include "state/globals.h"
#include "support/enginefixture.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

// Everything the start leaves behind that the two ways must share.
struct Rloaded {
  bool loaded = false;
  std::string dump, console;
  std::vector<std::string> messages, statuses, files;
};

Rloaded load(const mkgame::Rgamedesc& d, bool ahead) {
  Tenginefixture f;
  f.opengame(d);
  if (ahead) startextractionahead(std::make_unique<TZipMaster>(), g.appfolder, g.tempfolder, zipmaster().Password);
  Rloaded r;
  r.loaded = f.engine.load();
  r.dump = f.dump();
  for (const auto& l : g.console.liste) r.console += l + "\n";
  r.messages = f.engine.host.messages;
  r.statuses = f.engine.statuses;
  for (const auto& e : fs::recursive_directory_iterator(g.tempfolder))
    r.files.push_back(fs::relative(e.path(), g.tempfolder).string());
  std::sort(r.files.begin(), r.files.end());
  finishextractionahead();
  return r;
}

TEST(ExtractionAhead, LoadsTheSameGameAsTheLoaderAlone) {
  struct Rcase {
    const char* name;
    std::function<void(mkgame::Rgamedesc&)> change;
  } cases[] = {
      {"protected media, the password from game.005", nullptr},
      {"no password", [](mkgame::Rgamedesc& d) { d.password.reset(), d.protectall = false; }},
      {"protected media without game.005", [](mkgame::Rgamedesc& d) { d.raw.omit.insert("game.dat/game.005"); }},
      {"broken font data",
       [](mkgame::Rgamedesc& d) {
         d.raw.lines.push_back({"fontdata.002", 3, mkgame::Rlineop::replace, {"tall"}, 1});
       }},
      {"refused version",
       [](mkgame::Rgamedesc& d) {
         d.raw.lines.push_back({"game.001", 1, mkgame::Rlineop::replace, {"3.3"}, 1});
       }},
      {"no game archive", [](mkgame::Rgamedesc& d) { d.raw.omit.insert("game.dat"); }},
      {"no music or fonts archive", [](mkgame::Rgamedesc& d) { d.raw.omit = {"music.dat", "fonts.dat"}; }},
      // Its message names what fonts.dat lists, which the loader takes from the thread.
      {"a font's archive missing from fonts.dat",
       [](mkgame::Rgamedesc& d) { d.raw.omit.insert("fonts.dat/font.002"); }},
  };
  for (const Rcase& c : cases) {
    SCOPED_TRACE(c.name);
    mkgame::Rgamedesc d = loadertest::fullgame();
    if (c.change) c.change(d);
    mkgame::completegame(d);
    const Rloaded alone = load(d, false), ahead = load(d, true);
    EXPECT_EQ(ahead.loaded, alone.loaded);
    EXPECT_EQ(ahead.dump, alone.dump);
    EXPECT_EQ(ahead.console, alone.console);
    EXPECT_EQ(ahead.messages, alone.messages);
    EXPECT_EQ(ahead.statuses, alone.statuses);
    EXPECT_EQ(ahead.files, alone.files);
  }
}

// What the thread did is taken once, and only for the same archive, folder
// and password; a finished start forgets it.
TEST(ExtractionAhead, TakenOnlyForItsOwnArchiveFolderAndPassword) {
  Tenginefixture f;
  mkgame::Rgamedesc d = loadertest::fullgame();
  mkgame::completegame(d);
  f.opengame(d);
  const fs::path data = g.appfolder / "data", music = g.tempfolder / "music";
  startextractionahead(std::make_unique<TZipMaster>(), g.appfolder, g.tempfolder, "");
  EXPECT_FALSE(extractedahead(data / "game.dat", g.tempfolder, loadertest::password));
  EXPECT_TRUE(extractedahead(data / "game.dat", g.tempfolder, ""));
  EXPECT_TRUE(fs::exists(g.tempfolder / "game.001"));
  EXPECT_FALSE(extractedahead(data / "game.dat", g.tempfolder, ""));
  EXPECT_FALSE(extractedahead(data / "music.dat", g.tempfolder / "fonts", loadertest::password));
  EXPECT_FALSE(extractedahead(data / "music.dat", music, ""));
  EXPECT_TRUE(extractedahead(data / "music.dat", music, loadertest::password));
  finishextractionahead();
  EXPECT_FALSE(extractedahead(data / "fonts.dat", g.tempfolder / "fonts", loadertest::password));
}

}  // namespace
}  // namespace vm
