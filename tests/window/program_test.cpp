// The program vellumark as a player starts it: the start-up's early ends and
// message boxes, a second copy of a running game, and the window under Xvfb
// compared with the program's own frame dump.
#include <gtest/gtest.h>

#include <fstream>

#include "window/programharness.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using programharness::Program;
using programharness::near;
using programharness::readall;
using programharness::demofolder;
using programharness::count;
using programharness::picture;

// What a user types ends before any window, game folder or file of the
// runtime is touched: the status, and what goes to which stream.
TEST_F(Program, CommandLineEndsWithoutWindowOrFiles) {
  fs::create_directories(path("empty") / "data");
  struct Tcase {
    std::string args;
    int status;
    std::string out, err;  // the beginning of each; empty: nothing at all
  } const cases[] = {
      {"--help", 0, "usage: vellumark [-devmode] [GAMEFOLDER]\n", ""},
      {"-devmode --help", 0, "usage: vellumark", ""},
      {"--version", 0, "vellumark ", ""},
      {"empty", 2, "", "vellumark: " + path("empty").string() + " is no game folder: it holds no data/game.nfo\n"},
      {"-devmode nowhere", 2, "", "vellumark: " + path("nowhere").string() + " is no game folder"},
      {"--frobnicate", 2, "", "usage: vellumark"},
      {"empty -devmode", 2, "", "usage: vellumark"},
      {"empty empty", 2, "", "usage: vellumark"},
  };
  for (const Tcase& c : cases) {
    SCOPED_TRACE(c.args);
    // With no display, any attempt at a window would fail loudly.
    EXPECT_EQ(run("\"$P\" " + c.args + " >out.txt 2>err.txt\n", false), c.status);
    const std::string out = readall(path("out.txt")), err = readall(path("err.txt"));
    EXPECT_EQ(out.substr(0, c.out.size()), c.out);
    if (c.out.empty()) {
      EXPECT_EQ(out, "");
    }
    EXPECT_EQ(err.substr(0, c.err.size()), c.err);
    if (c.err.empty()) {
      EXPECT_EQ(err, "");
    }
    if (c.status == 2 && c.err.rfind("vellumark: ", 0) == 0) {
      EXPECT_EQ(count(err, "\n"), 1);
    }
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_TRUE(fs::is_empty(path("run")));
  }
  // The version is the one line vellumark-run prints, under the program's own name.
  EXPECT_EQ(run("\"$P\" --version >a.txt; '" + programharness::runprogram() + "' --version >b.txt\n", false), 0);
  const std::string a = readall(path("a.txt")), b = readall(path("b.txt"));
  ASSERT_EQ(b.rfind("vellumark-run ", 0), 0u) << b;
  EXPECT_EQ(a, "vellumark " + b.substr(14));
}

// The program's own folder without a game ends silently, as a player's
// double click on a stray copy would.
TEST_F(Program, OwnFolderWithoutGameEndsSilently) {
  fs::copy_file(programharness::vellumarkprogram(), path("vellumark"));
  fs::permissions(path("vellumark"), fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(run("./vellumark 2>err.txt\n", false), 0);
  EXPECT_EQ(readall(path("err.txt")), "");
  EXPECT_FALSE(fs::exists(marker()));
}

// A display that is named but not there, or none named: one line and status
// 1 within two seconds beyond the program's own start, and never a window
// that nobody sees (no fallback driver).
TEST_F(Program, NoReachableDisplayEndsAtOnceInOrder) {
  struct Tcase {
    std::string env, err;
  } const cases[] = {
      {"", "vellumark: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
      {"DISPLAY=:$n", "vellumark: cannot reach the display server DISPLAY names (:"},
      {"WAYLAND_DISPLAY=vellumark-nowhere-$n", "vellumark: cannot reach the display server WAYLAND_DISPLAY names"},
      // The driver the user asks for is the user's choice, and its failure said so.
      {"SDL_VIDEODRIVER=x11 DISPLAY=:$n", "vellumark: the video driver SDL_VIDEODRIVER names (x11) cannot start"},
  };
  fs::copy(demofolder(), path("demo"), fs::copy_options::recursive);
  for (const Tcase& c : cases) {
    SCOPED_TRACE(c.env);
    const std::string script =
        // A display number no server holds.
        "n=59; while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done\n"
        // What the program takes to start and end at all on this machine
        // (its libraries, under the sanitizers too), with nothing to wait for.
        "start=$(date +%s%N); \"$P\" --version >/dev/null; loaded=$(($(date +%s%N) - start))\n"
        "start=$(date +%s%N)\n"
        "env -u SDL_VIDEODRIVER " + c.env + " \"$P\" demo 2>err.txt; echo $? >status\n"
        "echo $((($(date +%s%N) - start - loaded) / 1000000)) >ms\n";
    ASSERT_EQ(run(script, false), 0);
    EXPECT_EQ(readall(path("status")), "1\n");
    const std::string err = readall(path("err.txt"));
    EXPECT_EQ(err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(count(err, "\n"), 1) << err;
    EXPECT_LT(std::stoi(readall(path("ms"))), 2000);
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(fs::exists(tempgame("Vellumark Demo")));
  }
}

TEST_F(Program, UnplayableGameDescriptionsEndWithoutWindowOrHarm) {
  struct Tcase {
    std::string nfo, err;
  };
  const Tcase cases[] = {
      // Titles that name no folder of their own must not reach the folders
      // above the temp game folders.
      {"..\r\n480\r\n640\r\n", ""},
      {".\r\n480\r\n640\r\n", ""},
      {"?*\r\n480\r\n640\r\n", ""},
      // Sizes the game cannot be laid out with: a message naming the file.
      {"Sized\r\n0\r\n640\r\n", "data/game.nfo"},
      {"Sized\r\n480\r\nwide\r\n", "data/game.nfo"},
      {"Sized\r\n480\r\n100000\r\n", "data/game.nfo"},
  };
  fs::create_directories(path("run") / "vellumark" / "games");
  std::ofstream(path("run") / "vellumark" / "keep.txt") << "x";
  std::ofstream(path("run") / "vellumark" / "games" / "keep.txt") << "x";
  for (const Tcase& c : cases) {
    SCOPED_TRACE(c.nfo);
    fs::create_directories(path("game") / "data");
    std::ofstream(path("game") / "data" / "game.nfo", std::ios::binary) << c.nfo;
    EXPECT_EQ(run("\"$P\" game 2>err.txt\n", false), 0);
    const std::string err = readall(path("err.txt"));
    if (c.err.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(c.err), std::string::npos) << err;
      EXPECT_EQ(count(err, "\n"), 1) << err;
    }
    EXPECT_TRUE(fs::exists(path("run") / "vellumark" / "keep.txt"));
    EXPECT_TRUE(fs::exists(path("run") / "vellumark" / "games" / "keep.txt"));
  }
}

TEST_F(Program, MissingFilesShowTheirBoxesInOrderThenEnd) {
  const fs::path game = makegame("game", "{}");
  fs::remove(game / "data" / "game.dat");
  fs::remove(game / "data" / "hole.png");
  EXPECT_EQ(run("\"$P\" game 2>err.txt\n", false), 0);
  EXPECT_EQ(readall(path("err.txt")), "data\\game.dat could not be found!\ndata\\hole.png could not be found!\n");
  // An orderly end: the marker and the temp game folder are gone.
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_FALSE(fs::exists(tempgame("Vellumark Game")));
}

TEST_F(Program, MissingFontDescriptionShowsTheDeviceMessageOnceAndEnds) {
  const fs::path game = makegame("game", "{}");
  fs::remove(game / "data" / "font.xml");
  EXPECT_EQ(run("\"$P\" game 2>err.txt\n", true), 0);
  const std::string err = readall(path("err.txt"));
  EXPECT_EQ(count(err, "Could not initialize Render Device. "), 1) << err;
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_FALSE(fs::exists(tempgame("Vellumark Game")));
}

TEST_F(Program, SecondCopyLeavesTheRunningCopysFilesAlone) {
  makegame("game", "{}");
  const std::string script =
      "VELLUMARK_DUMPFRAMES=20,100000000 \"$P\" game 2>first.err & first=$!\n"
      "pid=$first; waitfor dump/frame-00020.png\n"
      // Held where it stands while the second copy runs: asked to quit, it
      // then ends before it loads the game.
      "kill -STOP $first\n"
      "touch '" + tempgame("Vellumark Game").string() + "/keep.txt'\n"
      // Had the second copy come as far as a frame, it would leave its first.
      "VELLUMARK_DUMPFRAMES=1 VELLUMARK_DUMPDIR=dump2 \"$P\" game 2>second.err; echo $? >second.status\n"
      "[ -f '" + tempgame("Vellumark Game").string() + "/keep.txt' ] && touch kept\n"
      "[ -f '" + marker().string() + "' ] && touch marked\n"
      "kill -TERM $first; kill -CONT $first; wait $first; echo $? >first.status\n";
  ASSERT_EQ(run(script, true), 0) << readall(path("first.err"));
  EXPECT_EQ(readall(path("second.status")), "0\n");
  EXPECT_EQ(readall(path("second.err")), "");
  EXPECT_FALSE(fs::exists(path("dump2")));
  EXPECT_TRUE(fs::exists(path("kept")));
  EXPECT_TRUE(fs::exists(path("marked")));
  // The first copy, asked to quit, ends in order.
  EXPECT_EQ(readall(path("first.status")), "0\n");
  EXPECT_FALSE(fs::exists(tempgame("Vellumark Game")));
  EXPECT_FALSE(fs::exists(marker()));
}

// The demo (640 x 480) full screen between bars on a 960 x 540 screen.
TEST_F(Program, WindowShowsWhatTheFrameDumpHolds) {
  const std::string script =
      "VELLUMARK_DUMPFRAMES=160,100000000 \"$P\" '" + demofolder() + "' 2>err.txt & pid=$!\n"
      "waitfor dump/frame-00160.png\n"
      "pause 0.3\n"
      "import -window root shot.png\n"
      "kill -TERM $pid; wait $pid\n";
  ASSERT_EQ(run(script, true, "960x540"), 0) << readall(path("err.txt"));
  int dw = 0, dh = 0, sw = 0, sh = 0;
  const auto dump = picture(path("dump") / "frame-00160.png", dw, dh);
  const auto shot = picture(path("shot.png"), sw, sh);
  ASSERT_EQ(dw, 960);
  ASSERT_EQ(dh, 540);
  ASSERT_EQ(sw, dw);
  ASSERT_EQ(sh, dh);
  // The demo goes on moving between the dump and the screenshot: a few
  // per cent of the pixels may differ.
  std::size_t differ = 0;
  for (std::size_t i = 0; i < dump.size(); ++i) differ += !near(dump[i], shot[i], 3);
  EXPECT_LE(differ, dump.size() / 50);
}

TEST_F(Program, LetterboxedGameIsBlackBesideThePicture) {
  makegame("wide",
           R"json({"title": "Letterbox", "width": 800, "height": 600, "settings": {"startscript": "intro"},
               "media": {"pictures": {"field": {"color": "#4080C0"}}},
               "rooms": [{"name": "field"}], "scripts": [{"name": "intro", "lines": ["loadroom(field)"]}]})json");
  // On a 960 x 540 screen the picture is 720 wide: x 120..840. The room
  // has faded in by frame 80.
  ASSERT_EQ(run("VELLUMARK_DUMPFRAMES=120 \"$P\" wide 2>err.txt\n", true, "960x540"), 0) << readall(path("err.txt"));
  int w = 0, h = 0;
  const auto dump = picture(path("dump") / "frame-00120.png", w, h);
  ASSERT_EQ(w, 960);
  ASSERT_EQ(h, 540);
  for (int y = 0; y < h; y += 7) {
    for (int x : {0, 50, 119, 840, 900, 959}) ASSERT_EQ(dump[y * w + x] & 0xFFFFFF, 0u) << x << "," << y;
    for (int x : {120, 480, 839}) ASSERT_NE(dump[y * w + x] & 0xFFFFFF, 0u) << x << "," << y;
  }
}

}  // namespace
}  // namespace vm
