// The program vellumark as a player starts it, for the tests of the window:
// a player's machine in a temp folder and scripts run under Xvfb.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/png.h"
#include "support/tempdir.h"

namespace vm::programharness {

namespace fs = std::filesystem;

inline std::string readall(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file of this build that the test program's environment names (the
// build sets it at the program's start): the programs under test and the
// demo game built beside them.
inline std::string buildfile(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) {
    ADD_FAILURE() << variable << " is not set: run the test program from its build";
    return "/nonexistent";
  }
  return value;
}
inline std::string vellumarkprogram() { return buildfile("VM_TEST_VELLUMARK"); }
inline std::string runprogram() { return buildfile("VM_TEST_RUN"); }
inline std::string mkgameprogram() { return buildfile("VM_TEST_MKGAME"); }
inline std::string xcloseprogram() { return buildfile("VM_TEST_XCLOSE"); }
inline std::string demofolder() { return buildfile("VM_TEST_DEMO"); }

inline int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The program's own environment for the sanitizer build: no leak check at
// its exit. Under X the program loads the system's X, GL and session-bus
// libraries, which keep allocations to the end that the checker's fast
// unwinder cannot trace to a library to suppress; the engine's own code is
// leak-checked by the in-process tests of the frame.
inline constexpr const char* sanitizeroptions = " ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";

// Waits for a script that forks nothing while it waits: a process every
// poll would take a good part of the CPU from the program under test.
// "pause S" sleeps S seconds (a read that times out on a pipe nobody writes);
// "waitfor FILE [S]" waits up to S seconds (30) for the file, else ends the
// script with 10 after killing $pid; "waitgone PID [S]" waits up to S seconds
// (30) for the process to end, true when it has.
inline constexpr const char* scriptwaits = R"sh(set -u
mkfifo .idle && exec 7<>.idle && rm .idle
pause() { read -r -t "$1" -u 7 || :; }
waitfor() {
  local end=$((SECONDS + ${2:-30}))
  until [ -f "$1" ]; do
    (( SECONDS < end )) || { kill -9 ${pid:-} 2>/dev/null; exit 10; }
    pause 0.01
  done
}
waitgone() {
  local end=$((SECONDS + ${2:-30}))
  while kill -0 "$1" 2>/dev/null; do
    (( SECONDS < end )) || return 1
    pause 0.01
  done
}
)sh";

inline void writescript(const fs::path& file, const std::string& script) {
  std::ofstream(file) << scriptwaits << script;
}

// A player's machine in a temp folder: its own home, data and runtime
// folders, and game folders built by the game builder.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "home");
    fs::create_directories(dir.path() / "run");
    ::chmod((dir.path() / "run").c_str(), 0700);
  }
  fs::path path(const std::string& name) const { return dir.path() / name; }
  fs::path tempgame(const std::string& title) const { return path("run") / "vellumark" / "games" / title; }
  fs::path marker() const { return path("home") / "Vellumark Games" / "ichlaufe.txt"; }

  // A copy of the game the builder makes from the description; the tests of
  // a program that ask for the same description share one build.
  fs::path makegame(const std::string& name, const std::string& json) {
    static Ttempdir builds;
    static std::map<std::string, fs::path> built;
    auto at = built.find(json);
    if (at == built.end()) {
      const fs::path folder = builds.path() / std::to_string(built.size());
      fs::create_directories(folder);
      std::ofstream(folder / "game.json") << json;
      const std::string cmd = mkgameprogram() + " '" + (folder / "game.json").string() + "' '" +
                              (folder / "game").string() + "' >/dev/null";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
      at = built.emplace(json, folder / "game").first;
    }
    fs::copy(at->second, path(name), fs::copy_options::recursive);
    return path(name);
  }

  // Runs a bash script with the player's environment (and the program as
  // $P), under Xvfb with a screen of that size when display is set, else
  // with no display at all. The script's exit status. The script has the
  // waits of scriptwaits.
  int run(const std::string& script, bool display, const std::string& screen = "640x480") {
    writescript(path("script.sh"), script);
    std::string env = "env HOME='" + path("home").string() + "' XDG_DATA_HOME='" + path("home").string() +
                      "' XDG_RUNTIME_DIR='" + path("run").string() +
                      "' SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy VELLUMARK_MESSAGES=stderr VELLUMARK_VIRTUALCLOCK=1 VELLUMARK_SEED=1"
                      " VELLUMARK_DUMPDIR='" + path("dump").string() + "' P='" + vellumarkprogram() + "'" + sanitizeroptions;
    std::string cmd;
    if (display) {
      cmd = "cd '" + dir.path().string() + "' && " + env + " xvfb-run -a -n " +
            std::to_string(100 + ::getpid() % 800) + " -s '-screen 0 " + screen + "x24' bash script.sh";
    } else {
      cmd = "cd '" + dir.path().string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
            env.substr(4) + " bash script.sh";
    }
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  Ttempdir dir;
};

// The demo (640 x 480) full screen on a 960 x 540 screen: scaled by 1.125,
// bars of 120 pixels on either side. A scale of at least 1 brings every game
// point back to itself from the rounded screen point.
inline constexpr int demoscreenwidth = 960, demoscreenheight = 540;
inline int demoscreenx(int x) { return 120 + static_cast<int>(std::lround(x * (demoscreenheight / 480.0))); }
inline int demoscreeny(int y) { return static_cast<int>(std::lround(y * (demoscreenheight / 480.0))); }

// The frames the window takes to bring the demo into the game on the
// simulated clock (the loading picture's fade in and out, the loader's
// repaints): the scenario's steps start after them. The frame whose drawing
// ends the fade (69) runs the game's first step in game, as the runner's
// start does before the scenario's first step; so that one counts here too.
inline constexpr int loadingframes = 70;

// A play of the demo in game coordinates as a script of xdotool lines, kept
// in step with the program by its frame dumps: each dump file is a named
// pipe, so the program stops in opening it (after composing the frame and
// writing the state file, before its logic step) until the script has sent
// the input due there and reads the picture; steps(n) holds the program
// again n steps later. The same play is written as a scenario for
// vellumark-run: the steps of the window's frames from "ingame" on are its
// steps, so its step count at a held frame is the window's frame less the
// frames of the loading. The state of frame F (its file, a scenario line
// there) is that of the steps before F; the program reads the input sent at
// F only after step F, at the next frame's poll, so the scenario hands it
// to the steps after one more.
class Tplay {
 public:
  // The frames the window takes before the game is in game (the loading).
  explicit Tplay(int loading = loadingframes) : loading_(loading) {}

  // A move to where the pointer rests already sends the window nothing, and
  // so the scenario nothing either.
  Tplay& move(int x, int y) {
    if (moved_ && x == x_ && y == y_) return *this;
    moved_ = true;
    x_ = x;
    y_ = y;
    return line("xdotool mousemove " + at(x, y), "mouse move " + game(x, y));
  }
  Tplay& click(int x, int y) { return move(x, y).clickhere(); }
  Tplay& rightclick(int x, int y) { return move(x, y).button("3", "right"); }
  // A click where the pointer rests, without a move.
  Tplay& clickhere() { return button("1", "left"); }
  // A key by its X name and the scenario's: down, its typed character for
  // a letter, up, as the window passes them on.
  Tplay& key(const std::string& xname, const std::string& name, bool letter = false) {
    return line("xdotool key " + xname,
                "key down " + name + "\n" + (letter ? "type " + name + "\n" : "") + "key up " + name);
  }
  // Lower-case letters, digits and blanks, one key each.
  Tplay& type(const std::string& text) {
    for (const char c : text) {
      if (c == ' ')
        key("space", "space", false).scenario_ += "type \\s\n";
      else
        key(std::string(1, c), std::string(1, c), true);
    }
    return *this;
  }
  // Holds the program n steps on; a name keeps that frame's picture as
  // NAME.png (else it is read and dropped).
  Tplay& steps(int n, const std::string& name = "") {
    if (frame_ > 0) script_ += "go " + std::to_string(frame_) + " " + name_ + "\n";
    frame_ += n;
    name_ = name;
    frames_.push_back(frame_);
    script_ += "hold " + std::to_string(frame_) + "\n";
    return *this;
  }
  // A line for the scenario alone (an expectation, a dump).
  Tplay& scenario(const std::string& text) {
    scenariosteps(frame_ - loading_);
    scenario_ += text + "\n";
    return *this;
  }
  // The last input ends the program (the menu's quit): the frame held is let
  // go, and the frame after it, listed, is never reached.
  Tplay& quits() {
    quits_ = true;
    return *this;
  }
  // Keeps the state file of the frame held last as NAME.state (the program
  // writes it as it composes the frame, before it stops at the pipe).
  Tplay& keep(const std::string& name) {
    script_ += "cp state.txt " + name + ".state\n";
    return *this;
  }
  // The frames held, for VELLUMARK_STATEFRAMES.
  std::string heldframes() const {
    std::string list;
    for (long f : frames_) list += (list.empty() ? "" : ",") + std::to_string(f);
    return list;
  }

  // The whole script: the pipes, the program on GAME with the environment
  // ENV, the play; the last picture read ends the program (unless it quits
  // itself), whose status goes to the file STATUS.
  std::string script(const std::string& game = "demo", const std::string& env = "",
                     const std::string& status = "status") const {
    std::string pipes, list;
    for (long f : frames_) {
      pipes += " " + pipe(f);
      list += (list.empty() ? "" : ",") + std::to_string(f);
    }
    if (quits_) list += "," + std::to_string(frame_ + 1000);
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
rm -rf frames && mkdir frames && mkfifo)sh" + pipes +
           "\n" + env + " VELLUMARK_DUMPDIR=frames VELLUMARK_DUMPFRAMES=" + list + " \"$P\" " + game +
           " 2>>err.txt & pid=$!\n" + script_ + "go " + std::to_string(frame_) + " " + name_ + "\nwait $pid; echo $? >" +
           status + "\n";
  }
  // The same play as a scenario (its input and steps, and the lines added).
  const std::string& scenariotext() const { return scenario_; }

 private:
  static std::string at(int x, int y) { return std::to_string(demoscreenx(x)) + " " + std::to_string(demoscreeny(y)); }
  static std::string game(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }
  static std::string pipe(long frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frames/frame-%05ld.png", frame);
    return name;
  }
  // The scenario's steps up to its count "to" (none before the game is in
  // game, where the scenario begins; none back).
  void scenariosteps(long to) {
    if (to > scenariostep_) {
      scenario_ += "step " + std::to_string(to - scenariostep_) + "\n";
      scenariostep_ = to;
    }
  }
  Tplay& button(const std::string& xbutton, const std::string& name) {
    const std::string at = " " + name + " " + game(x_, y_);
    return line("xdotool click " + xbutton, "mouse down" + at + "\nmouse up" + at);
  }
  Tplay& line(const std::string& window, const std::string& scenario) {
    scenariosteps(frame_ - loading_ + 1);
    script_ += window + "\n";
    scenario_ += scenario + "\n";
    return *this;
  }
  int loading_;
  int x_ = 0, y_ = 0;
  bool moved_ = false;
  std::string script_, scenario_;
  long frame_ = 0;
  long scenariostep_ = 0;
  std::string name_;
  std::vector<long> frames_;
  bool quits_ = false;
};

// The lines of a state file or a dump.
inline std::vector<std::string> statelines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The lines of a dump that begin with one of the prefixes.
inline std::vector<std::string> linesof(const std::string& text, const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  for (const std::string& l : statelines(text)) {
    for (const std::string& p : prefixes) {
      if (l.rfind(p, 0) == 0) {
        out.push_back(l);
        break;
      }
    }
  }
  return out;
}

// The lines both programs must agree on: all but those that differ by what
// a program is. The viewport is where the window shows the game picture
// (between bars here), while the runner's picture is its whole window; the
// seams hold each program's own layers; the trace kind holds the
// statements since the last scenario directive or the last state written;
// the state of a sound's channel (the lines "sound", "loop", "voice") is
// what the real mixer, playing in wall time beside the simulated clock, has
// left of it, where the runner's recorder counts game time. The window's
// game loader draws the noise of the screen effects from the one random
// generator, which the runner never draws, so the values drawn after the
// loading differ: a character's idle countdown (it restarts at a random
// value while the character walks) and the living particles (where each
// one starts, its state, when the next one comes) differ with them.
inline std::vector<std::string> comparable(const std::string& dump) {
  std::vector<std::string> out;
  for (const std::string& l : statelines(dump)) {
    bool skip = l.rfind("char ", 0) == 0 && l.find(" idle ") != std::string::npos;
    for (const char* p : {"viewport ", "seam ", "traced ", "trace ", "sound ", "loop ", "voice ", "particle ",
                          "particlesalive ", "particlespawn "}) {
      skip = skip || l.rfind(p, 0) == 0;
    }
    if (!skip && l.find(" passed, ") == std::string::npos) out.push_back(l);
  }
  return out;
}

// The lines of one side that the other lacks, "window: LINE" and
// "runner: LINE"; empty when both agree.
inline std::string difference(const std::vector<std::string>& window, const std::vector<std::string>& runner) {
  std::string out;
  const std::multiset<std::string> w(window.begin(), window.end()), r(runner.begin(), runner.end());
  for (const std::string& l : w)
    if (!r.count(l)) out += "window: " + l + "\n";
  for (const std::string& l : r)
    if (!w.count(l)) out += "runner: " + l + "\n";
  return out;
}

// Whether two colours (0xRRGGBB) differ by at most tolerance in every
// channel.
inline bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Reads a PNG; fails the test when it cannot.
inline std::vector<std::uint32_t> picture(const fs::path& file, int& width, int& height) {
  std::vector<std::uint32_t> argb;
  EXPECT_TRUE(readpng(file.string(), width, height, argb)) << file;
  return argb;
}

}  // namespace vm::programharness
