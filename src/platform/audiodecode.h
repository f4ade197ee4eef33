// Decoding for the audio layer: sound files opened by libsndfile (wav, aiff,
// ogg, flac, mp3, mp2, opus) or, failing that, by FFmpeg, read as
// interleaved frames; the decoding-channel semantics on top of them
// (read-ahead, loop, stop, end); and tracker modules rendered by libopenmpt.
// Not thread safe: the layer locks around it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "sys/audio.h"

namespace openmpt {
class module;
}

namespace vm::audio {

// What a sound file may declare. Outside these bounds the header is taken
// for broken or hostile and the file does not decode: no game sound is
// slower than 1,000 or faster than 384,000 frames a second or has more than
// eight channels, and no codec packs more than 16,384 frames into a byte of
// file (FLAC's constant blocks, the densest, hold about 5,500).
constexpr std::uint32_t minfilefreq = 1000;
constexpr std::uint32_t maxfilefreq = 384000;
constexpr std::int64_t maxframesperbyte = 16384;
// No module file of a game comes near this; a larger one is refused unread.
constexpr std::size_t maxmodulebytes = 256u << 20;

class Tsource {
 public:
  virtual ~Tsource() = default;
  std::uint32_t freq = 0;    // frames per second
  std::uint32_t chans = 0;   // 1..8
  bool isfloat = false;      // 32-bit float samples, else signed 16-bit
  std::int64_t frames = -1;  // length in frames, -1 when unknown (may be an estimate for mp3)
  std::uint32_t framebytes() const { return chans * (isfloat ? 4u : 2u); }
  // Reads up to count frames into out; fewer only at the end, 0 after it.
  virtual std::size_t read(void* out, std::size_t count) = 0;
  // Moves to a frame (0 always works on a readable file).
  virtual bool seek(std::int64_t frame) = 0;
};

// nullptr when neither library decodes the file.
std::unique_ptr<Tsource> opensource(const std::filesystem::path& path, bool isfloat);
// libsndfile only: opens cheaply, for reading a header.
std::unique_ptr<Tsource> opensndfile(const std::filesystem::path& path, bool isfloat);
// The headless layer's header reader (libsndfile only).
bool readsoundheader(const std::filesystem::path& path, bool isfloat, Tsoundheader& header);

// A decoding channel over a source.
class Tdecoder {
 public:
  explicit Tdecoder(std::unique_ptr<Tsource> source);
  const Tsource& source() const { return *source_; }
  // Whole frames of decoded bytes, at most length, fewer only at the end
  // (when not looping); -1 once stopped or ended. The end is noticed within
  // the call that delivers the last frame: active() is false right after it.
  std::int32_t getdata(void* buffer, std::uint32_t length);
  bool active() const { return !stopped_ && !ended_; }
  void stop() { stopped_ = true; }
  // Moves to a frame and makes the decoder active again; false (nothing
  // changed) beyond a known length or when the source cannot seek.
  bool setposition(std::int64_t frame);
  void setloop(bool loop) { loop_ = loop; }

 private:
  bool refill();  // false at the end
  std::unique_ptr<Tsource> source_;
  std::vector<unsigned char> ahead_;  // decoded bytes not yet delivered
  std::size_t apos_ = 0, afill_ = 0;
  bool loop_ = false, stopped_ = false, ended_ = false;
};

// A tracker module (it, xm, s3m, mod, umx and the others libopenmpt reads),
// rendered as planar stereo float at the rate its caller mixes at. Its loop
// is the module's own repeat, which may restart elsewhere than the start.
class Tmodule {
 public:
  // nullptr when the file cannot be read, holds more than maxmodulebytes or
  // is no module libopenmpt reads.
  static std::unique_ptr<Tmodule> open(const std::filesystem::path& path, bool loop);
  ~Tmodule();
  double seconds() const;  // the length of one pass
  // Renders up to count frames at rate into left and right; fewer only at
  // the end. A module that fails while rendering counts as ended.
  std::size_t read(std::uint32_t rate, std::size_t count, float* left, float* right);
  void setseconds(double seconds);
  // Moves to the first row of an order; false (nothing changed) beyond the
  // last order.
  bool setorder(std::uint64_t order);
  void setloop(bool loop);

 private:
  explicit Tmodule(std::unique_ptr<openmpt::module> module);
  std::unique_ptr<openmpt::module> module_;
};

}  // namespace vm::audio
