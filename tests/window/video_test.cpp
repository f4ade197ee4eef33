// A video in the program vellumark under Xvfb: the program's frame dumps
// show the video's colour bars inside the viewport while it plays and the
// room again after it, and SDL's disk driver captures its tone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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
  std::vector<std::uint32_t> during, after;  // a frame while the video shows; frame 400
  std::string sound;                          // what SDL's disk driver played
};

// The video's length in seconds: the game counts it down in steps at 50 a
// second, plus a second.
constexpr int seconds = 3;

// A game whose start script shows a 3-second video of colour bars with a
// 1 kHz tone, made once for the suite; each test plays it with a player's
// machine of its own.
class VideoWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    built = std::make_unique<Ttempdir>();
    const fs::path d = built->path();
    const std::string length = std::to_string(seconds);
    if (std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i smptebars=size=320x240:rate=25:duration=" + length +
                     " -f lavfi -i sine=frequency=1000:duration=" + length +
                     " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" + (d / "bars.mp4").string() + "'")
                        .c_str()) != 0)
      return;
    std::ofstream(d / "game.json") << R"json({"title": "Bars", "width": 800, "height": 600,
        "settings": {"startscript": "intro"},
        "media": {"pictures": {"field": {"color": "#4080C0"}}, "movies": {"bars": "bars.mp4"}},
        "pools": {"movies": {"bars": "bars.mp4"}},
        "rooms": [{"name": "field"}], "scripts": [{"name": "intro", "lines": ["loadroom(field)", "playavi(bars)"]}]})json";
    EXPECT_EQ(std::system((programharness::mkgameprogram() + " '" + (d / "game.json").string() + "' '" +
                           (d / "game").string() + "' >/dev/null")
                              .c_str()),
              0);
  }
  static void TearDownTestSuite() { built.reset(); }

  // Plays the game under Xvfb with a screen of that size and the given
  // config.cfg in the user folder, in real time: the video and its sound
  // keep the wall clock.
  static Rrun playbars(const std::string& config, const std::string& audiodriver, const std::string& screen) {
    Rrun r;
    const fs::path game = built->path() / "game";
    EXPECT_TRUE(fs::exists(game / "data")) << "no game built";
    Ttempdir dir;
    const fs::path d = dir.path();
    fs::create_directories(d / "home");
    fs::create_directories(d / "run");
    fs::permissions(d / "run", fs::perms::owner_all, fs::perm_options::replace);
    if (!config.empty()) {
      const fs::path user = d / "home" / "Vellumark Games" / "Bars";
      fs::create_directories(user);
      std::ofstream(user / "config.cfg", std::ios::binary) << config;
    }
    // In real time the frames at which the video shows depend on the
    // machine's speed: every 20th frame is kept, and the middle one of those
    // that show the video (the green bar in the middle of the window) is the
    // one checked. The program draws at most 50 frames a
    // second and runs the steps due at each, so frame F comes at step F or
    // later: the video starts with the room, within the first 100 steps
    // however loaded the machine, and is counted down (3 s + 1 s) x 50 = 200
    // steps later, before frame 400.
    std::string frames;
    for (int f = 60; f <= 400; f += 20) frames += (frames.empty() ? "" : ",") + std::to_string(f);
    programharness::writescript(d / "script.sh", "VELLUMARK_DUMPFRAMES=" + frames + " \"$P\" '" + game.string() + "' 2>err.txt\n");
    const std::string env = "env HOME='" + (d / "home").string() + "' XDG_DATA_HOME='" + (d / "home").string() +
                            "' XDG_RUNTIME_DIR='" + (d / "run").string() +
                            "' SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=" + audiodriver + " SDL_DISKAUDIOFILE='" +
                            (d / "sound.raw").string() +
                            "' VELLUMARK_MESSAGES=stderr VELLUMARK_SEED=1"
                            " VELLUMARK_DUMPDIR='" + (d / "dump").string() + "' P='" + programharness::vellumarkprogram() + "'" +
                            programharness::sanitizeroptions;
    const std::string cmd = "cd '" + d.string() + "' && " + env + " xvfb-run -a -n " +
                            std::to_string(100 + (::getpid() + 400) % 800) + " -s '-screen 0 " + screen +
                            "x24' bash script.sh";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readtext(d / "err.txt");
    std::vector<std::vector<std::uint32_t>> showing;
    for (int f = 60; f < 400; f += 20) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%05d.png", f);
      std::vector<std::uint32_t> argb;
      if (!readpng((d / "dump" / name).string(), r.width, r.height, argb)) continue;
      const std::uint32_t middle = argb[static_cast<std::size_t>(r.height / 2 * r.width + r.width / 2)];
      const bool green = ((middle >> 16) & 0xFF) < 60 && ((middle >> 8) & 0xFF) > 140 && (middle & 0xFF) < 60;
      if (green) showing.push_back(std::move(argb));
    }
    if (!showing.empty()) r.during = showing[showing.size() / 2];
    int w = 0, h = 0;
    readpng((d / "dump" / "frame-00400.png").string(), w, h, r.after);
    r.sound = readtext(d / "sound.raw");
    return r;
  }

  static std::unique_ptr<Ttempdir> built;
};

std::unique_ptr<Ttempdir> VideoWindow::built;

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

TEST_F(VideoWindow, FullScreenShowsTheBarsInTheViewportThenTheRoomAgainAndPlaysTheTone) {
  const Rrun r = playbars("", "disk", "960x540");
  ASSERT_EQ(r.width, 960);
  ASSERT_EQ(r.height, 540);
  ASSERT_FALSE(r.during.empty()) << "no frame shows the video";
  ASSERT_EQ(r.after.size(), r.during.size());
  // An 800 x 600 game on 960 x 540: the viewport is x 120..840.
  expectbars(r, 120, 840, 150);
  for (int x : {0, 100, 850, 959}) EXPECT_EQ(r.during[static_cast<std::size_t>(150 * 960 + x)] & 0xFFFFFF, 0u) << x;
  // The room, away from the screen's centre, where the pointer rests and the
  // game's cursor is drawn.
  EXPECT_EQ(r.after[static_cast<std::size_t>(270 * 960 + 300)] & 0xFFFFFF, 0x4080C0u);
  // The tone reached the output: at least half of its seconds (44100 Hz
  // float stereo) are not silence, however long the program ran around it.
  std::size_t loud = 0;
  for (char c : r.sound) loud += c != 0;
  EXPECT_GT(loud, std::size_t{seconds} * 44100 * 8 / 2) << r.sound.size();
}

TEST_F(VideoWindow, InAWindowTheBarsFillIt) {
  // The 800 x 600 window whole on the screen.
  const Rrun r = playbars("Screenmode = 1\r\n", "dummy", "1024x768");
  ASSERT_GT(r.width, 0);
  ASSERT_FALSE(r.during.empty()) << "no frame shows the video";
  ASSERT_EQ(r.after.size(), r.during.size());
  expectbars(r, 0, r.width, r.height / 4);
  EXPECT_EQ(r.after[static_cast<std::size_t>(r.height / 2 * r.width + r.width / 4)] & 0xFFFFFF, 0x4080C0u);
}

}  // namespace
}  // namespace vm
