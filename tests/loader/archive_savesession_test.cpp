// Saves of the demo across sessions: a load or a restart brings back the
// saved state exactly, whatever scripts made or removed since, in the same
// session and in a new one (a fresh engine that loads the game, then the
// save file the first one wrote).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "core/files.h"
#include "loader/loader.h"
#include "mkgame/mkgame.h"
#include "state/globals.h"
#include "support/enginefixture.h"

namespace vm {
namespace {

const mkgame::Rgamedesc& demo() {
  static const mkgame::Rgamedesc d =
      mkgame::parsedescriptionfile(std::filesystem::path(VM_SOURCE_DIR) / "demo" / "demo.json");
  return d;
}

// One session: a fresh engine with the demo loaded.
struct Tsession : Tenginefixture {
  Tsession() { EXPECT_TRUE(loadgame(demo())); }
  // As the key on the floor does on(take).
  void takekey() {
    exec("additem(hero;key)");
    exec("setobj(keyonfloor;-1)");
    exec("setbool(keytaken;true)");
  }
};

bool consolehas(std::string_view line) {
  for (const std::string& l : g.console.liste)
    if (l == line) return true;
  return false;
}

// The variable of each kind by name: its value as text, or "-" when the
// game has no such variable.
std::string number(const std::string& name) {
  for (const Rgameint& v : std::as_const(g.gameints))
    if (v.name == name && !v.isstring) return inttostr(v.wert);
  return "-";
}
std::string text(const std::string& name) {
  for (const Rgameint& v : std::as_const(g.gameints))
    if (v.name == name && v.isstring) return v.text;
  return "-";
}
std::string flag(const std::string& name) {
  for (const RGamebool& b : std::as_const(g.gamebools))
    if (b.name == name) return b.checked ? "1" : "0";
  return "-";
}

bool keyonfloor() {
  for (const Rroom& r : std::as_const(g.rooms)) {
    if (r.name != "hall") continue;
    bool found = false;
    forallocated(r.objekt, [&](const Rroomobj& o) { found = found || o.instance == "keyonfloor"; });
    return found;
  }
  return false;
}

int keysheld() {
  for (const Rroomchar& c : std::as_const(g.roomchars)) {
    if (c.instance == "hero") return c.inventory[1].IndexOf("key") >= 0 ? c.inventory[1].Count() : 0;
  }
  return 0;
}

// Variables of each kind made, and changed, by scripts.
void setvariables(Tsession& s, const std::string& prefix, const std::string& value) {
  s.exec("setnum(" + prefix + "num;" + value + ")");
  s.exec("setstring(" + prefix + "text;" + value + ")");
  s.exec("setbool(" + prefix + "flag;" + (value == "1" ? "true" : "false") + ")");
}

TEST(Savesessions, LoadAndRestartInTheSameSessionBringBackTheSavedState) {
  Tsession s;
  setvariables(s, "saved", "1");
  ASSERT_TRUE(savegame(1));
  for (const int slot : {1, restartslot}) {
    const std::string what = "slot " + inttostr(slot);
    s.takekey();
    setvariables(s, "saved", "2");  // changed after the save
    setvariables(s, "later", "1");  // made after the save
    ASSERT_FALSE(keyonfloor());
    g.console.liste.Clear();
    if (slot == restartslot) {
      restart();
    } else {
      vm::loadgame(slot);
    }
    EXPECT_TRUE(consolehas("\xA6Saveslot " + inttostr(slot) + " loaded.")) << what;
    EXPECT_TRUE(keyonfloor()) << what;
    EXPECT_EQ(keysheld(), 0) << what;
    EXPECT_EQ(flag("keytaken"), "0") << what;
    const bool saved = slot != restartslot;  // the restart point is older than the variables
    EXPECT_EQ(number("savednum"), saved ? "1" : "-") << what;
    EXPECT_EQ(text("savedtext"), saved ? "1" : "-") << what;
    EXPECT_EQ(flag("savedflag"), saved ? "1" : "-") << what;
    EXPECT_EQ(number("laternum"), "-") << what;
    EXPECT_EQ(text("latertext"), "-") << what;
    EXPECT_EQ(flag("laterflag"), "-") << what;
  }
}

TEST(Savesessions, ASaveLoadsTheSameInANewSession) {
  std::string bytes;
  {
    Tsession first;
    first.takekey();
    setvariables(first, "made", "1");
    ASSERT_TRUE(savegame(1));
    bytes = readfilebytes(savefile(1));
  }
  ASSERT_NE(bytes.find("\r\ne;hall;keyonfloor\r\n"), std::string::npos);
  for (const bool olderwriter : {false, true}) {
    const std::string what = olderwriter ? "without the removal" : "with the removal";
    Tsession next;
    ASSERT_TRUE(keyonfloor());
    std::string file = bytes;
    // A file of an older writer holds no removals: it loads as it did.
    if (olderwriter) file.erase(file.find("e;hall;keyonfloor\r\n"), 19);
    writefilebytes(savefile(1), file);
    vm::loadgame(1);
    EXPECT_TRUE(consolehas("\xA6Saveslot 1 loaded.")) << what;
    EXPECT_EQ(keyonfloor(), olderwriter) << what;
    EXPECT_EQ(keysheld(), 1) << what;
    EXPECT_EQ(flag("keytaken"), "1") << what;
    EXPECT_EQ(number("madenum"), "1") << what;
    EXPECT_EQ(text("madetext"), "1") << what;
    EXPECT_EQ(flag("madeflag"), "1") << what;
    // Saved again, the file is the first session's.
    if (!olderwriter) {
      ASSERT_TRUE(savegame(2));
      EXPECT_EQ(readfilebytes(savefile(2)), bytes);
    }
  }
}

}  // namespace
}  // namespace vm
