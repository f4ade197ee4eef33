// The video layer: plays one video file at a time over the game picture. The
// real layer (platform/video.h) decodes on its own thread with FFmpeg, plays
// the sound through the audio layer and keeps the newest picture for the
// composition; without a window it still decodes and counts the frames. The
// null layer opens nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vm::video {

// The newest picture of the playing video: top-down rows of 32-bit pixels
// (bytes B, G, R, A), width x 4 bytes each. serial grows with every new
// picture, so a caller uploads only what changed.
struct Tpicture {
  int width = 0, height = 0;
  std::uint64_t serial = 0;
  std::vector<std::uint8_t> pixels;
};

// What a playback has done so far.
struct Tplaystats {
  std::int64_t decoded = 0;  // video frames decoded
  std::int64_t shown = 0;    // frames that became the newest picture in time
  std::int64_t dropped = 0;  // frames skipped because they came too late
  double maxoffsetms = 0;    // largest distance of a shown frame from the clock
  bool finished = false;     // the decoder reached the end of the file
};

class Tvideolayer {
 public:
  virtual ~Tvideolayer() = default;
  // Stops any video, opens the file, checks that it decodes and starts it.
  // seconds: its duration. false (nothing plays) when the file is missing,
  // cannot be opened, has no video stream, or its first picture does not
  // decode.
  virtual bool play(const std::filesystem::path& file, double& seconds) = 0;
  // Stops and releases the playing video; nothing when none plays.
  virtual void stop() = 0;
  virtual bool playing() const = 0;
  // Copies the newest picture when its serial differs from known's.
  virtual bool picture(Tpicture& known) = 0;
  virtual Tplaystats stats() const = 0;
  // Pictures are converted for drawing only once someone draws them;
  // headless playback decodes and counts.
  virtual void keeppictures(bool) {}
};

class Tnullvideo : public Tvideolayer {
 public:
  bool play(const std::filesystem::path&, double&) override { return false; }
  void stop() override {}
  bool playing() const override { return false; }
  bool picture(Tpicture&) override { return false; }
  Tplaystats stats() const override { return {}; }
};

// The layer the engine uses: the null layer until the host installs a real one.
Tvideolayer& videolayer();
void setvideolayer(Tvideolayer* layer);  // nullptr restores the null layer

}  // namespace vm::video
