// The audio layer: every sound of the engine (effects, speech, loops, music,
// tracker modules, walk sounds) goes through this interface. The real layer
// (platform/audiomixer.h) mixes on its own thread and plays through SDL; the
// headless layer below records the calls and answers deterministically, for
// tests of other subsystems.
//
// Handles are 32-bit, non-zero, and never reused within a run (channels and
// effects share one counter); every call with handle 0 or a freed handle is a
// harmless no-op that reports failure.
//
// Sections: constants and records; effect parameter records; the layer; the
// headless layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vm::audio {

using handle = std::uint32_t;

// Channel flags (what the engine passes and reads back).
constexpr std::uint32_t sampleloop = 0x4;           // loop seamlessly
constexpr std::uint32_t samplefloat = 0x100;        // 32-bit float samples (else signed 16-bit)
constexpr std::uint32_t streamdecode = 0x200000;    // decoding channel: pulled with getdata, not played
constexpr std::uint32_t unicodename = 0x80000000u;  // accepted and ignored: paths are always UTF-8

// A stream procedure returns the bytes it wrote, or'ed with streamprocend to
// end the stream after playing them. Fewer bytes than asked (without the end
// flag) are padded with silence: the stream goes on.
constexpr std::uint32_t streamprocend = 0x80000000u;
// Called on the mixer thread. May call the read-only calls of the layer
// (channelgetdata, channelisactive, channelgetinfo, channelgetlength,
// channelseconds2bytes, channelbytes2seconds, channelgetattribute); every
// other call made from inside a procedure is refused (it reports failure).
using Tstreamproc = std::uint32_t (*)(handle stream, void* buffer, std::uint32_t length, void* user);

// channelisactive results. A playing channel reports activepaused while the
// whole output is paused.
constexpr int activestopped = 0;
constexpr int activeplaying = 1;
constexpr int activepaused = 3;

enum class Tattrib { freq = 1, vol = 2 };
enum class Tposmode { bytes, musicorder };

// The limits of a channel's own format and of its volume attribute.
constexpr std::uint32_t maxchans = 8;
constexpr std::uint32_t maxfreq = 1000000;
constexpr float maxvolume = 10.0f;

struct Tchannelinfo {
  std::uint32_t freq = 0;   // samples per second
  std::uint32_t chans = 0;  // 1 mono, 2 stereo, up to 8
  std::uint32_t flags = 0;  // samplefloat, streamdecode, sampleloop
};

// ---- effects -----------------------------------------------------------------
// The parameter records of the five effect kinds. Units, ranges and defaults
// are documented beside the DSP code that reads them (platform/audiodsp.h);
// values outside a range are clamped, NaN keeps the previous value. Dry and
// wet mixes are linear gains: output = dry x input + wet x effect.
enum class Tfxkind { freeverb = 1, echo = 2, chorus = 3, distortion = 4, phaser = 5 };

struct Tfreeverbparams {
  float fDryMix = 1.0f, fWetMix = 0.5f, fRoomSize = 0.5f, fDamp = 0.5f, fWidth = 1.0f;
  int lMode = 0;  // 0 normal, 1 freeze (the tail holds forever)
};
struct Techoparams {
  float fDryMix = 1.0f, fWetMix = 0.5f, fFeedback = 0.5f, fDelay = 0.5f;
  bool bStereo = false;
};
struct Tchorusparams {
  float fDryMix = 1.0f, fWetMix = 0.5f, fFeedback = 0.25f, fMinSweep = 1.0f, fMaxSweep = 3.0f, fRate = 1.0f;
};
struct Tdistortionparams {
  float fDrive = 1.0f, fDryMix = 0.0f, fWetMix = 1.0f, fFeedback = 0.0f, fVolume = 1.0f;
};
struct Tphaserparams {
  float fDryMix = 1.0f, fWetMix = 1.0f, fFeedback = 0.0f, fRate = 1.0f, fRange = 4.0f, fFreq = 100.0f;
};
using Tfxparams = std::variant<Tfreeverbparams, Techoparams, Tchorusparams, Tdistortionparams, Tphaserparams>;

// ---- the layer -------------------------------------------------------------------
class Taudiolayer {
 public:
  virtual ~Taudiolayer() = default;

  // Output at freq samples per second, stereo. init fails cleanly without a
  // sound device: the layer then runs silent, handles still work and stream
  // procedures are still pulled at the real-time rate.
  virtual bool init(std::uint32_t freq) = 0;
  virtual bool start() = 0;  // resumes output after pause or stop
  virtual bool pause() = 0;  // freezes all output; once it returns, no procedure runs until start
  virtual bool stop() = 0;   // as pause, and the buffered output is dropped
  virtual void free() = 0;   // releases every channel; no procedure runs afterwards

  // Decoding channels and file streams, from an absolute path. With
  // streamdecode the channel is pulled with getdata; without, it plays by
  // itself (music). Samples are float with samplefloat, else 16-bit. 0 when
  // the file does not decode.
  virtual handle streamcreatefile(const std::filesystem::path& path, std::uint32_t flags) = 0;
  // A stream fed by proc on the mixer thread; freq 1..1000000, chans 1..8.
  virtual handle streamcreate(std::uint32_t freq, std::uint32_t chans, std::uint32_t flags, Tstreamproc proc,
                              void* user) = 0;
  // Tracker modules: float stereo at the mixing rate (44100 Hz); looped with
  // sampleloop. 0 on failure.
  virtual handle musicload(const std::filesystem::path& path, std::uint32_t flags) = 0;
  // Once these return, the channel's procedure is neither running nor ever
  // called again.
  virtual bool streamfree(handle h) = 0;
  virtual bool musicfree(handle h) = 0;

  virtual bool channelgetinfo(handle h, Tchannelinfo& info) = 0;
  // Decoders only: whole frames of decoded bytes, at most length, fewer only
  // at the end; -1 after the end or a stop.
  virtual std::int32_t channelgetdata(handle h, void* buffer, std::uint32_t length) = 0;
  // Decoders: activeplaying while data remains; activestopped as soon as the
  // end was reached within a getdata call, or after a stop. A looping decoder
  // stays active until stopped. Playing channels: playing until stopped or
  // ended.
  virtual int channelisactive(handle h) = 0;
  virtual std::int64_t channelgetlength(handle h) = 0;  // bytes, -1 when unknown
  // Byte count of whole frames in the channel's own format (its creation
  // rate, not the freq attribute); -1 for a bad handle.
  virtual std::int64_t channelseconds2bytes(handle h, double seconds) = 0;
  virtual double channelbytes2seconds(handle h, std::int64_t bytes) = 0;  // -1 for a bad handle

  // freq: playback rate in Hz (the creation rate at first; setting 0 restores
  // it; the channel is resampled to the output rate). vol: linear gain 0..10.
  virtual bool channelgetattribute(handle h, Tattrib attrib, float& value) = 0;
  virtual bool channelsetattribute(handle h, Tattrib attrib, float value) = 0;

  // Plays a stream, file stream or module (decoders cannot be played).
  // With restart, buffered output and effect tails are dropped; a stream's
  // procedure is called afresh; a file stream or module starts from its
  // beginning, or from the position set since it last played. An ended
  // channel always starts again (with or without restart).
  virtual bool channelplay(handle h, bool restart) = 0;
  virtual bool channelstop(handle h) = 0;
  // Moves a decoder, file stream or module; reactivates a stopped or ended
  // decoder. Fails beyond a known length and for streams fed by procedures.
  virtual bool channelsetposition(handle h, std::uint64_t pos, Tposmode mode) = 0;
  // Sets the flags under mask (only sampleloop can change); returns the new
  // flags, or 0xFFFFFFFF for a bad handle.
  virtual std::uint32_t channelflags(handle h, std::uint32_t flags, std::uint32_t mask) = 0;

  // Effects on a playable channel, applied after resampling and before the
  // volume; a higher priority runs first, equal priorities in the order set.
  virtual handle channelsetfx(handle h, Tfxkind kind, int priority) = 0;
  virtual bool channelremovefx(handle h, handle fx) = 0;
  virtual bool fxgetparameters(handle fx, Tfxparams& params) = 0;
  // The record's kind must match the effect's.
  virtual bool fxsetparameters(handle fx, const Tfxparams& params) = 0;
};

// The layer the engine uses: the headless layer until the host installs the
// real one.
Taudiolayer& audiolayer();
void setaudiolayer(Taudiolayer* layer);  // nullptr restores the headless layer

// ---- the headless layer ----------------------------------------------------------
// No thread, no output. Every call is logged. Decoders of existing files
// deliver headlessbyte bytes (so tests tell decoded data from silence) for
// the file's real length when libsndfile reads its header, else for one
// second of 44100 Hz stereo; files that do not exist give handle 0.
// Handles count up from 1 per instance.
constexpr unsigned char headlessbyte = 0x55;

class Theadlessaudio : public Taudiolayer {
 public:
  Theadlessaudio();
  ~Theadlessaudio() override;

  struct Rcall {
    std::string name;    // the call, e.g. "channelplay"
    handle h = 0;        // the channel or effect it is about; 0 for global calls and creations
    std::string args;    // its other arguments, printed, e.g. "restart=1"
    std::string result;  // its result, printed
  };
  std::vector<Rcall> calls;
  // "name(h, args) = result", for failure messages.
  static std::string text(const Rcall& call);
  // The calls of one name (and handle, when given).
  std::size_t count(const std::string& name, handle h = 0) const;

  // Calls the procedure of a stream by hand (as the mixer would) and returns
  // its raw result; 0xFFFFFFFF when h is no stream. A result with the end
  // flag stops the stream.
  std::uint32_t pull(handle h, void* buffer, std::uint32_t length);
  // Forgets every channel and call; handles keep counting.
  void reset();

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
  void log(const char* name, handle h, std::string args, std::string result);
};

// The instance audiolayer() falls back to.
Theadlessaudio& headlessaudio();

}  // namespace vm::audio
