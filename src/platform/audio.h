// The audio layer: every sound of the engine (effects, speech, loops, music,
// tracker modules, walk sounds) goes through this interface. The real layer
// mixes on its own thread and plays through SDL; the headless layer records
// the calls and answers deterministically, for tests of other subsystems.
//
// Handles are 32-bit, non-zero, and never reused within a run; every call
// with handle 0 or a freed handle is a harmless no-op that reports failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace vm::audio {

using handle = std::uint32_t;

// Channel flags (what the engine passes and reads back).
constexpr std::uint32_t sampleloop = 0x4;         // loop seamlessly
constexpr std::uint32_t samplefloat = 0x100;      // 32-bit float samples (else 16-bit)
constexpr std::uint32_t streamdecode = 0x200000;  // decoding channel: pulled with getdata, not played

// A stream procedure returns the bytes it wrote, or'ed with streamprocend to
// end the stream after playing them.
constexpr std::uint32_t streamprocend = 0x80000000u;
// Called on the mixer thread. May call getdata, isactive and the other
// read-only decoding calls of the layer; must not create or free channels.
using Tstreamproc = std::uint32_t (*)(handle stream, void* buffer, std::uint32_t length, void* user);

// channelisactive results.
constexpr int activestopped = 0;
constexpr int activeplaying = 1;
constexpr int activepaused = 3;

enum class Tattrib { freq = 1, vol = 2 };
enum class Tposmode { bytes, musicorder };

struct Tchannelinfo {
  std::uint32_t freq = 0;   // samples per second
  std::uint32_t chans = 0;  // 1 mono, 2 stereo
  std::uint32_t flags = 0;  // samplefloat, streamdecode, ...
};

// ---- effects -----------------------------------------------------------------
// The parameter records of the five effect kinds. Units, ranges and defaults
// are documented beside the DSP code that reads them (platform/audiodsp.h).
enum class Tfxkind { freeverb = 1, echo = 2, chorus = 3, distortion = 4, phaser = 5 };

struct Tfreeverbparams {
  float fDryMix = 1.0f, fWetMix = 0.5f, fRoomSize = 0.5f, fDamp = 0.5f, fWidth = 1.0f;
  int lMode = 0;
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

  // Output. init fails cleanly without a sound device: the layer then runs
  // silent, handles still work and stream procedures are still pulled.
  virtual bool init(std::uint32_t freq) = 0;
  virtual bool start() = 0;  // resumes output after pause
  virtual bool pause() = 0;  // freezes all output; procedures are not called
  virtual bool stop() = 0;
  virtual void free() = 0;   // releases every channel; no procedure runs afterwards

  // Decoding channels and file streams. With streamdecode the channel is
  // pulled with getdata; without, it plays by itself (music). 0 on failure.
  virtual handle streamcreatefile(const std::string& path, std::uint32_t flags) = 0;
  // A stream fed by proc on the mixer thread.
  virtual handle streamcreate(std::uint32_t freq, std::uint32_t chans, std::uint32_t flags, Tstreamproc proc,
                              void* user) = 0;
  // Tracker modules; looped with sampleloop. 0 on failure.
  virtual handle musicload(const std::string& path, std::uint32_t flags) = 0;
  virtual bool streamfree(handle h) = 0;
  virtual bool musicfree(handle h) = 0;

  virtual bool channelgetinfo(handle h, Tchannelinfo& info) = 0;
  // Decoded bytes (at most length; fewer only at the end), or -1 after the
  // end or a stop.
  virtual std::int32_t channelgetdata(handle h, void* buffer, std::uint32_t length) = 0;
  // activeplaying while data remains; activestopped as soon as the end was
  // reached within a getdata call, or after a stop.
  virtual int channelisactive(handle h) = 0;
  virtual std::int64_t channelgetlength(handle h) = 0;  // bytes, -1 when unknown
  virtual std::int64_t channelseconds2bytes(handle h, double seconds) = 0;  // whole frames
  virtual double channelbytes2seconds(handle h, std::int64_t bytes) = 0;

  virtual bool channelgetattribute(handle h, Tattrib attrib, float& value) = 0;
  virtual bool channelsetattribute(handle h, Tattrib attrib, float value) = 0;

  // Plays; with restart from the start (a decoder or a module: its position
  // is kept, buffered output is dropped). Works after the stream has ended.
  virtual bool channelplay(handle h, bool restart) = 0;
  virtual bool channelstop(handle h) = 0;
  // Moves a decoder, file stream or module; reactivates an ended decoder.
  virtual bool channelsetposition(handle h, std::uint64_t pos, Tposmode mode) = 0;
  // Sets the flags under mask (sampleloop); returns the new flags, or
  // 0xFFFFFFFF for a bad handle.
  virtual std::uint32_t channelflags(handle h, std::uint32_t flags, std::uint32_t mask) = 0;

  // Effects on a playing channel; priority orders several effects.
  virtual handle channelsetfx(handle h, Tfxkind kind, int priority) = 0;
  virtual bool channelremovefx(handle h, handle fx) = 0;
  virtual bool fxgetparameters(handle fx, Tfxparams& params) = 0;
  virtual bool fxsetparameters(handle fx, const Tfxparams& params) = 0;
};

// The layer the engine uses: the headless layer until the host installs the
// real one.
Taudiolayer& audiolayer();
void setaudiolayer(Taudiolayer* layer);  // nullptr restores the headless layer

}  // namespace vm::audio
