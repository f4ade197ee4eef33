// The close rules of the program in its window under Xvfb: the close button
// refused while the game loads and accepted in game, the quit file, and the
// temp game folder a killed copy leaves behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "window/programharness.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using programharness::Program;
using programharness::readall;
using programharness::demofolder;
using programharness::xcloseprogram;

// The close rules do not depend on the screen: the demo (640 x 480) on a
// screen of its own size.
class Close : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    fs::copy(demofolder(), path("demo"), fs::copy_options::recursive);
  }
  fs::path temp() const { return tempgame("Vellumark Demo"); }
};

TEST_F(Close, CloseButtonIsRefusedWhileLoadingAndEndsTheGameInOrder) {
  fs::create_directories(path("outside") / "sub");
  std::ofstream(path("outside") / "sub" / "keep.txt") << "x";
  const std::string script =
      // In real time: the loading picture's fade lasts about a second. The
      // program draws at most 50 frames a second, so frame 150 comes after
      // the loading, with the close asked for in it read and refused.
      "VELLUMARK_VIRTUALCLOCK=0 VELLUMARK_DUMPFRAMES=2,150,100000000 \"$P\" demo 2>err.txt & pid=$!\n"
      "waitfor dump/frame-00002.png\n"
      "kill -STOP $pid\n"
      "w=$(xdotool search --pid $pid | head -1)\n"
      "'" + xcloseprogram() + "' $w\n"
      "kill -CONT $pid\n"
      "waitfor dump/frame-00150.png\n"
      "kill -0 $pid && touch survived\n"
      // Whatever the temp game folder holds goes, and nothing a link in it
      // points at.
      "mkdir -p '" + temp().string() + "/extra/deeper'\n"
      "ln -s '" + path("outside").string() + "' '" + temp().string() + "/extra/link'\n"
      "ln -s '" + path("outside").string() + "' '" + temp().string() + "/music'\n"
      // In game the close is accepted (asked again while a loaded machine
      // may still be fading the loading picture out).
      "end=$((SECONDS + 30))\n"
      "while kill -0 $pid 2>/dev/null && (( SECONDS < end )); do '" + xcloseprogram() + "' $w; waitgone $pid 1; done\n"
      "wait $pid; echo $? >status\n";
  ASSERT_EQ(run(script, true), 0) << readall(path("err.txt"));
  EXPECT_TRUE(fs::exists(path("survived")));
  EXPECT_EQ(readall(path("status")), "0\n") << readall(path("err.txt"));
  EXPECT_FALSE(fs::exists(temp()));
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(fs::exists(path("outside") / "sub" / "keep.txt"));
}

TEST_F(Close, QuitFileInGameEndsInOrder) {
  const std::string script =
      // In game: the loading ends at frame 72.
      "VELLUMARK_DUMPFRAMES=120,100000000 \"$P\" demo 2>err.txt & pid=$!\n"
      "waitfor dump/frame-00120.png\n"
      "touch demo/twowhales\n"
      "wait $pid; echo $? >status\n";
  ASSERT_EQ(run(script, true), 0) << readall(path("err.txt"));
  EXPECT_EQ(readall(path("status")), "0\n");
  EXPECT_FALSE(fs::exists(path("demo") / "twowhales"));
  EXPECT_FALSE(fs::exists(temp()));
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(Close, KilledCopysTempFolderIsCleanedByTheNextStart) {
  const std::string script =
      "VELLUMARK_DUMPFRAMES=20,100000000 \"$P\" demo 2>err.txt & pid=$!\n"
      "waitfor dump/frame-00020.png\n"
      "kill -9 $pid; wait $pid\n"
      "[ -d '" + temp().string() + "' ] && touch left\n"
      "touch '" + temp().string() + "/stale.txt'\n"
      "rm -r dump\n"
      "VELLUMARK_DUMPFRAMES=20,100000000 \"$P\" demo 2>err2.txt & pid=$!\n"
      "waitfor dump/frame-00020.png\n"
      "[ -e '" + temp().string() + "/stale.txt' ] || touch cleaned\n"
      "kill -TERM $pid; wait $pid; echo $? >status\n";
  ASSERT_EQ(run(script, true), 0) << readall(path("err.txt")) << readall(path("err2.txt"));
  EXPECT_TRUE(fs::exists(path("left")));
  EXPECT_TRUE(fs::exists(path("cleaned")));
  EXPECT_EQ(readall(path("status")), "0\n");
  EXPECT_FALSE(fs::exists(temp()));
  EXPECT_FALSE(fs::exists(marker()));
}

// What an orderly end leaves: no marker, no temp game folder, the lock free
// for the next copy.
#define EXPECT_ENDED_IN_ORDER()                                                                            \
  do {                                                                                                     \
    EXPECT_FALSE(fs::exists(temp()));                                                                      \
    EXPECT_FALSE(fs::exists(marker()));                                                                    \
    EXPECT_EQ(run("flock -n 'run/vellumark/Vellumark Demo.lock' true\n", false), 0);                       \
  } while (0)

// The window destroyed from outside (as "xdotool windowclose" does), while
// the game loads and in game: the window system's error ends the program in
// order with one line and status 1, never an abort.
TEST_F(Close, WindowDestroyedFromOutsideEndsInOrder) {
  for (const int frame : {2, 120}) {
    SCOPED_TRACE(frame);
    char name[32];
    std::snprintf(name, sizeof name, "dump/frame-%05d.png", frame);
    const std::string script =
        "rm -rf dump; VELLUMARK_DUMPFRAMES=" + std::to_string(frame) + ",100000000 \"$P\" demo 2>err.txt & pid=$!\n"
        "waitfor " + name + "\n"
        "for w in $(xdotool search --pid $pid); do xdotool windowclose $w; done\n"
        "waitgone $pid 30 || kill -9 $pid\n"
        "wait $pid; echo $? >status\n";
    ASSERT_EQ(run(script, true), 0) << readall(path("err.txt"));
    EXPECT_EQ(readall(path("status")), "1\n") << readall(path("err.txt"));
    const std::string err = readall(path("err.txt"));
    EXPECT_EQ(err.rfind("vellumark: error of the window system: ", 0), 0u) << err;
    EXPECT_EQ(programharness::count(err, "\n"), 1) << err;
    EXPECT_ENDED_IN_ORDER();
  }
}

// The display server gone while the game runs: one line, status 1, the
// game's files gone. (The orderly end of a sanitizer build on a busy machine
// takes seconds, hence the generous waits here and above.)
TEST_F(Close, LostDisplayConnectionEndsInOrder) {
  const std::string display = ":" + std::to_string(900 + ::getpid() % 90);
  const std::string script =
      "Xvfb " + display + " -screen 0 640x480x24 -nolisten tcp 2>/dev/null & xpid=$!\n"
      "for i in $(seq 200); do [ -S /tmp/.X11-unix/X" + display.substr(1) + " ] && break; pause 0.05; done\n"
      "DISPLAY=" + display + " VELLUMARK_DUMPFRAMES=120,100000000 \"$P\" demo 2>err.txt & pid=$!\n"
      "waitfor dump/frame-00120.png\n"
      "kill $xpid; wait $xpid\n"
      "waitgone $pid 30 || kill -9 $pid\n"
      "wait $pid; echo $? >status\n";
  ASSERT_EQ(run(script, false), 0) << readall(path("err.txt"));
  EXPECT_EQ(readall(path("status")), "1\n") << readall(path("err.txt"));
  const std::string err = readall(path("err.txt"));
  EXPECT_EQ(err, "vellumark: lost the connection to the display server\n");
  EXPECT_ENDED_IN_ORDER();
}

}  // namespace
}  // namespace vm
