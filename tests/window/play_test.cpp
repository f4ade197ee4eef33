// The demo played to its end in the real window under Xvfb by the mouse and
// the keys (xdotool): the same play-through as the headless demo-play
// scenario, input landing between the same steps. Pixel probes of the frames
// at its key moments; at the end a save made from the built-in menu by mouse
// and typed name, loaded headless to check the game's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include "window/programharness.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using programharness::Program;
using programharness::picture;
using programharness::near;
using programharness::readall;
using programharness::demofolder;
using programharness::runprogram;
using programharness::Tplay;

// The demo (640 x 480) full screen on a screen of this size: scaled to its
// height, centred between black bars. A scale of at least 1 brings every
// game point back to itself from the rounded screen point.
struct Tscreen {
  int width, height;
  double scale() const { return height / 480.0; }
  int bar() const { return (width - static_cast<int>(std::lround(640 * scale()))) / 2; }
  int x(int gamex) const { return bar() + static_cast<int>(std::lround(gamex * scale())); }
  int y(int gamey) const { return static_cast<int>(std::lround(gamey * scale())); }
  std::string size() const { return std::to_string(width) + "x" + std::to_string(height); }
};
// The play-through: 960 x 540, scaled by 1.125 with bars of 120 pixels.
constexpr Tscreen wide{960, 540};

// A colour of the demo's art (0xRRGGBB); pixels within a few steps of it in
// every channel count, as the picture is scaled to the screen.
struct Rcolour {
  std::uint32_t rgb;
  const char* name;
};
constexpr Rcolour wainscot{0x7A5636, "wainscot"}, wall{0x8A735A, "hall wall"}, grass{0x5FA84A, "grass"},
    door{0x8B5A2B, "door"}, daylight{0x9FD3F0, "daylight through the door"}, brass{0xE0C040, "key"},
    black{0x000000, "black"};


// Lower case, letters and digits only, words one blank apart: OCR's
// stray marks and line breaks do not count.
std::string words(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Whether OCR read the text: words() of both differ in at most one
// character in ten (none for short words), which OCR's misreadings of a
// letter or two stay within and another text does not.
bool reads(const std::string& got, const std::string& want) {
  const std::string a = words(got), b = words(want);
  std::vector<std::size_t> row(b.size() + 1), next(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] != b[j - 1])});
    }
    std::swap(row, next);
  }
  return row[b.size()] <= b.size() / 10;
}

class Play : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    fs::copy(demofolder(), path("demo"), fs::copy_options::recursive);
  }
  const std::vector<std::uint32_t>& shot(const std::string& name, const Tscreen& screen) {
    auto at = shots_.find(name);
    if (at == shots_.end()) {
      int w = 0, h = 0;
      auto argb = picture(path(name + ".png"), w, h);
      if (w != screen.width || h != screen.height) argb.clear();
      at = shots_.emplace(name, std::move(argb)).first;
    }
    return at->second;
  }
  // The screen pixels near a colour in a box of the game picture (left, top
  // inclusive; right, bottom exclusive).
  int count(const std::string& name, int left, int top, int right, int bottom, Rcolour c, const Tscreen& s = wide) {
    const auto& argb = shot(name, s);
    if (argb.empty()) return -1;
    int n = 0;
    for (int y = s.y(top); y < s.y(bottom); ++y) {
      for (int x = s.x(left); x < s.x(right); ++x) n += near(argb[static_cast<std::size_t>(y) * s.width + x], c.rgb, 6);
    }
    return n;
  }
  // The colour at a screen pixel (0xRRGGBB).
  std::uint32_t pixel(const std::string& name, int x, int y, const Tscreen& s = wide) {
    const auto& argb = shot(name, s);
    if (argb.empty() || x < 0 || y < 0 || x >= s.width || y >= s.height) return 0xFFFFFFFFu;
    return argb[static_cast<std::size_t>(y) * s.width + x] & 0xFFFFFF;
  }
  // What tesseract reads in a box of the game picture (as words()): the
  // box cut out, its text turned black on white, scaled up three times (the
  // engine's text is 11 to 16 screen pixels high, small for OCR). With an
  // ink colour, the nearer a pixel is to it the darker (the room behind is
  // busy); else the light text is made dark by inverting the grey.
  std::string read(const std::string& name, int left, int top, int right, int bottom, bool oneline,
                   std::optional<std::uint32_t> ink = std::nullopt) {
    const auto& argb = shot(name, wide);
    if (argb.empty()) return "(no picture " + name + ")";
    constexpr int up = 3;
    const int x0 = wide.x(left), y0 = wide.y(top), w = wide.x(right) - x0, h = wide.y(bottom) - y0;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w * up) * (h * up));
    for (int y = 0; y < h * up; ++y) {
      for (int x = 0; x < w * up; ++x) {
        const std::uint32_t c = argb[static_cast<std::size_t>(y0 + y / up) * wide.width + x0 + x / up];
        int grey = 255 - (((c >> 16) & 0xFF) * 30 + ((c >> 8) & 0xFF) * 59 + (c & 0xFF) * 11) / 100;
        if (ink) {
          int d = 0;
          for (int shift : {0, 8, 16}) d = std::max(d, std::abs(static_cast<int>((c >> shift) & 0xFF) - static_cast<int>((*ink >> shift) & 0xFF)));
          grey = std::min(255, d * 2);
        }
        out[static_cast<std::size_t>(y) * (w * up) + x] = 0xFF000000u | grey * 0x010101u;
      }
    }
    const std::string in = path(name + "-ocr.png").string();
    EXPECT_TRUE(writepng(in, w * up, h * up, out.data()));
    const std::string cmd = "tesseract '" + in + "' '" + path(name + "-ocr").string() + "' -l eng --psm " +
                            (oneline ? "7" : "6") + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return words(readall(path(name + "-ocr.txt")));
  }

 private:
  std::map<std::string, std::vector<std::uint32_t>> shots_;
};

// The loading picture takes the frames before the hall is first shown;
// from there the opening cutscene ends within the headless play's first 60
// steps.
constexpr int loading = 72;

TEST_F(Play, DemoPlayedToItsEndByMouseAndKeysAndSavedFromTheMenu) {
  Tplay p(programharness::loadingframes);
  p.steps(loading + 60, "opening");
  // Hover the key on the floor; one right click: look at the window; two
  // more: take.
  p.move(412, 406).steps(2);
  p.rightclick(320, 300).steps(1, "hint").move(360, 140).steps(2).click(360, 140).steps(40);
  for (int i = 0; i < 2; ++i) p.rightclick(320, 300).steps(1);
  p.click(412, 406).steps(5, "takekey").steps(147);
  // Four right clicks: use; the key from the inventory on the door.
  for (int i = 0; i < 4; ++i) p.rightclick(320, 300).steps(1, i == 3 ? "keytaken" : "");
  p.move(55, 450).steps(2, "inventory").click(55, 450).steps(5);
  p.move(590, 240).steps(2).click(590, 240).steps(200, "dooropen");
  // Two right clicks: talk to the keeper; the dialogue's rows.
  for (int i = 0; i < 2; ++i) p.rightclick(320, 300).steps(1);
  p.move(100, 340).steps(2).click(100, 340).steps(300, "dialogue");
  p.move(100, 430).steps(1).click(100, 430).steps(300);
  p.click(100, 450).steps(300);
  p.click(100, 450).steps(300);
  p.click(100, 470).steps(200);
  // One right click: walk; through the open door into the garden.
  p.rightclick(320, 300).steps(1).click(590, 240).steps(400, "end").keep("end").scenario("dump all");
  // Saved to slot 3 from the built-in menu: a slot clicked, its name typed
  // over, "save" clicked.
  p.key("Escape", "escape").steps(30, "menu").click(250, 142);
  for (int i = 0; i < 5; ++i) p.key("BackSpace", "backspace");
  p.type("the end").click(420, 165).steps(30);

  ASSERT_EQ(run(p.script("demo", "VELLUMARK_STATEFILE=state.txt VELLUMARK_STATEFRAMES=" + p.heldframes()), true,
                wide.size()),
            0)
      << readall(path("err.txt"));
  EXPECT_EQ(readall(path("status")), "0\n") << readall(path("err.txt"));

  // The picture fills the screen's height, centred between black bars.
  EXPECT_EQ(pixel("opening", wide.bar() - 1, 300), black.rgb);
  EXPECT_TRUE(near(pixel("opening", wide.bar() + 1, 300), wainscot.rgb, 6)) << std::hex << pixel("opening", wide.bar() + 1, 300);
  EXPECT_EQ(pixel("opening", wide.width - wide.bar(), 300), black.rgb);
  // The key lies on the floor, then is gone from it, shown in the inventory.
  EXPECT_GT(count("opening", 400, 400, 424, 412, brass), 20);
  EXPECT_EQ(count("keytaken", 400, 400, 424, 412, brass), 0);
  EXPECT_GT(count("inventory", 30, 425, 80, 475, brass), 100);
  // The door, unlocked with it, stands open: daylight through it.
  EXPECT_GT(count("opening", 560, 160, 620, 300, door), 3000);
  EXPECT_EQ(count("dooropen", 560, 160, 620, 300, door), 0);
  EXPECT_GT(count("dooropen", 560, 160, 620, 300, daylight), 1500);
  // The garden, the hall gone (its wall covers some 150,000 screen pixels;
  // the garden's edges may blend to its colour in a few).
  EXPECT_LT(count("end", 0, 0, 640, 420, wall), 500);
  EXPECT_GT(count("end", 0, 0, 640, 420, grass), 60000);

  // The words on the screen, read back: the action line over the key, the
  // dialogue's rows, the hero's first line (how the verbs work), the last
  // words and the menu's buttons.
  EXPECT_PRED2(reads, read("takekey", 250, 386, 390, 420, true), "Take key");
  const std::string rows = read("dialogue", 0, 418, 640, 480, false);
  EXPECT_PRED2(reads, rows, "Who are you? Nice weather today. Goodbye.");
  EXPECT_PRED2(reads, read("hint", 230, 190, 540, 242, false), "Right button or wheel: change what I do. Left button: do it.");
  EXPECT_PRED2(reads, read("end", 20, 100, 400, 155, true, 0x462814), "The End");
  EXPECT_PRED2(reads, read("end", 20, 165, 400, 215, false, 0x1E2846), "Escape opens the menu: QUIT to leave, NEW to play again.");
  // The buttons, one by one: their left and right from the width of
  // "OAOAO" in the game's first font (DejaVu Sans Bold, 16 pixels), their
  // tops 1, 3, 6 and 8 lines below the menu's top, 20 pixels a line.
  constexpr int menutop = 90;
  const std::pair<int, const char*> buttons[] = {{1, "LOAD"}, {3, "SAVE"}, {6, "NEW"}, {8, "QUIT"}};
  for (const auto& [line, word] : buttons) {
    const int top = menutop + 20 * line;
    EXPECT_PRED2(reads, read("menu", 398, top + 3, 466, top + 27, true), word);
  }

  // The same play headless, between the same steps, ends in the same state
  // (with a home of its own, the window's save being for the next start).
  std::ofstream(path("play.scenario")) << p.scenariotext();
  EXPECT_EQ(run("mkdir -p home2 && HOME=$PWD/home2 XDG_DATA_HOME=$PWD/home2 \"" + runprogram() +
                    "\" demo --scenario play.scenario >play.txt 2>&1",
                false),
            0)
      << readall(path("play.txt"));
  EXPECT_EQ(programharness::difference(programharness::comparable(readall(path("end.state"))),
                                      programharness::comparable(readall(path("play.txt")))),
            "");

  // The save made at the end, loaded in a new start of the game, holds the
  // end of the play.
  const fs::path saves = path("home") / "Vellumark Games" / "Vellumark Demo" / "saves";
  std::ifstream names(saves / "saves.ini");
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(names, line);
  EXPECT_EQ(line.substr(0, 7), "the end");
  // A new start of the window: slot 3 loaded from the built-in menu.
  Tplay q;
  q.steps(loading + 60).key("Escape", "escape").steps(30).click(250, 142).click(420, 125).steps(60, "loaded").keep("loaded");
  ASSERT_EQ(run(q.script("demo", "VELLUMARK_STATEFILE=state.txt VELLUMARK_STATEFRAMES=" + q.heldframes(), "status2"),
                true, wide.size()),
            0)
      << readall(path("err.txt"));
  EXPECT_EQ(readall(path("status2")), "0\n") << readall(path("err.txt"));
  const std::vector<std::string> loaded = programharness::statelines(readall(path("loaded.state")));
  for (const char* want : {"console \xC2\xA6Saveslot 3 loaded.", "room \"garden\"", "char hero room \"garden\"",
                           "bool keytaken 1", "bool dooropen 1", "bool mayleave 1", "bool finished 1",
                           "obj hall door state 2", "inv hero 1 entries 0 pos 1", "text theend shown \"The End\""}) {
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), want), loaded.end()) << want;
  }
  // And the window shows the garden again.
  EXPECT_GT(count("loaded", 0, 0, 640, 420, grass), 60000);
}

// The walk cursor is an arrow whose tip (black, its fill white below it) is
// its click point: the tip lies on the pointer's position in the middle of
// the picture and at each of its edges and corners. The screen scales the
// game by 1.125, so a screen pixel also takes a little of its neighbour.
TEST_F(Play, CursorTipIsWhereTheClickActs) {
  struct Rat {
    int x, y;
  };
  constexpr Rat at[] = {{320, 240}, {0, 240}, {639, 240}, {320, 0}, {320, 479}, {0, 0}, {639, 479}};
  Tplay p;
  // The pointer first enters the window; the cursor shows from the frames
  // after.
  p.steps(loading + 150).move(100, 300).steps(5);
  for (std::size_t i = 0; i < std::size(at); ++i) p.move(at[i].x, at[i].y).steps(2, "cursor" + std::to_string(i));
  ASSERT_EQ(run(p.script(), true, wide.size()), 0) << readall(path("err.txt"));
  for (std::size_t i = 0; i < std::size(at); ++i) {
    const std::string name = "cursor" + std::to_string(i);
    const auto [x, y] = at[i];
    const std::uint32_t tip = pixel(name, wide.x(x), wide.y(y));
    EXPECT_TRUE(near(tip, black.rgb, 48)) << x << "," << y << ": " << std::hex << tip;
    if (x + 3 < 640 && y + 8 < 480) {
      const std::uint32_t fill = pixel(name, wide.x(x + 3), wide.y(y + 8));
      EXPECT_TRUE(near(fill, 0xFFFFFF, 48)) << x << "," << y << ": " << std::hex << fill;
    }
  }
}

}  // namespace
}  // namespace vm
