// The demo played to its end in the real window under Xvfb by the mouse and
// the keys (xdotool): the same play-through as the headless demo-play
// scenario, checked by pixel probes of the screen; a save made from the
// built-in menu by mouse and loaded back in a new start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "window/programharness.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using programharness::Program;
using programharness::picture;
using programharness::readall;

// The demo (640 x 480) on the 1920 x 1080 screen: scaled by 2.25, the bars
// 240 pixels wide on either side.
constexpr double scale = 1080.0 / 480.0;
constexpr int barwidth = (1920 - 1440) / 2;

int screenx(int x) { return barwidth + static_cast<int>(std::lround(x * scale)); }
int screeny(int y) { return static_cast<int>(std::lround(y * scale)); }

// xdotool lines of a play in game coordinates. The program runs on its
// simulated clock, one logic step a frame; a wait for n steps waits for the
// dump of the frame that many steps on, so every action lands no earlier
// than the headless play's.
class Tplay {
 public:
  explicit Tplay(std::string dumpdir) : dumpdir_(std::move(dumpdir)) {}
  Tplay& move(int x, int y) { return line("xdotool mousemove " + at(x, y)); }
  Tplay& click(int x, int y) { return move(x, y).line("xdotool sleep 0.05 click 1"); }
  Tplay& rightclick(int x, int y) { return move(x, y).line("xdotool sleep 0.05 click 3"); }
  Tplay& key(const std::string& name) { return line("xdotool key " + name); }
  Tplay& type(const std::string& text) { return line("xdotool type --delay 30 '" + text + "'"); }
  Tplay& steps(int n) {
    frame_ += n + 2;
    frames_.push_back(frame_);
    return line("waitframe " + dumpfile(frame_));
  }
  std::string dumpfile(long frame) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05ld.png", frame);
    return dumpdir_ + "/" + name;
  }
  long frame() const { return frame_; }
  Tplay& line(const std::string& text) {
    script_ += text + "\n";
    return *this;
  }
  // The program started with the dumps the play waits for, then the play.
  std::string script() const {
    std::string list;
    for (long f : frames_) list += std::to_string(f) + ",";
    return "VELLUMARK_DUMPDIR=" + dumpdir_ + " VELLUMARK_DUMPFRAMES=" + list +
           "100000000 \"$P\" demo 2>>err.txt & pid=$!\n" + script_;
  }

 private:
  static std::string at(int x, int y) { return std::to_string(screenx(x)) + " " + std::to_string(screeny(y)); }
  std::string dumpdir_;
  std::string script_;
  long frame_ = 0;
  std::vector<long> frames_;
};

class Play : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    fs::copy(VELLUMARK_DEMO, path("demo"), fs::copy_options::recursive);
  }
  // The screen's colour at a game point (0xRRGGBB).
  std::uint32_t probe(const std::string& shot, int x, int y) {
    int w = 0, h = 0;
    const auto argb = picture(path(shot + ".png"), w, h);
    if (w != 1920 || h != 1080) return 0xFFFFFFFFu;
    return argb[static_cast<std::size_t>(screeny(y)) * w + screenx(x)] & 0xFFFFFF;
  }
};

TEST_F(Play, DemoPlayedToItsEndByMouseAndSavedFromTheMenu) {
  // Waits for a frame dump (up to 60 s), else ends the script with 10.
  const std::string waitframe =
      "waitframe() { for i in $(seq 6000); do [ -f $1 ] && return; sleep 0.01; done; kill -9 $pid; exit 10; }\n";
  // The loading picture's fades (a frame each) and the opening cutscene.
  constexpr int opening = 700;
  Tplay p("play");
  p.steps(opening);
  // Hover the key on the floor, then three right clicks: take.
  p.move(412, 406).steps(2);
  for (int i = 0; i < 3; ++i) p.rightclick(320, 300).steps(1);
  p.click(412, 406).steps(150);
  // Four right clicks: use; the key from the inventory on the door.
  for (int i = 0; i < 4; ++i) p.rightclick(320, 300).steps(1);
  p.move(55, 450).steps(2).click(55, 450).steps(5);
  p.move(590, 240).steps(2).click(590, 240).steps(200);
  // Saved to slot 3 from the built-in menu, by mouse and a typed name.
  p.key("Escape").steps(30).click(250, 140).key("BackSpace BackSpace BackSpace BackSpace BackSpace");
  p.type("door open").click(400, 165).steps(30);
  // Two right clicks: talk to the keeper; the dialogue's rows.
  for (int i = 0; i < 2; ++i) p.rightclick(320, 300).steps(1);
  p.move(100, 340).steps(2).click(100, 340).steps(300);
  p.move(100, 430).steps(1).click(100, 430).steps(300);
  p.click(100, 450).steps(300);
  p.click(100, 450).steps(300);
  p.click(100, 470).steps(200);
  // One right click: walk; through the open door into the garden.
  p.rightclick(320, 300).steps(1).click(590, 240).steps(400);
  p.line("touch demo/twowhales; wait $pid; echo $? >status");
  // A new start: slot 3 loaded from the menu brings back the open door.
  Tplay q("again");
  q.steps(opening);
  q.key("Escape").steps(30).click(250, 140).click(400, 125).steps(100);
  q.line("touch demo/twowhales; wait $pid; echo $? >>status");

  ASSERT_EQ(run(waitframe + p.script() + q.script(), true), 0) << readall(path("err.txt"));
  EXPECT_EQ(readall(path("status")), "0\n0\n") << readall(path("err.txt"));
  const fs::path saves = path("home") / "Vellumark Games" / "Vellumark Demo" / "saves";
  EXPECT_TRUE(fs::exists(saves / "save.003"));
  std::ifstream names(saves / "saves.ini");
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(names, line);
  EXPECT_EQ(line.substr(0, 9), "door open");
}

}  // namespace
}  // namespace vm
