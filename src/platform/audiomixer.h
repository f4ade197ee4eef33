// The real audio layer: channels mixed by our own mixer on its own thread
// into a small ring that SDL's audio callback copies out (so decoding and
// stream procedures never run inside the callback). Without a sound device
// the same thread pulls the mix at the real-time rate and discards it.
//
// Threads: the mixer thread calls only the stream procedures and its own
// code; the SoX converters it needs are made on one more thread, shared by
// every instance (platform/audioresample.h). Each channel has its own lock, held by the mixer while it renders
// the channel; the table of handles has another, held only briefly. Calls
// that change a channel wait for the mixer to leave it, so after stop,
// pause or free return, the procedure is neither running nor called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sys/audio.h"

namespace vm::audio {

// Diagnostic lines of the decoding libraries (FFmpeg's errors about a broken
// file), one line a call, from any thread, the mixer's included. The host
// routes them to the engine's log; until it does they are dropped, never
// printed.
using Tlogsink = void (*)(const std::string& line);
void setaudiolog(Tlogsink sink);

class Tmixeraudio : public Taudiolayer {
 public:
  explicit Tmixeraudio(std::uint32_t rate = 44100);
  ~Tmixeraudio() override;  // frees everything
  Tmixeraudio(const Tmixeraudio&) = delete;
  Tmixeraudio& operator=(const Tmixeraudio&) = delete;

  // Mixes frames of interleaved stereo float at mixrate() into out, on the
  // calling thread (the procedures are called on it), without a device.
  // Only while no output runs (before init or after free); false otherwise.
  // Honours pause: a paused layer renders silence and calls no procedure.
  // A SoX converter that is due waits to be made, so the same calls always
  // give the same samples.
  bool render(float* out, std::size_t frames);
  std::uint32_t mixrate() const;
  // True after an init that found no sound device (the layer runs silent).
  bool silent() const;

  bool init(std::uint32_t freq) override;
  bool start() override;
  bool pause() override;
  bool stop() override;
  void free() override;
  handle streamcreatefile(const std::filesystem::path& path, std::uint32_t flags) override;
  handle streamcreate(std::uint32_t freq, std::uint32_t chans, std::uint32_t flags, Tstreamproc proc,
                      void* user) override;
  handle musicload(const std::filesystem::path& path, std::uint32_t flags) override;
  bool streamfree(handle h) override;
  bool musicfree(handle h) override;
  bool channelgetinfo(handle h, Tchannelinfo& info) override;
  std::int32_t channelgetdata(handle h, void* buffer, std::uint32_t length) override;
  int channelisactive(handle h) override;
  std::int64_t channelgetlength(handle h) override;
  std::int64_t channelseconds2bytes(handle h, double seconds) override;
  double channelbytes2seconds(handle h, std::int64_t bytes) override;
  bool channelgetattribute(handle h, Tattrib attrib, float& value) override;
  bool channelsetattribute(handle h, Tattrib attrib, float value) override;
  bool channelplay(handle h, bool restart) override;
  bool channelstop(handle h) override;
  bool channelsetposition(handle h, std::uint64_t pos, Tposmode mode) override;
  std::uint32_t channelflags(handle h, std::uint32_t flags, std::uint32_t mask) override;
  handle channelsetfx(handle h, Tfxkind kind, int priority) override;
  bool channelremovefx(handle h, handle fx) override;
  bool fxgetparameters(handle fx, Tfxparams& params) override;
  bool fxsetparameters(handle fx, const Tfxparams& params) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vm::audio
