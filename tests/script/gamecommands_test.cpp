// The game-control commands: saves and loads by script, the restart with and
// without a room shown, the language of the action-line words, and the
// menu, mouse and taskbar switches.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "loader/loader.h"
#include "mkgame/mkgame.h"
#include "script/script.h"
#include "script/scriptfixture.h"
#include "state/globals.h"
#include "sys/audio.h"
#include "sys/host.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

// The scenario game: a start script counting starts and loading the hall,
// a door, the command "look", and the words in the base language and German.
mkgame::Rgamedesc controlgame() {
  return mkgame::parsedescriptionfile(fs::path(VM_SOURCE_DIR) / "tests" / "scenarios" / "control.json");
}

class Controltest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_TRUE(loadgame(controlgame()));
  }
  std::vector<std::string> words() const {
    return {g.walkword, g.linkword, g.giveword, std::as_const(g.commandtable)[1].text};
  }
};

TEST_F(Controltest, SetlanguageSwitchesTheActionWordsAndBack) {
  const std::vector<std::string> base = {"Walk to", "with", "to", "Look at"};
  const std::vector<std::string> german = {"Gehe zu", "mit", "an", "Betrachte"};
  ASSERT_EQ(words(), base);
  struct Rcase {
    std::string statement;
    int langindex;
    std::vector<std::string> words;
  };
  const std::vector<Rcase> cases = {
      {"setlanguage(Deutsch)", 1, german}, {"setlanguage(klingon)", 1, german},  // unknown: kept
      {"setlanguage()", 1, german},  // the empty names of languages the game lacks name none
      {"setlanguage(origin)", 0, base},    {"setlanguage (\"DEUTSCH\")", 1, german},
  };
  for (const Rcase& c : cases) {
    exec(c.statement);
    EXPECT_EQ(g.langindex, c.langindex) << c.statement;
    EXPECT_EQ(words(), c.words) << c.statement;
  }
  // A language whose list lacks a word keeps that word as it is shown.
  exec("setlanguage(origin)");
  g.langs[1].kommandos.Delete(3);
  exec("setlanguage(deutsch)");
  EXPECT_EQ(words(), (std::vector<std::string>{"Gehe zu", "mit", "an", "Look at"}));
}

TEST_F(Controltest, SavegameAndLoadgameUseTheSlotsFiles) {
  exec("setnum(score;5)");
  exec("savegame(1 + 2)");
  const fs::path file = g.userfolder / "saves" / "save.003";
  ASSERT_TRUE(fileexists(file));
  EXPECT_TRUE(consolehas("Game saved to slot 3."));
  exec("setnum(score;9)");
  exec("loadgame(3)");  // no room shown: at once
  EXPECT_EQ(var("score")->wert, 5);
  EXPECT_TRUE(consolehas("Saveslot 3 loaded."));

  // No number: the conversion error, nothing saved or loaded.
  g.console.liste.Clear();
  exec("savegame(three)");
  exec("loadgame(three)");
  EXPECT_FALSE(consolehas("Game saved"));
  EXPECT_FALSE(consolehas("loaded"));
  EXPECT_TRUE(consolehas("three"));

  // -1 is the reader's value for the slot a deferred load kept: a script
  // naming it loads nothing, not even the restart point kept there.
  g.pendingslot = 99;
  exec("setnum(score;9)");
  g.fadestate = Tfadestate::voll;
  exec("loadgame(-1)");
  EXPECT_EQ(g.fadestate, Tfadestate::voll);
  g.fadestate = Tfadestate::leer;
  exec("loadgame(-1)");
  EXPECT_EQ(var("score")->wert, 9);
  EXPECT_FALSE(consolehas("loaded"));
}

TEST_F(Controltest, RestartLoadsTheRestartPointAndRunsTheStartScript) {
  const std::string point = readfilebytes(g.tempfolder / "restart.sav");
  auto& audio = engine.audio;
  const audio::handle loop = audio.streamcreate(
      44100, 2, 0, [](audio::handle, void*, std::uint32_t length, void*) { return length; }, nullptr);
  ASSERT_NE(loop, 0u);
  audio.channelplay(loop, false);
  g.loopchannels[4] = loop;
  exec("setnum(score;9)");
  g.eventqueue.Add("{ setnum(left;1) }");
  g.cutmode.incutscene = true;
  g.cutmode.jumpover = true;
  g.cutmode.lastroom = "loadroom (hall)";
  host().settimerspeed(10000);  // as a skip runs
  trace.clear();
  exec("restart()");
  EXPECT_EQ(host().timerspeed(), 50) << "the skip's speed ends";
  EXPECT_EQ(savebytes(), point) << "the restart point, exactly";
  EXPECT_GE(audio.count("channelstop", loop), 1u);
  EXPECT_EQ(trace.at(1), "-|stopmusic()");
  const Rcutmode& c = g.cutmode;
  EXPECT_TRUE(c.incutscene);
  EXPECT_FALSE(c.jumpover);
  EXPECT_EQ(c.lastroom, "");
  EXPECT_EQ(c.name_of_scene, "intro");
  EXPECT_EQ(c.position.line, 0);
  EXPECT_EQ(c.position.column, 1);
  EXPECT_EQ(g.eventqueue.Count(), 0);
  EXPECT_EQ(g.waitcut, 3);
}

// With a room shown the restart point is read once the room has faded out;
// the start script, held three steps, runs in the restarted game.
TEST_F(Controltest, RestartWithARoomShownLoadsAfterTheFadeOut) {
  g.gamestate = Tgamestate::ingame;
  step(60);
  ASSERT_EQ(g.fadestate, Tfadestate::voll);
  ASSERT_EQ(var("starts")->wert, 1);
  exec("setnum(starts;+10)");
  g.cutmode.jumpover = true;
  exec("restart()");
  EXPECT_EQ(g.fadestate, Tfadestate::fadeout);
  EXPECT_EQ(g.pendingcommand, "\"loadgame\"");
  EXPECT_FALSE(g.cutmode.jumpover) << "the skip ends";
  EXPECT_EQ(var("starts")->wert, 11) << "nothing loaded yet";
  step();
  EXPECT_TRUE(consolehas("Saveslot 99 loaded."));
  EXPECT_EQ(g.pendingcommand, "");
  EXPECT_EQ(g.cutmode.name_of_scene, "intro");
  EXPECT_TRUE(g.cutmode.incutscene);
  step(60);
  EXPECT_EQ(var("starts")->wert, 1) << "counted from the restart point";
  EXPECT_EQ(g.fadestate, Tfadestate::voll);
  EXPECT_FALSE(g.cutmode.incutscene);
}

TEST_F(ScriptTest, SwitchesOfMenuMouseAndTaskbar) {
  struct Rcase {
    std::string statement;
    const Boolean* flag;
    bool value;
  };
  const std::vector<Rcase> cases = {
      {"enablemenu(false)", &g.menuenabled, false},
      {"enablemenu(FALSE)", &g.menuenabled, false},
      {"enablemenu(no)", &g.menuenabled, true},
      {"enablemouse(false)", &g.mousedisabled, true},
      {"enablemouse(false)", &g.cursorvisible, false},
      {"showmouse(true)", &g.cursorvisible, true},
      {"showmouse(true)", &g.mousedisabled, true},  // input stays off
      {"enablemouse(True)", &g.mousedisabled, false},
      {"showmouse(1)", &g.cursorvisible, false},
      {"taskbar(1)", &g.taskbaron, true},
      {"taskbar(1)", &g.actiontextvisible, true},
      {"taskbar(yes)", &g.taskbaron, false},
      {"taskbar(true)", &g.actiontextvisible, true},
      {"autotaskbar(true)", &g.taskbarauto, true},
      {"autotaskbar(1)", &g.taskbarauto, false},
  };
  for (const Rcase& c : cases) {
    exec(c.statement);
    EXPECT_EQ(*c.flag, c.value) << c.statement;
  }
}

TEST_F(ScriptTest, PopuptaskbarPopsUpAndDown) {
  struct Rcase {
    bool on, auto_, subroom, popped;
    bool after;
  };
  const std::vector<Rcase> cases = {
      {true, false, false, false, true},  // up
      {true, false, false, true, false},  // and down again
      {true, true, false, false, false},  // automatic: never up
      {true, true, false, true, false},   // but a popped one goes down
      {true, false, true, false, false},  // not over a subroom
      {false, false, false, true, true},  // no taskbar: nothing
  };
  for (const Rcase& c : cases) {
    g.taskbaron = c.on;
    g.taskbarauto = c.auto_;
    g.subroomopen = c.subroom;
    g.taskbarpopped = c.popped;
    exec("popuptaskbar()");
    EXPECT_EQ(g.taskbarpopped, c.after) << c.on << c.auto_ << c.subroom << c.popped;
  }
}

TEST_F(ScriptTest, PopupmenuActsAsEscapeUnlessTheBuiltInMenuIsOpen) {
  std::vector<std::string> keys;
  setcontrolhooks({{}, {}, {}, [&keys](int key, Cardinal shift) {
                     keys.push_back(std::to_string(key) + "/" + std::to_string(shift));
                   }});
  struct Rcase {
    bool menuopen, menuroomopen;
    bool escape;
  };
  for (const Rcase c :
       {Rcase{false, false, true}, Rcase{true, true, true}, Rcase{false, true, true}, Rcase{true, false, false}}) {
    keys.clear();
    g.menuopen = c.menuopen;
    g.menuroomopen = c.menuroomopen;
    exec("popupmenu()");
    EXPECT_EQ(keys, c.escape ? std::vector<std::string>{"27/0"} : std::vector<std::string>{})
        << c.menuopen << c.menuroomopen;
  }
  setcontrolhooks({});
  exec("popupmenu()");  // unset hooks do nothing
}

}  // namespace
}  // namespace vm
