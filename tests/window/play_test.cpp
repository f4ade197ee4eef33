// The demo played to its end in the real window under Xvfb by the mouse and
// the keys (xdotool): the same play-through as the headless demo-play
// scenario, input landing between the same steps. Pixel probes of the frames
// at its key moments; at the end a save made from the built-in menu by mouse
// and typed name, loaded headless to check the game's state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "window/programharness.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using programharness::Program;
using programharness::picture;
using programharness::readall;
using programharness::demofolder;
using programharness::runprogram;

// The demo (640 x 480) full screen on a 960 x 540 screen: scaled by 1.125,
// bars of 120 pixels on either side. A scale of at least 1 brings every game
// point back to itself from the rounded screen point.
constexpr int screenwidth = 960, screenheight = 540;
constexpr double scale = screenheight / 480.0;
constexpr int barwidth = (screenwidth - 720) / 2;

int screenx(int x) { return barwidth + static_cast<int>(std::lround(x * scale)); }
int screeny(int y) { return static_cast<int>(std::lround(y * scale)); }

// A play in game coordinates as a script of xdotool lines, kept in step with
// the program by its frame dumps: each dump file is a named pipe, so the
// program stops in opening it (after composing the frame, before its logic
// step) until the script has sent the input due there and reads the picture.
// Input sent at frame F is handled before step F, as the headless runner
// hands a directive's input to the steps that follow it; steps(n) holds the
// program again n steps later.
class Tplay {
 public:
  Tplay& move(int x, int y) { return line("xdotool mousemove " + at(x, y)); }
  Tplay& click(int x, int y) { return move(x, y).line("xdotool click 1"); }
  Tplay& rightclick(int x, int y) { return move(x, y).line("xdotool click 3"); }
  Tplay& key(const std::string& names) { return line("xdotool key " + names); }
  Tplay& type(const std::string& text) { return line("xdotool type --delay 0 '" + text + "'"); }
  // Holds the program n steps on; a name keeps that frame's picture as
  // NAME.png (else it is read and dropped).
  Tplay& steps(int n, const std::string& name = "") {
    if (frame_ > 0) line("go " + std::to_string(frame_) + " " + name_);
    frame_ += n;
    name_ = name;
    frames_.push_back(frame_);
    return line("hold " + std::to_string(frame_));
  }
  // The whole script: the pipes, the program, the play; the last picture
  // read ends the program, whose status goes to the file status.
  std::string script() const {
    std::string pipes, list;
    for (long f : frames_) {
      pipes += " " + pipe(f);
      list += (list.empty() ? "" : ",") + std::to_string(f);
    }
    return R"sh(
pipe() { printf 'frames/frame-%05d.png' $1; }
# Waits until the program stands in opening the next pipe (or ends the
# script with 10 after a minute, 11 when the program has gone).
hold() {
  local end=$((SECONDS + 60)) w
  while :; do
    w=; read -r w </proc/$pid/wchan 2>/dev/null
    [ "$w" = wait_for_partner ] && return
    kill -0 $pid 2>/dev/null || exit 11
    (( SECONDS < end )) || { kill -9 $pid; exit 10; }
    pause 0.002
  done
}
go() { cat "$(pipe $1)" >"${2:-/dev/null}${2:+.png}"; }
mkdir frames && mkfifo)sh" + pipes +
           "\nVELLUMARK_DUMPDIR=frames VELLUMARK_DUMPFRAMES=" + list + " \"$P\" demo 2>>err.txt & pid=$!\n" +
           script_ + "go " + std::to_string(frame_) + " " + name_ + "\nwait $pid; echo $? >status\n";
  }

 private:
  static std::string at(int x, int y) { return std::to_string(screenx(x)) + " " + std::to_string(screeny(y)); }
  static std::string pipe(long frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frames/frame-%05ld.png", frame);
    return name;
  }
  Tplay& line(const std::string& text) {
    script_ += text + "\n";
    return *this;
  }
  std::string script_;
  long frame_ = 0;
  std::string name_;
  std::vector<long> frames_;
};

struct Rcolour {
  std::uint32_t rgb;
  const char* name;
};
constexpr Rcolour hall{0x5A4632, "hall"}, garden{0x2E6B34, "garden"}, door{0x8B5A2B, "door"},
    dooropen{0x20140A, "open door"}, key{0xE0C040, "key"}, black{0x000000, "black"};

class Play : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    fs::copy(demofolder(), path("demo"), fs::copy_options::recursive);
  }
  // The screen pixels of a colour in a box of the game picture (left, top
  // inclusive; right, bottom exclusive).
  int count(const std::string& shot, int left, int top, int right, int bottom, Rcolour c) {
    int w = 0, h = 0;
    const auto argb = picture(path(shot + ".png"), w, h);
    if (w != screenwidth || h != screenheight) return -1;
    int n = 0;
    for (int y = screeny(top); y < screeny(bottom); ++y) {
      for (int x = screenx(left); x < screenx(right); ++x) n += (argb[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF) == c.rgb;
    }
    return n;
  }
  // The colour at a screen pixel (0xRRGGBB).
  std::uint32_t pixel(const std::string& shot, int x, int y) {
    int w = 0, h = 0;
    const auto argb = picture(path(shot + ".png"), w, h);
    if (w != screenwidth || h != screenheight) return 0xFFFFFFFFu;
    return argb[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF;
  }
};

TEST_F(Play, DemoPlayedToItsEndByMouseAndKeysAndSavedFromTheMenu) {
  // The loading picture takes the frames before the hall is first shown;
  // from there the opening cutscene ends within the headless play's first
  // 60 steps.
  constexpr int loading = 72;
  Tplay p;
  p.steps(loading + 60, "opening");
  // Hover the key on the floor; one right click: look at the window; two
  // more: take.
  p.move(412, 406).steps(2);
  p.rightclick(320, 300).steps(1).move(360, 140).steps(2).click(360, 140).steps(40);
  for (int i = 0; i < 2; ++i) p.rightclick(320, 300).steps(1);
  p.click(412, 406).steps(152);
  // Four right clicks: use; the key from the inventory on the door.
  for (int i = 0; i < 4; ++i) p.rightclick(320, 300).steps(1, i == 3 ? "keytaken" : "");
  p.move(55, 450).steps(2, "inventory").click(55, 450).steps(5);
  p.move(590, 240).steps(2).click(590, 240).steps(200, "dooropen");
  // Two right clicks: talk to the keeper; the dialogue's rows.
  for (int i = 0; i < 2; ++i) p.rightclick(320, 300).steps(1);
  p.move(100, 340).steps(2).click(100, 340).steps(300);
  p.move(100, 430).steps(1).click(100, 430).steps(300);
  p.click(100, 450).steps(300);
  p.click(100, 450).steps(300);
  p.click(100, 470).steps(200);
  // One right click: walk; through the open door into the garden.
  p.rightclick(320, 300).steps(1).click(590, 240).steps(400, "end");
  // Saved to slot 3 from the built-in menu: a slot clicked, its name typed
  // over, "save" clicked.
  p.key("Escape").steps(30).click(250, 140).key("BackSpace BackSpace BackSpace BackSpace BackSpace");
  p.type("the end").click(400, 165).steps(30);

  ASSERT_EQ(run(p.script(), true, "960x540"), 0) << readall(path("err.txt"));
  EXPECT_EQ(readall(path("status")), "0\n") << readall(path("err.txt"));

  // The picture fills the screen's height, centred between black bars.
  EXPECT_EQ(pixel("opening", barwidth - 1, 240), black.rgb);
  EXPECT_EQ(pixel("opening", barwidth + 1, 240), hall.rgb);
  EXPECT_EQ(pixel("opening", screenwidth - barwidth - 2, 240), hall.rgb);
  EXPECT_EQ(pixel("opening", screenwidth - barwidth, 240), black.rgb);
  // The key lies on the floor, then is gone from it, shown in the inventory.
  EXPECT_GT(count("opening", 400, 400, 424, 412, key), 100);
  EXPECT_EQ(count("keytaken", 400, 400, 424, 412, key), 0);
  EXPECT_GT(count("inventory", 30, 425, 80, 475, key), 100);
  // The door, unlocked with it, stands open.
  EXPECT_GT(count("opening", 560, 160, 620, 320, door), 5000);
  EXPECT_EQ(count("dooropen", 560, 160, 620, 320, door), 0);
  EXPECT_GT(count("dooropen", 560, 160, 620, 320, dooropen), 5000);
  // The garden with the game's last words.
  EXPECT_EQ(count("end", 0, 0, 640, 420, hall), 0);
  EXPECT_GT(count("end", 0, 0, 640, 420, garden), 200000);
  const int words = count("end", 280, 200, 380, 230, garden);
  EXPECT_TRUE(words > 0 && words < screeny(30) * (screenx(380) - screenx(280))) << words;

  // The save made at the end, loaded in a new start of the game, holds the
  // end of the play.
  const fs::path saves = path("home") / "Vellumark Games" / "Vellumark Demo" / "saves";
  std::ifstream names(saves / "saves.ini");
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(names, line);
  EXPECT_EQ(line.substr(0, 7), "the end");
  std::ofstream(path("end.scenario")) << "step 60\n"
                                         "exec loadgame(3)\n"
                                         "step 60\n"
                                         "expect console \xC2\xA6Saveslot 3 loaded.\n"
                                         "expect room \"garden\"\n"
                                         "expect char hero room \"garden\"\n"
                                         "expect bool keytaken 1\n"
                                         "expect bool dooropen 1\n"
                                         "expect bool mayleave 1\n"
                                         "expect bool finished 1\n"
                                         "expect obj hall door state 2\n"
                                         "expect inv hero 1 entries 0 pos 1\n"
                                         "expect text theend shown \"The End\"\n";
  EXPECT_EQ(run("\"" + runprogram() + "\" demo --scenario end.scenario >end.txt 2>&1", false), 0)
      << readall(path("end.txt"));
}

}  // namespace
}  // namespace vm
