// The system pointer placed by a script in the real window under Xvfb: the
// game position goes through the viewport, and the hover follows the move.
#include <gtest/gtest.h>

#include "window/programharness.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using programharness::Program;
using programharness::readall;

// A lamp covering game pixels 61..119 x 61..119, counted and saved by its
// mouse block; the M key places the pointer on it.
const char* const pointergame = R"json({
  "title": "Pointer", "width": 640, "height": 480,
  "settings": { "startscript": "intro" },
  "objects": [ { "name": "lamp", "width": 60, "height": 60 } ],
  "rooms": [ { "name": "hall",
    "script": ["on(loop1) {", "  if_keydown(m) { setnum(mousex;100) setnum(mousey;80) }", "}"],
    "objects": [ { "instance": "lamp", "x": 60, "y": 60, "viewstyle": 0,
      "script": ["on(mouse) {", "  setnum(lampin;+1)", "  savenum(lampin)", "}"] } ] } ],
  "scripts": [ { "name": "intro", "lines": ["loadroom(hall)"] } ]
})json";

// On a 960 x 540 screen the 640 x 480 game lies at x 120..840, 1.125 window
// pixels a game pixel: game (100, 80) is window (232.5 rounded to even, 90).
TEST_F(Program, SetnumMousePlacesThePointerAndTheHoverFollows) {
  makegame("game", pointergame);
  const fs::path saved = path("home") / "Vellumark Games" / "Pointer" / "saves" / "nums.sav";
  const std::string script =
      "VELLUMARK_DUMPFRAMES=120,100000000 \"$P\" game 2>err.txt & pid=$!\n"
      "waitfor dump/frame-00120.png\n"
      "xdotool mousemove 700 400\n"
      "pause 0.2\n"
      "xdotool key m\n"
      "waitfor '" + saved.string() + "' 10\n"
      "xdotool getmouselocation >where.txt\n"
      "kill -TERM $pid; wait $pid; echo $? >status\n";
  ASSERT_EQ(run(script, true, "960x540"), 0) << readall(path("err.txt"));
  EXPECT_EQ(readall(path("where.txt")).substr(0, 12), "x:232 y:90 s") << readall(path("where.txt"));
  EXPECT_NE(readall(saved).find("lampin = 1"), std::string::npos) << readall(saved);
  EXPECT_EQ(readall(path("status")), "0\n") << readall(path("err.txt"));
}

}  // namespace
}  // namespace vm
