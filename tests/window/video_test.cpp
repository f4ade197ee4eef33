// A video in the program vellumark under Xvfb: the program's frame dumps
// show the video's colour bars inside the viewport while it plays and the
// room again after it, and SDL's disk driver captures its tone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/png.h"
#include "window/programharness.h"
#include "support/tempdir.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

std::string readtext(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Rrun {
  int width = 0, height = 0;
  std::vector<std::uint32_t> during, after;  // frames 150 and 700
  std::string sound;                          // what SDL's disk driver played
};

// Plays a game whose start script shows a 5-second video of colour bars with
// a 1 kHz tone, under Xvfb, with the given config.cfg in the user folder.
Rrun playbars(const std::string& config, const std::string& audiodriver) {
  Ttempdir dir;
  const fs::path d = dir.path();
  fs::create_directories(d / "home");
  fs::create_directories(d / "run");
  fs::permissions(d / "run", fs::perms::owner_all, fs::perm_options::replace);
  Rrun r;
  if (std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i smptebars=size=640x480:rate=25:duration=5 "
                   "-f lavfi -i sine=frequency=1000:duration=5 -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
                   (d / "bars.mp4").string() + "'")
                      .c_str()) != 0)
    return r;
  std::ofstream(d / "game.json") << R"json({"title": "Bars", "width": 800, "height": 600,
      "settings": {"startscript": "intro"},
      "media": {"pictures": {"field": {"color": "#4080C0"}}, "movies": {"bars": "bars.mp4"}},
      "pools": {"movies": {"bars": "bars.mp4"}},
      "rooms": [{"name": "field"}], "scripts": [{"name": "intro", "lines": ["loadroom(field)", "playavi(bars)"]}]})json";
  if (std::system((std::string(VELLUMARK_MKGAME) + " '" + (d / "game.json").string() + "' '" + (d / "game").string() +
                   "' >/dev/null")
                      .c_str()) != 0)
    return r;
  if (!config.empty()) {
    const fs::path user = d / "home" / "Vellumark Games" / "Bars";
    fs::create_directories(user);
    std::ofstream(user / "config.cfg", std::ios::binary) << config;
  }
  std::ofstream(d / "script.sh") << "set -u\nVELLUMARK_DUMPFRAMES=150,700 \"$P\" game 2>err.txt\n";
  const std::string env = "env HOME='" + (d / "home").string() + "' XDG_DATA_HOME='" + (d / "home").string() +
                          "' XDG_RUNTIME_DIR='" + (d / "run").string() +
                          "' SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=" + audiodriver + " SDL_DISKAUDIOFILE='" +
                          (d / "sound.raw").string() +
                          "' VELLUMARK_MESSAGES=stderr VELLUMARK_SEED=1"
                          " VELLUMARK_DUMPDIR='" + (d / "dump").string() + "' P='" VELLUMARK_PROGRAM "'" +
                          programharness::sanitizeroptions;
  const std::string cmd = "cd '" + d.string() + "' && " + env + " xvfb-run -a -n " +
                          std::to_string(100 + (::getpid() + 400) % 800) +
                          " -s '-screen 0 1920x1080x24' bash script.sh";
  const int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readtext(d / "err.txt");
  int w = 0, h = 0;
  readpng((d / "dump" / "frame-00150.png").string(), r.width, r.height, r.during);
  readpng((d / "dump" / "frame-00700.png").string(), w, h, r.after);
  r.sound = readtext(d / "sound.raw");
  return r;
}

// The upper bars of the pattern across the viewport's width: grey, yellow,
// cyan, green, magenta, red, blue.
void expectbars(const Rrun& r, int left, int right, int y) {
  const char* bars[] = {"111", "110", "011", "010", "101", "100", "001"};
  const double barwidth = (right - left) / 7.0;
  for (int i = 0; i < 7; ++i) {
    const int x = left + static_cast<int>(barwidth * (i + 0.5));
    const std::uint32_t p = r.during[static_cast<std::size_t>(y * r.width + x)];
    std::string seen;
    for (int shift : {16, 8, 0}) {
      const int c = static_cast<int>((p >> shift) & 0xFF);
      seen += c > 140 ? '1' : c < 60 ? '0' : '?';
    }
    EXPECT_EQ(seen, bars[i]) << "bar " << i << " pixel " << std::hex << p;
  }
}

TEST(VideoWindow, FullScreenShowsTheBarsInTheViewportThenTheRoomAgainAndPlaysTheTone) {
  const Rrun r = playbars("", "disk");
  ASSERT_EQ(r.width, 1920);
  ASSERT_EQ(r.height, 1080);
  ASSERT_EQ(r.after.size(), r.during.size());
  // An 800 x 600 game on 1920 x 1080: the viewport is x 240..1680.
  expectbars(r, 240, 1680, 300);
  for (int x : {0, 200, 1700, 1919}) EXPECT_EQ(r.during[static_cast<std::size_t>(300 * 1920 + x)] & 0xFFFFFF, 0u) << x;
  EXPECT_EQ(r.after[static_cast<std::size_t>(540 * 1920 + 960)] & 0xFFFFFF, 0x4080C0u);
  // The tone reached the output: at least half of its 5 seconds (44100 Hz
  // float stereo) are not silence, however long the program ran around it.
  std::size_t loud = 0;
  for (char c : r.sound) loud += c != 0;
  EXPECT_GT(loud, 5u * 44100 * 8 / 2) << r.sound.size();
}

TEST(VideoWindow, InAWindowTheBarsFillIt) {
  const Rrun r = playbars("Screenmode = 1\r\n", "dummy");
  ASSERT_GT(r.width, 0);
  expectbars(r, 0, r.width, r.height / 4);
  EXPECT_EQ(r.after[static_cast<std::size_t>(r.height / 2 * r.width + r.width / 2)] & 0xFFFFFF, 0x4080C0u);
}

}  // namespace
}  // namespace vm
