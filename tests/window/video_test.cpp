// A video in the program vellumark under Xvfb: the program's frame dump while
// it plays shows the video's colour bars inside the viewport and black beside
// it.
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

TEST(VideoWindow, TheFrameDumpShowsTheColourBarsInTheViewport) {
  Ttempdir dir;
  const fs::path d = dir.path();
  fs::create_directories(d / "home");
  fs::create_directories(d / "run");
  fs::permissions(d / "run", fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i smptebars=size=640x480:rate=25:duration=20 "
                         "-f lavfi -i sine=frequency=1000:duration=20 -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
                         (d / "bars.mp4").string() + "'")
                            .c_str()),
            0);
  std::ofstream(d / "game.json") << R"json({"title": "Bars", "width": 800, "height": 600,
      "settings": {"startscript": "intro"},
      "media": {"pictures": {"field": {"color": "#4080C0"}}, "movies": {"bars": "bars.mp4"}},
      "pools": {"movies": {"bars": "bars.mp4"}},
      "rooms": [{"name": "field"}], "scripts": [{"name": "intro", "lines": ["loadroom(field)", "playavi(bars)"]}]})json";
  ASSERT_EQ(std::system((std::string(VELLUMARK_MKGAME) + " '" + (d / "game.json").string() + "' '" +
                         (d / "game").string() + "' >/dev/null")
                            .c_str()),
            0);
  std::ofstream(d / "script.sh") << "set -u\nVELLUMARK_DUMPFRAMES=150 \"$P\" game 2>err.txt\n";
  const std::string env = "env HOME='" + (d / "home").string() + "' XDG_DATA_HOME='" + (d / "home").string() +
                          "' XDG_RUNTIME_DIR='" + (d / "run").string() +
                          "' SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy VELLUMARK_MESSAGES=stderr VELLUMARK_SEED=1"
                          " VELLUMARK_DUMPDIR='" + (d / "dump").string() + "' P='" VELLUMARK_PROGRAM "'";
  const std::string cmd = "cd '" + d.string() + "' && " + env + " xvfb-run -a -n " +
                          std::to_string(100 + (::getpid() + 400) % 800) +
                          " -s '-screen 0 1920x1080x24' bash script.sh";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readtext(d / "err.txt");
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
  ASSERT_TRUE(readpng((d / "dump" / "frame-00150.png").string(), w, h, px));
  ASSERT_EQ(w, 1920);
  ASSERT_EQ(h, 1080);
  // The viewport of an 800 x 600 game on 1920 x 1080 is x 240..1680; the
  // upper bars are grey, yellow, cyan, green, magenta, red, blue.
  const char* bars[] = {"111", "110", "011", "010", "101", "100", "001"};
  const double barwidth = 1440.0 / 7;
  for (int i = 0; i < 7; ++i) {
    const int x = 240 + static_cast<int>(barwidth * (i + 0.5));
    const std::uint32_t p = px[static_cast<std::size_t>(300 * w + x)];
    std::string seen;
    for (int shift : {16, 8, 0}) {
      const int c = static_cast<int>((p >> shift) & 0xFF);
      seen += c > 140 ? '1' : c < 60 ? '0' : '?';
    }
    EXPECT_EQ(seen, bars[i]) << "bar " << i << " pixel " << std::hex << p;
  }
  for (int x : {0, 200, 1700, 1919}) EXPECT_EQ(px[static_cast<std::size_t>(300 * w + x)] & 0xFFFFFF, 0u) << x;
}

}  // namespace
}  // namespace vm
