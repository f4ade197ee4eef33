// The program vellumark as a player starts it, for the tests of the window:
// a player's machine in a temp folder and scripts run under Xvfb.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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
