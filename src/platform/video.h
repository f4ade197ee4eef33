// The video layer over FFmpeg (libavformat, libavcodec, libswscale,
// libswresample). One video at a time; decoding runs on a thread of its own,
// a few pictures ahead, and another thread makes each the newest picture at
// its time. The sound goes through the audio layer as a stream of 44100 Hz
// float stereo, and the pictures follow the sound's output position (the wall
// clock for silent videos, or while the audio layer pulls nothing). The clock
// starts once the first pictures are decoded; until then the output gets
// silence. Frames that come later than one frame's length are dropped, never
// shown late.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sys/video.h"

namespace vm::video {

class Tffmpegvideo : public Tvideolayer {
 public:
  Tffmpegvideo();
  ~Tffmpegvideo() override;
  Tffmpegvideo(const Tffmpegvideo&) = delete;
  Tffmpegvideo& operator=(const Tffmpegvideo&) = delete;

  bool play(const std::filesystem::path& file, double& seconds) override;
  void stop() override;
  bool playing() const override;
  bool picture(Tpicture& known) override;
  Tplaystats stats() const override;

  void keeppictures(bool on) override;
  // Without pacing the decoder runs as fast as it can (tests, benchmarks).
  void pace(bool on);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Opens a video held in memory and decodes at most maxframes of its pictures
// (and its sound) at once, without pacing. The number of pictures decoded, or
// -1 when it does not open as a video.
int decodememory(const std::uint8_t* data, std::size_t size, int maxframes);

}  // namespace vm::video
