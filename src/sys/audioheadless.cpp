// The headless audio layer (no thread, no output, a log of every call) and
// the process-wide choice of layer.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <climits>
#include <map>

#include "core/convert.h"
#include "sys/audio.h"

namespace vm::audio {

namespace {

// Imitates an audio device by bookkeeping alone: each stream, file or module becomes a record in a
// map keyed by handle, and the create, free, control and effect calls append their arguments and
// result to a call log. Channels and effects take their handles from one counter. Nothing advances
// by itself: decoders move when data is asked for, and a stream procedure runs when pull is
// called. A process-wide pointer at the end selects the layer in use, with a headless one as the
// fallback.
constexpr std::uint32_t fixedfreq = 44100;
constexpr std::uint32_t fixedchans = 2;

enum class Tkind { decoder, file, proc, module };

// Leading zero digits are skipped but the last digit is always written: 0 gives "0x0", and 0x104
// keeps its inner zero because started is set by then.
std::string flagtext(std::uint32_t flags) {
  static const char* hex = "0123456789abcdef";
  std::string s = "0x";
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const std::uint32_t d = (flags >> shift) & 0xF;
    if (d != 0 || started || shift == 0) {
      s += hex[d];
      started = true;
    }
  }
  return s;
}

const char* kindname(Tfxkind kind) {
  switch (kind) {
    case Tfxkind::freeverb:
      return "freeverb";
    case Tfxkind::echo:
      return "echo";
    case Tfxkind::chorus:
      return "chorus";
    case Tfxkind::distortion:
      return "distortion";
    case Tfxkind::phaser:
      return "phaser";
  }
  return "?";
}

}  // namespace

struct Theadlessaudio::Impl {
  struct Rchannel {
    Tkind kind = Tkind::proc;
    std::uint32_t freq = 0, chans = 0, flags = 0;
    bool isfloat = false;
    // The frequency attribute is kept apart from freq, so changing it does not alter the
    // conversions between bytes and seconds.
    float freqattr = 0, vol = 1;
    bool playing = false;
    std::string path;
    // A length of -1 means unknown; procedure streams keep it.
    std::int64_t length = -1;  // bytes
    std::int64_t pos = 0;      // decoders: bytes delivered since the last position
    // Set on decoders only; either one ends delivery until channelsetposition clears both.
    bool stopped = false, ended = false;
    Tstreamproc proc = nullptr;
    void* user = nullptr;
    // Stereo float gives 8 bytes, stereo 16-bit gives 4. Other methods divide by this, so chans
    // must be at least 1.
    std::uint32_t framebytes() const { return chans * (isfloat ? 4u : 2u); }
  };
  struct Rfx {
    handle owner = 0;
    Tfxparams params;
  };
  std::map<handle, Rchannel> channels;
  std::map<handle, Rfx> effects;
  handle next = 1;
  bool paused = false;

  // Map nodes do not move, so the pointer survives the adding or removal of other channels, but
  // not the removal of its own.
  Rchannel* find(handle h) {
    const auto it = channels.find(h);
    return it == channels.end() ? nullptr : &it->second;
  }
  // Handles start at 1, which leaves 0 free to report failure.
  handle add(Rchannel ch) {
    const handle h = next++;
    channels.emplace(h, std::move(ch));
    return h;
  }
  // The module flag must match the channel's kind, so streamfree refuses a module and musicfree
  // refuses everything else. Effects owned by the channel go with it, or their handles would
  // outlive it.
  bool remove(handle h, bool module) {
    const auto it = channels.find(h);
    if (it == channels.end() || (it->second.kind == Tkind::module) != module) return false;
    channels.erase(it);
    std::erase_if(effects, [h](const auto& e) { return e.second.owner == h; });
    return true;
  }
};

Theadlessaudio::Theadlessaudio() : impl_(std::make_unique<Impl>()) {}
Theadlessaudio::~Theadlessaudio() = default;

// A handle of 0 is left out: "init(44100) = 1", but "channelplay(3, restart=1) = 1".
std::string Theadlessaudio::text(const Rcall& call) {
  std::string s = call.name + "(";
  if (call.h != 0) s += std::to_string(call.h);
  if (call.h != 0 && !call.args.empty()) s += ", ";
  s += call.args + ") = " + call.result;
  return s;
}

// With h as 0 the calls of that name are counted whatever their handle.
std::size_t Theadlessaudio::count(const std::string& name, handle h) const {
  return static_cast<std::size_t>(std::count_if(
      calls.begin(), calls.end(), [&](const Rcall& c) { return c.name == name && (h == 0 || c.h == h); }));
}

void Theadlessaudio::log(const char* name, handle h, std::string args, std::string result) {
  calls.push_back(Rcall{name, h, std::move(args), std::move(result)});
}

// The handle counter is not set back, so handles from before a reset do not come to name new
// channels. Unlike free, this also empties the log.
void Theadlessaudio::reset() {
  impl_->channels.clear();
  impl_->effects.clear();
  impl_->paused = false;
  calls.clear();
}

// Does the mixer's part by hand: runs the procedure on the caller's thread and returns its raw
// result, end flag included. Neither playing nor paused is looked at, so a stopped stream can be
// pulled too.
std::uint32_t Theadlessaudio::pull(handle h, void* buffer, std::uint32_t length) {
  auto* ch = impl_->find(h);
  if (!ch || ch->kind != Tkind::proc) return 0xFFFFFFFFu;
  const std::uint32_t r = ch->proc(h, buffer, length, ch->user);
  // Looked up again: a procedure must not free its stream, but one may.
  if ((r & streamprocend) != 0) {
    if (auto* again = impl_->find(h)) again->playing = false;
  }
  return r;
}

bool Theadlessaudio::init(std::uint32_t freq) {
  log("init", 0, std::to_string(freq), "1");
  return true;
}
bool Theadlessaudio::start() {
  impl_->paused = false;
  log("start", 0, "", "1");
  return true;
}
bool Theadlessaudio::pause() {
  impl_->paused = true;
  log("pause", 0, "", "1");
  return true;
}
// Sets the same flag as pause and leaves each channel's playing mark alone, so start makes those
// channels active again.
bool Theadlessaudio::stop() {
  impl_->paused = true;
  log("stop", 0, "", "1");
  return true;
}
void Theadlessaudio::free() {
  impl_->channels.clear();
  impl_->effects.clear();
  impl_->paused = false;
  log("free", 0, "", "");
}

// Failure to find a regular file gives handle 0 and is still logged. The format comes from
// headerreader when one is set and accepts the file; otherwise fixed values stand in.
handle Theadlessaudio::streamcreatefile(const std::filesystem::path& path, std::uint32_t flags) {
  std::error_code ec;
  handle h = 0;
  if (std::filesystem::is_regular_file(path, ec)) {
    Impl::Rchannel ch;
    ch.kind = (flags & streamdecode) ? Tkind::decoder : Tkind::file;
    ch.isfloat = (flags & samplefloat) != 0;
    ch.path = path.string();
    Tsoundheader header;
    if (headerreader && headerreader(path, ch.isfloat, header)) {
      ch.freq = header.freq;
      ch.chans = header.chans;
      // framebytes reads chans and isfloat, so both must be set first: 1000 frames of stereo
      // 16-bit make 4000 bytes.
      ch.length = header.frames >= 0 ? header.frames * ch.framebytes() : -1;
    } else {
      ch.freq = fixedfreq;
      ch.chans = fixedchans;
      // One second of sound: 176400 bytes as 16-bit stereo, 352800 as float.
      ch.length = static_cast<std::int64_t>(fixedfreq) * ch.framebytes();
    }
    ch.freqattr = static_cast<float>(ch.freq);
    // Only these flags are kept and reported by channelgetinfo; the log shows the flags as passed.
    ch.flags = (flags & sampleloop) | (ch.isfloat ? samplefloat : 0) | (flags & streamdecode);
    h = impl_->add(std::move(ch));
  }
  log("streamcreatefile", 0, path.string() + ", " + flagtext(flags), std::to_string(h));
  return h;
}

// The procedure is only stored here. A null one, or a rate or channel count out of range, gives
// handle 0.
handle Theadlessaudio::streamcreate(std::uint32_t freq, std::uint32_t chans, std::uint32_t flags, Tstreamproc proc,
                                    void* user) {
  handle h = 0;
  if (proc && freq >= 1 && freq <= maxfreq && chans >= 1 && chans <= maxchans) {
    Impl::Rchannel ch;
    ch.kind = Tkind::proc;
    ch.freq = freq;
    ch.chans = chans;
    ch.isfloat = (flags & samplefloat) != 0;
    ch.flags = (flags & sampleloop) | (ch.isfloat ? samplefloat : 0);
    ch.freqattr = static_cast<float>(freq);
    ch.proc = proc;
    ch.user = user;
    h = impl_->add(std::move(ch));
  }
  log("streamcreate", 0, std::to_string(freq) + ", " + std::to_string(chans) + ", " + flagtext(flags),
      std::to_string(h));
  return h;
}

// Modules are float stereo whatever the flags ask, and one second long: 44100 frames of 8 bytes.
handle Theadlessaudio::musicload(const std::filesystem::path& path, std::uint32_t flags) {
  std::error_code ec;
  handle h = 0;
  if (std::filesystem::is_regular_file(path, ec)) {
    Impl::Rchannel ch;
    ch.kind = Tkind::module;
    ch.freq = fixedfreq;
    ch.chans = 2;
    ch.isfloat = true;
    ch.freqattr = static_cast<float>(fixedfreq);
    ch.flags = (flags & sampleloop) | samplefloat;
    ch.path = path.string();
    ch.length = static_cast<std::int64_t>(fixedfreq) * ch.framebytes();
    h = impl_->add(std::move(ch));
  }
  log("musicload", 0, path.string() + ", " + flagtext(flags), std::to_string(h));
  return h;
}

bool Theadlessaudio::streamfree(handle h) {
  const bool ok = impl_->remove(h, false);
  log("streamfree", h, "", ok ? "1" : "0");
  return ok;
}

bool Theadlessaudio::musicfree(handle h) {
  const bool ok = impl_->remove(h, true);
  log("musicfree", h, "", ok ? "1" : "0");
  return ok;
}

// The read-only calls are not logged: stream procedures call them all the time.
bool Theadlessaudio::channelgetinfo(handle h, Tchannelinfo& info) {
  const auto* ch = impl_->find(h);
  if (!ch) return false;
  info = Tchannelinfo{ch->freq, ch->chans, ch->flags};
  return true;
}

// Fills the buffer with one constant byte value. The read that reaches the end still returns its
// bytes; the next one returns -1. An unknown length leaves nothing to deliver, so the first read
// already returns -1.
std::int32_t Theadlessaudio::channelgetdata(handle h, void* buffer, std::uint32_t length) {
  auto* ch = impl_->find(h);
  if (!ch || ch->kind != Tkind::decoder || !buffer || ch->stopped || ch->ended) return -1;
  const std::uint32_t fb = ch->framebytes();
  // The cap makes the count fit the signed result, then it is rounded down to whole frames: 10
  // bytes at 4 a frame become 8.
  const std::int64_t want = std::min<std::uint32_t>(length, INT32_MAX) / fb * fb;
  const bool loop = (ch->flags & sampleloop) != 0 && ch->length > 0;
  const std::int64_t n = loop ? want : std::min(want, std::max<std::int64_t>(ch->length - ch->pos, 0));
  std::memset(buffer, headlessbyte, static_cast<std::size_t>(n));
  ch->pos += n;
  // A looping read is always filled whole and may pass the end: length 400, position 360 and 80
  // bytes more wrap to 40.
  if (loop) ch->pos %= ch->length;
  if (!loop && ch->pos >= ch->length) ch->ended = true;
  if (n == 0 && ch->ended) return -1;
  return static_cast<std::int32_t>(n);
}

// A decoder counts as playing until it is stopped or runs out, without channelplay and regardless
// of pause. For the other kinds the playing mark comes first, so a channel not started is stopped
// even while the device is paused.
int Theadlessaudio::channelisactive(handle h) {
  const auto* ch = impl_->find(h);
  if (!ch) return activestopped;
  if (ch->kind == Tkind::decoder) return ch->stopped || ch->ended ? activestopped : activeplaying;
  if (!ch->playing) return activestopped;
  return impl_->paused ? activepaused : activeplaying;
}

std::int64_t Theadlessaudio::channelgetlength(handle h) {
  const auto* ch = impl_->find(h);
  return ch ? ch->length : -1;
}

// The negated test also sends NaN to 0, and the cap keeps the frame count within 64 bits. Rounding
// happens in frames, so the result never splits one: 0.5 seconds of 44100 Hz 16-bit stereo is
// 22050 frames, 88200 bytes.
std::int64_t Theadlessaudio::channelseconds2bytes(handle h, double seconds) {
  const auto* ch = impl_->find(h);
  if (!ch) return -1;
  if (!(seconds > 0)) return 0;
  return static_cast<std::int64_t>(std::floor(std::min(seconds * ch->freq, 1e15))) * ch->framebytes();
}

// The integer division drops a partial frame before the conversion.
double Theadlessaudio::channelbytes2seconds(handle h, std::int64_t bytes) {
  const auto* ch = impl_->find(h);
  if (!ch) return -1;
  return static_cast<double>(bytes / ch->framebytes()) / ch->freq;
}

bool Theadlessaudio::channelgetattribute(handle h, Tattrib attrib, float& value) {
  const auto* ch = impl_->find(h);
  if (!ch) return false;
  value = attrib == Tattrib::freq ? ch->freqattr : ch->vol;
  return true;
}

// NaN and negative frequencies are refused. Frequency 0 restores the rate the channel was created
// with; other values are clamped and still count as success, while the log shows the value as
// asked for.
bool Theadlessaudio::channelsetattribute(handle h, Tattrib attrib, float value) {
  auto* ch = impl_->find(h);
  bool ok = ch && !std::isnan(value);
  if (ok && attrib == Tattrib::freq) {
    ok = value >= 0;
    if (ok)
      ch->freqattr = value == 0 ? static_cast<float>(ch->freq) : std::clamp(value, 1.0f, static_cast<float>(maxfreq));
  } else if (ok) {
    ch->vol = std::clamp(value, 0.0f, maxvolume);
  }
  log("channelsetattribute", h, std::string(attrib == Tattrib::freq ? "freq" : "vol") + "=" + realform(value),
      ok ? "1" : "0");
  return ok;
}

bool Theadlessaudio::channelplay(handle h, bool restart) {
  auto* ch = impl_->find(h);
  const bool ok = ch && ch->kind != Tkind::decoder;
  if (ok) ch->playing = true;
  log("channelplay", h, restart ? "restart=1" : "restart=0", ok ? "1" : "0");
  return ok;
}

// Decoders do not use the playing mark, so they need stopped to make channelgetdata refuse.
bool Theadlessaudio::channelstop(handle h) {
  auto* ch = impl_->find(h);
  if (ch) {
    ch->playing = false;
    if (ch->kind == Tkind::decoder) ch->stopped = true;
  }
  log("channelstop", h, "", ch ? "1" : "0");
  return ch != nullptr;
}

// Procedure streams are refused. Modules accept any position, but none is stored. For the rest,
// the position must be in bytes and not past a known length, and is rounded down to a frame: 10
// becomes 8 at 4 bytes a frame.
bool Theadlessaudio::channelsetposition(handle h, std::uint64_t pos, Tposmode mode) {
  auto* ch = impl_->find(h);
  bool ok = ch && ch->kind != Tkind::proc;
  if (ok && ch->kind != Tkind::module) {
    ok = mode == Tposmode::bytes && (ch->length < 0 || pos <= static_cast<std::uint64_t>(ch->length));
    if (ok) {
      ch->pos = static_cast<std::int64_t>(pos / ch->framebytes() * ch->framebytes());
      ch->stopped = ch->ended = false;
    }
  }
  log("channelsetposition", h, std::to_string(pos) + (mode == Tposmode::bytes ? ", bytes" : ", order"), ok ? "1" : "0");
  return ok;
}

// Only the loop bit can change, so a mask of 0 just reads the flags. An unknown handle gives all
// bits set.
std::uint32_t Theadlessaudio::channelflags(handle h, std::uint32_t flags, std::uint32_t mask) {
  auto* ch = impl_->find(h);
  std::uint32_t now = 0xFFFFFFFFu;
  if (ch) {
    const std::uint32_t change = mask & sampleloop;
    ch->flags = (ch->flags & ~change) | (flags & change);
    now = ch->flags;
  }
  log("channelflags", h, flagtext(flags) + ", " + flagtext(mask), flagtext(now));
  return now;
}

// Decoders and kinds outside 1..5 get 0. The default parameters chosen here fix the variant's
// alternative, which fxsetparameters then insists on.
handle Theadlessaudio::channelsetfx(handle h, Tfxkind kind, int priority) {
  const auto* ch = impl_->find(h);
  handle fx = 0;
  const int k = static_cast<int>(kind);
  if (ch && ch->kind != Tkind::decoder && k >= 1 && k <= 5) {
    fx = impl_->next++;
    Tfxparams params;
    switch (kind) {
      case Tfxkind::freeverb:
        params = Tfreeverbparams{};
        break;
      case Tfxkind::echo:
        params = Techoparams{};
        break;
      case Tfxkind::chorus:
        params = Tchorusparams{};
        break;
      case Tfxkind::distortion:
        params = Tdistortionparams{};
        break;
      case Tfxkind::phaser:
        params = Tphaserparams{};
        break;
    }
    impl_->effects.emplace(fx, Impl::Rfx{h, params});
  }
  log("channelsetfx", h, std::string(k >= 1 && k <= 5 ? kindname(kind) : "?") + ", " + std::to_string(priority),
      std::to_string(fx));
  return fx;
}

// The effect must belong to the given channel; naming another channel fails and leaves it in
// place.
bool Theadlessaudio::channelremovefx(handle h, handle fx) {
  const auto it = impl_->effects.find(fx);
  const bool ok = it != impl_->effects.end() && it->second.owner == h;
  if (ok) impl_->effects.erase(it);
  log("channelremovefx", h, std::to_string(fx), ok ? "1" : "0");
  return ok;
}

bool Theadlessaudio::fxgetparameters(handle fx, Tfxparams& params) {
  const auto it = impl_->effects.find(fx);
  if (it == impl_->effects.end()) return false;
  params = it->second.params;
  return true;
}

bool Theadlessaudio::fxsetparameters(handle fx, const Tfxparams& params) {
  const auto it = impl_->effects.find(fx);
  // Equal indexes mean the same kind of effect, so an echo cannot be given chorus parameters.
  const bool ok = it != impl_->effects.end() && it->second.params.index() == params.index();
  if (ok) it->second.params = params;
  log("fxsetparameters", fx, "", ok ? "1" : "0");
  return ok;
}

// ---- the process-wide layer ----------------------------------------------------------------

namespace {
// Read by stream procedures on the mixer thread, set on the window thread.
std::atomic<Taudiolayer*> installed{nullptr};
}  // namespace

Theadlessaudio& headlessaudio() {
  static Theadlessaudio layer;
  return layer;
}

// The pointer is loaded once, so a change between the test and the use cannot yield null.
Taudiolayer& audiolayer() {
  Taudiolayer* layer = installed.load();
  return layer ? *layer : headlessaudio();
}

// Only the pointer is stored: the layer must outlive its time as the installed one. Null brings
// back the headless layer.
void setaudiolayer(Taudiolayer* layer) { installed.store(layer); }

}  // namespace vm::audio
