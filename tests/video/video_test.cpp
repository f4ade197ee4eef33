// Videos and picture sequences: the video layer on videos the ffmpeg tool
// makes at test time, and the commands, the step's countdown and Escape on a
// built game with the layer installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "platform/video.h"
#include "script/script.h"
#include "state/globals.h"
#include "support/enginefixture.h"
#include "support/tempdir.h"
#include "sys/audio.h"
#include "sys/video.h"
#include "world/world.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

struct Rclip {
  const char* file;
  const char* args;  // ffmpeg arguments between the inputs and the output
  bool sound;
  double seconds;
  int frames;
};

// A test pattern with a 1 kHz tone in three codecs, with and without sound,
// at even and odd sizes (small: the pictures' content is not checked, and
// the encoder's time is the test's).
const Rclip clips[] = {
    {"h264.mp4", "-c:v libx264 -pix_fmt yuv444p -c:a aac", true, 2.0, 50},
    {"vp9.webm", "-an -c:v libvpx-vp9 -deadline realtime", false, 2.0, 50},
    {"mpeg4.avi", "-c:v mpeg4 -c:a pcm_s16le", true, 2.0, 50},
};

class Videos {
 public:
  static const fs::path& dir() {
    static Videos v;
    return v.tmp_.path();
  }
  static fs::path make(const Rclip& c, const char* size = "65x49") {
    const fs::path out = dir() / (std::string(size) + c.file);
    if (!fs::exists(out)) {
      const std::string cmd = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=") + size +
                              ":rate=25:duration=2 -f lavfi -i sine=frequency=1000:duration=2 " + c.args + " " +
                              out.string();
      if (std::system(cmd.c_str()) != 0) return {};
    }
    return out;
  }

 private:
  Ttempdir tmp_;
};

bool waitfor(const video::Tffmpegvideo& v) {
  for (int i = 0; i < 1000 && !v.stats().finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return v.stats().finished;
}

TEST(VideoLayerTest, EachCodecReportsItsLengthAndDecodesEveryFrame) {
  for (const Rclip& c : clips) {
    for (const char* size : {"64x48", "65x49"}) {
      SCOPED_TRACE(std::string(size) + c.file);
      const fs::path file = Videos::make(c, size);
      ASSERT_FALSE(file.empty());
      video::Tffmpegvideo v;
      v.pace(false);
      v.keeppictures(true);
      auto& audio = audio::headlessaudio();
      audio.reset();
      double seconds = 0;
      ASSERT_TRUE(v.play(file, seconds));
      EXPECT_NEAR(seconds, c.seconds, 0.1);
      EXPECT_EQ(audio.count("streamcreate"), c.sound ? 1u : 0u);
      ASSERT_TRUE(waitfor(v));
      EXPECT_EQ(v.stats().decoded, c.frames);
      video::Tpicture p;
      ASSERT_TRUE(v.picture(p));
      EXPECT_EQ(std::to_string(p.width) + "x" + std::to_string(p.height), size);
      EXPECT_FALSE(v.picture(p));  // nothing new since
      v.stop();
      EXPECT_FALSE(v.playing());
      EXPECT_EQ(audio.count("streamfree"), c.sound ? 1u : 0u);
    }
  }
}

TEST(VideoLayerTest, PacedPlaybackShowsFramesOnTimeAndStopsAtOnce) {
  const fs::path file = Videos::make(clips[0], "64x48");
  video::Tffmpegvideo v;
  double seconds = 0;
  ASSERT_TRUE(v.play(file, seconds));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const video::Tplaystats mid = v.stats();
  EXPECT_FALSE(mid.finished);
  EXPECT_GE(mid.shown, 8);
  EXPECT_LE(mid.decoded, 20);  // not ahead of the clock
  // At once: the decoder is not left to play the rest of the 5 seconds (a
  // loaded machine may take a few frames' time to join it).
  const auto before = std::chrono::steady_clock::now();
  v.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
}

// The sound stream carries the tone, and the pictures follow the sound's
// output: when the output jumps ahead, the pictures it passed are dropped.
TEST(VideoLayerTest, PicturesFollowTheSoundOutputAndDropWhatComesLate) {
  audio::Theadlessaudio sound;
  audio::setaudiolayer(&sound);
  video::Tffmpegvideo v;
  double seconds = 0;
  ASSERT_TRUE(v.play(Videos::make(clips[0], "64x48"), seconds));
  ASSERT_EQ(sound.count("streamcreate"), 1u);
  const auto stream = static_cast<audio::handle>(std::stoul(sound.calls.back().result));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // sound decoded ahead
  std::vector<float> chunk(4410 * 2);
  float loudest = 0;
  for (int i = 0; i < 10; ++i) {  // a second of output at once
    sound.pull(stream, chunk.data(), static_cast<std::uint32_t>(chunk.size() * sizeof(float)));
    for (float f : chunk) loudest = std::max(loudest, std::fabs(f));
  }
  EXPECT_GT(loudest, 0.1f);
  // The decoder catches up with the sound's clock (a loaded machine may
  // take longer than the wall clock's 0.25 s).
  for (int k = 0; k < 100 && v.stats().decoded < 22; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const video::Tplaystats s = v.stats();
  EXPECT_GE(s.decoded, 22);  // about 0.9 s of pictures, not the 0.25 s of the wall clock
  EXPECT_GE(s.dropped, 15);
  EXPECT_LT(s.maxoffsetms, 200);
  v.stop();
  audio::setaudiolayer(nullptr);
}

// An output that takes sound the moment a stream starts to play, as a mixer
// with room in its buffer does: before the video's decoder has a picture.
class Teageraudio : public audio::Theadlessaudio {
 public:
  // More than a picture's length of the clip below, and no whole number of
  // a 1 kHz tone's periods.
  static constexpr std::size_t block = 512, eagerblocks = 24;
  std::vector<float> early;
  audio::handle stream = 0;
  bool channelplay(audio::handle h, bool restart) override {
    const bool played = Theadlessaudio::channelplay(h, restart);
    stream = h;
    early.assign(2 * block * eagerblocks, 1.0f);
    for (std::size_t i = 0; i < eagerblocks; ++i)
      pull(h, early.data() + 2 * block * i, static_cast<std::uint32_t>(2 * block * sizeof(float)));
    return played;
  }
};

// What the output takes before the pictures are ready is silence that does
// not move the clock: the first picture is shown, not dropped as late, and
// the tone then starts at its first sample (the exact samples of the PCM
// clip), not somewhere in its wave after the sound the clock ran past was
// thrown away.
TEST(VideoLayerTest, TheFirstPictureAndTheStartOfTheSoundAreNotLostToAnEarlyOutput) {
  // 5 pictures a second: a picture is late only when a fifth of a second
  // has passed over it.
  static const Rclip slow = {"slow.avi", "-r 5 -c:v mpeg4 -c:a pcm_s16le", true, 2.0, 10};
  Teageraudio sound;
  audio::setaudiolayer(&sound);
  video::Tffmpegvideo v;
  double seconds = 0;
  ASSERT_TRUE(v.play(Videos::make(slow, "320x240"), seconds));
  ASSERT_NE(sound.stream, 0u);
  EXPECT_TRUE(std::all_of(sound.early.begin(), sound.early.end(), [](float f) { return f == 0.0f; }));
  for (int i = 0; i < 200 && v.stats().shown + v.stats().dropped == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(v.stats().shown, 1);
  EXPECT_EQ(v.stats().dropped, 0);
  // Then blocks at the pace they play.
  std::vector<float> out;
  for (int i = 0; i < 30; ++i) {
    out.resize(out.size() + 2 * Teageraudio::block);
    sound.pull(sound.stream, out.data() + out.size() - 2 * Teageraudio::block, 2 * Teageraudio::block * sizeof(float));
    std::this_thread::sleep_for(std::chrono::microseconds(11600));
  }
  v.stop();
  audio::setaudiolayer(nullptr);
  const auto first = std::find_if(out.begin(), out.end(), [](float f) { return f != 0.0f; });
  ASSERT_GE(out.end() - first, 2 * 44) << "no tone at all";
  const std::size_t at = static_cast<std::size_t>(first - out.begin()) / 2;
  float peak = 0;
  for (std::size_t k = 0; k < 44; ++k) peak = std::max(peak, std::fabs(out[2 * (at + k)]));
  ASSERT_GT(peak, 0.01f);
  // Sample n of a 1 kHz sine from phase 0 (sample 0 is the silent zero).
  for (std::size_t k = 0; k < 44; ++k) {
    const double want = peak * std::sin(2 * M_PI * 1000.0 * static_cast<double>(k + 1) / 44100.0);
    ASSERT_NEAR(out[2 * (at + k)], want, 0.02 * peak) << "sample " << k << " of the tone";
  }
}

TEST(VideoLayerTest, FilesThatAreNoVideoDoNotPlay) {
  Ttempdir tmp;
  const fs::path text = tmp.path() / "text.mp4", empty = tmp.path() / "empty.avi";
  writefilebytes(text, "no video at all\r\n");
  writefilebytes(empty, "");
  video::Tffmpegvideo v;
  for (const fs::path& f : {text, empty, tmp.path() / "missing.mp4", tmp.path()}) {
    double seconds = -1;
    EXPECT_FALSE(v.play(f, seconds)) << f;
    EXPECT_FALSE(v.playing());
  }
}

// Truncated and mutated copies of the test videos: never a crash; what
// opens plays and stops.
TEST(VideoLayerTest, HostileCopiesOpenOrFailCleanly) {
  Ttempdir tmp;
  video::Tffmpegvideo v;
  v.pace(false);
  int n = 0;
  for (const Rclip& c : clips) {
    const std::string bytes = readfilebytes(Videos::make(c, "64x48"));
    std::vector<std::string> copies = {bytes.substr(0, bytes.size() / 2), bytes.substr(0, 200),
                                       bytes.substr(bytes.size() / 3)};
    for (int seed : {1, 2, 3}) {
      std::string m = bytes;
      for (std::size_t i = 64 + seed; i < m.size(); i += 97 * seed) m[i] = static_cast<char>(m[i] ^ (0x5A + seed));
      copies.push_back(std::move(m));
    }
    for (const std::string& copy : copies) {
      const fs::path f = tmp.path() / (std::to_string(n++) + c.file);
      writefilebytes(f, copy);
      double seconds = 0;
      if (v.play(f, seconds)) {
        waitfor(v);
        v.stop();
      }
      EXPECT_GE(video::decodememory(reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size(), 200), -1);
    }
  }
}

// ---- the commands on a built game ------------------------------------------------------------

class VideoCommandTest : public Tenginetest {
 protected:
  void SetUp() override {
    video::setvideolayer(&layer);
    mkgame::Rgamedesc d;
    d.movies = {{"intro", "intro.mp4"}, {"short", "short.webm"}, {"broken", "broken.avi"}, {"gone", "gone.avi"}};
    d.moviefiles["intro"] = readfilebytes(Videos::make(clips[0], "64x48"));
    d.moviefiles["short"] = shortclip();
    d.moviefiles["broken"] = "RIFF....AVI garbage";
    d.missing = {"gone"};
    for (int i = 1; i <= 10; ++i) {
      const std::string name = std::string("seq") + (i < 10 ? "0" : "") + std::to_string(i);
      d.images.push_back({name, name + ".png"});
      d.pictures[name].width = 8;
      d.pictures[name].height = 8;
    }
    mkgame::Rroomdesc hall;
    hall.name = "hall";
    d.rooms = {hall};
    mkgame::completegame(d);
    ASSERT_TRUE(loadgame(d));
    for (int k = 0; k < 100 && g.gamestate != Tgamestate::ingame; ++k) loadingfade();
    step();
    ASSERT_EQ(g.gamestate, Tgamestate::ingame);
  }
  void TearDown() override {
    layer.stop();
    video::setvideolayer(nullptr);
  }
  // 1.4 seconds without sound: round(1.4) + 1 = 2 seconds.
  static std::string shortclip() {
    static const Rclip c = {"short.webm", "-an -c:v libvpx-vp9 -deadline realtime -t 1.4", false, 1.4, 35};
    return readfilebytes(Videos::make(c, "64x48"));
  }
  static std::string lastline() {
    return g.console.liste.empty() ? "" : g.console.liste[g.console.liste.Count() - 1];
  }

  video::Tffmpegvideo layer;
};

TEST_F(VideoCommandTest, PlayaviCountsDownItsLengthPlusASecondAndStops) {
  exec("playavi(intro)");
  ASSERT_TRUE(layer.playing());
  EXPECT_EQ(g.videoremaining, 150);  // (2 s + 1 s) x 50
  for (int i = 0; i < 148; ++i) gamestep();
  EXPECT_EQ(g.videoremaining, 2);
  EXPECT_TRUE(layer.playing());
  gamestep();  // reaches 1: stopped
  EXPECT_EQ(g.videoremaining, 0);
  EXPECT_FALSE(layer.playing());

  exec("playvideo(short)");
  EXPECT_EQ(g.videoremaining, 100);
}

TEST_F(VideoCommandTest, TrueWaitsTheCutsceneForTheVideo) {
  g.cutmode.incutscene = true;
  exec("playavi(intro;true)");
  EXPECT_EQ(g.waitcut, 150);
  EXPECT_EQ(g.videoremaining, 150);
}

TEST_F(VideoCommandTest, EscapeStopaviAndASecondPlayaviEndTheVideo) {
  exec("playavi(intro)");
  handlekeydown(27, 0);
  EXPECT_EQ(g.videoremaining, 0);
  EXPECT_FALSE(layer.playing());

  exec("playavi(intro)");
  exec("stopvideo()");
  EXPECT_EQ(g.videoremaining, 0);
  EXPECT_FALSE(layer.playing());

  exec("playavi(intro)");
  exec("playavi(short)");
  EXPECT_EQ(g.videoremaining, 100);
  EXPECT_TRUE(layer.playing());
  closevideo();
  EXPECT_EQ(g.videoremaining, 0);
  EXPECT_FALSE(layer.playing());
}

TEST_F(VideoCommandTest, AVideoThatDoesNotPlayShowsNothingWaitsForNothingAndSaysSo) {
  for (const char* name : {"broken", "gone", "nosuchvideo"}) {
    SCOPED_TRACE(name);
    g.cutmode.incutscene = true;
    g.waitcut = 0;
    exec(std::string("playavi(") + name + ";true)");
    EXPECT_EQ(g.videoremaining, 0);
    EXPECT_EQ(g.waitcut, 0);
    EXPECT_FALSE(layer.playing());
    EXPECT_NE(lastline().find(name), std::string::npos) << lastline();
    gamestep();
  }
}

TEST_F(VideoCommandTest, ASequenceAtTenFramesPerSecondChangesEveryFiveStepsAndEndsAfterTheTenth) {
  exec("playanimation(seq;10)");
  ASSERT_TRUE(g.animation.active);
  ASSERT_EQ(g.animation.count, 10);
  std::vector<int> seen;
  int steps = 0;
  while (g.animation.active && steps < 100) {
    gamestep();
    ++steps;
    if (g.animation.active && steps % 5 == 0) seen.push_back(g.animation.anipos);
  }
  EXPECT_EQ(steps, 50);
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(g.animation.count, 0);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(g.animation.images[i], -1);
}

TEST_F(VideoCommandTest, SequenceWaitFormsHoldTheCutsceneAndUnknownNamesPlayNothing) {
  g.cutmode.incutscene = true;
  exec("playanimation(seq;10;wait)");
  EXPECT_EQ(g.waitcut, 50);
  EXPECT_TRUE(g.animation.active);
  g.waitcut = 0;
  exec("playanimation(seq;25;1;2;3;wait)");
  EXPECT_EQ(g.waitcut, 20);
  EXPECT_EQ(g.animation.display.left, 1);
  EXPECT_EQ(g.animation.display.bottom, g.gameheight);

  g.waitcut = 0;
  exec("playanimation(seq;0;wait)");  // a rate below 1 plays at 1
  EXPECT_EQ(g.animation.fps, 1);
  EXPECT_EQ(g.waitcut, 500);

  g.waitcut = 0;
  exec("playanimation(nothing;10;wait)");
  EXPECT_FALSE(g.animation.active);
  EXPECT_EQ(g.animation.count, 0);
  EXPECT_EQ(g.waitcut, 0);
}

TEST_F(VideoCommandTest, ASequenceTakesAtMostFiveHundredPictures) {
  exec("playanimation(seq)");  // extracts the pictures of "seq"
  exec("stopanimation()");
  const fs::path ani = g.tempfolder / "ani";
  const std::string png = readfilebytes(ani / "seq01.png");
  char name[32];
  for (int i = 1; i <= 501; ++i) {
    std::snprintf(name, sizeof name, "many%03d.png", i);
    writefilebytes(ani / name, png);
  }
  exec("playanimation(many)");
  EXPECT_EQ(g.animation.count, 500);
  EXPECT_EQ(g.imagetable[g.animation.images[500]].name, "ani_many500.png");
  exec("stopanimation()");
  EXPECT_EQ(g.animation.count, 0);
}

}  // namespace
}  // namespace vm
