// The real audio layer: the channel table, the mixer (pull, resample,
// effects, volume, sum), the output ring with SDL's callback, and the silent
// clock for machines without a sound device.
//
// Sections: channels; pulling and resampling; the layer's state; output
// threads; the calls of the layer.
//
// Lock order: mixlock (one block of the mix) -> a channel's lock -> the
// table lock -> a decoder's lock (a procedure calling getdata). No code takes
// the table lock while holding a channel's lock except through a procedure,
// and no call of the window thread holds two channel locks.
#include "platform/audiomixer.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unordered_map>

#include "platform/audiodecode.h"
#include "platform/audiodsp.h"
#include "platform/audioresample.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vm::audio {

namespace {

constexpr std::size_t blockframes = 512;  // one mix step: 11.6 ms at 44100 Hz
constexpr std::size_t ringframes = 4096;  // ring between the mixer and the device (its most)
constexpr Uint16 devicebuffer = 1024;     // frames per SDL callback

// Set while a stream procedure runs on this thread: calls that change the
// layer are refused then (a procedure freeing its own stream would deadlock).
thread_local bool inproc = false;

// Shared by every instance of the layer, so that no handle is ever reused
// in a run, even across a layer replaced by another.
std::atomic<handle> nexthandle{1};

// Flushes denormals to zero while mixing: decaying reverb and echo tails
// would otherwise cost a hundred times more in the silent 8-second pads.
class Tftzguard {
 public:
#if defined(__SSE__)
  Tftzguard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
  ~Tftzguard() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#endif
};

// ---- channels ------------------------------------------------------------------------------
enum class Tkind { decoder, file, proc, module };

struct Tfxslot {
  handle h = 0;
  int priority = 0;
  std::unique_ptr<Teffect> fx;
};

struct Tchannel {
  Tchannel(Tkind k, handle hh, std::uint32_t f, std::uint32_t c, bool fl)
      : kind(k), h(hh), freq(f), chans(c), isfloat(fl), freqattr(static_cast<float>(f)) {}

  // Fixed at creation: read without the lock.
  const Tkind kind;
  const handle h;
  const std::uint32_t freq, chans;
  const bool isfloat;
  std::int64_t lengthframes = -1;
  std::uint32_t framebytes() const { return chans * (isfloat ? 4u : 2u); }

  // Read without the lock (procedures may ask).
  std::atomic<std::uint32_t> flags{0};
  std::atomic<float> freqattr;
  std::atomic<float> vol{1.0f};
  std::atomic<int> state{activestopped};  // decoders: active; others: playing

  std::mutex m;
  // Under m.
  bool freed = false;
  bool ended = false;                 // a playable channel ran out of source
  bool positioned = false;            // a position was set since it last played
  std::unique_ptr<Tdecoder> decoder;  // decoders and file streams
  std::unique_ptr<Tmodule> module;
  Tstreamproc proc = nullptr;
  void* user = nullptr;
  std::vector<Tfxslot> fx;
  // Source frames (mono, or stereo for two channels and more) and where
  // playback reads them.
  Tresampler rs;
  bool srcended = false;
  std::size_t padded = 0;  // frames of silence added after the source's end
  float lastvol = -1;      // the volume the last block ended at; -1: none yet
  std::vector<float> raw;  // a procedure's or decoder's bytes (float storage for alignment)

  void resetplayback() {
    rs.reset(chans == 1 ? 1 : 2);
    srcended = false;
    padded = 0;
    lastvol = -1;
    for (auto& slot : fx) slot.fx->reset();
  }
  // What a freed channel held, to be destroyed once its lock is let go: a
  // decoder, a module or an effect's lines take a while to free, and the
  // mixer may be waiting for the lock meanwhile.
  struct Tremains {
    std::unique_ptr<Tdecoder> decoder;
    std::unique_ptr<Tmodule> module;
    std::vector<Tfxslot> fx;
    Tresampler rs;
    std::vector<float> raw;
  };
  Tremains release() {
    freed = true;
    Tremains gone{std::move(decoder), std::move(module), std::move(fx), std::move(rs), std::move(raw)};
    decoder.reset();
    module.reset();
    proc = nullptr;
    fx.clear();
    rs = Tresampler();
    raw.clear();
    state.store(activestopped);
    return gone;
  }
  bool playable() const { return kind != Tkind::decoder; }
};

using Tchannelptr = std::shared_ptr<Tchannel>;

// ---- pulling and resampling -------------------------------------------------------------
// A sample as the mix takes it: non-finite values (a broken float stream)
// become silence.
inline float finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// -1..1, and NaN (which std::clamp passes on) as silence.
inline float clampsample(float v) {
  if (v >= -1.0f && v <= 1.0f) return v;
  return v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : 0.0f;
}

// Appends frames of raw samples: one channel as mono, two as stereo; more:
// the even ones averaged to the left, the odd ones to the right.
void append(Tchannel& ch, const void* raw, std::size_t frames) {
  const std::uint32_t c = ch.chans;
  auto sample = [&](std::size_t i) {
    return ch.isfloat ? finite(static_cast<const float*>(raw)[i])
                      : static_cast<float>(static_cast<const std::int16_t*>(raw)[i]) * (1.0f / 32768.0f);
  };
  float* l = ch.rs.tail(0, frames);
  if (c == 1) {
    for (std::size_t f = 0; f < frames; ++f) l[f] = sample(f);
  } else {
    float* r = ch.rs.tail(1, frames);
    for (std::size_t f = 0; f < frames; ++f) {
      const std::size_t base = f * c;
      if (c == 2) {
        l[f] = sample(base);
        r[f] = sample(base + 1);
      } else {
        float sl = 0, sr = 0;
        for (std::uint32_t k = 0; k < c; ++k) (k % 2 == 0 ? sl : sr) += sample(base + k);
        l[f] = sl / static_cast<float>((c + 1) / 2);
        r[f] = sr / static_cast<float>(c / 2);
      }
    }
  }
  ch.rs.commit(frames);
}

// Adds count frames of source (fewer, then srcended, at the end).
void pull(Tchannel& ch, std::size_t count, std::uint32_t rate) {
  const std::size_t fb = ch.framebytes();
  switch (ch.kind) {
    case Tkind::proc: {
      const std::size_t bytes = count * fb;
      ch.raw.resize((bytes + 3) / 4);
      inproc = true;
      const std::uint32_t r = ch.proc(ch.h, ch.raw.data(), static_cast<std::uint32_t>(bytes), ch.user);
      inproc = false;
      const std::size_t got = std::min<std::size_t>(r & ~streamprocend, bytes) / fb;
      append(ch, ch.raw.data(), got);
      if (r & streamprocend) {
        ch.srcended = true;
      } else {
        ch.rs.silence(count - got);  // a short return is silence, never the end
      }
      break;
    }
    case Tkind::file: {
      const std::size_t bytes = count * fb;
      ch.raw.resize((bytes + 3) / 4);
      const std::int32_t r = ch.decoder->getdata(ch.raw.data(), static_cast<std::uint32_t>(bytes));
      if (r > 0) append(ch, ch.raw.data(), static_cast<std::size_t>(r) / fb);
      if (!ch.decoder->active()) ch.srcended = true;
      break;
    }
    case Tkind::module: {
      const std::size_t got = ch.module->read(rate, count, ch.rs.tail(0, count), ch.rs.tail(1, count));
      ch.rs.commit(got);
      if (got < count) ch.srcended = true;
      break;
    }
    case Tkind::decoder:
      ch.srcended = true;
      break;
  }
}

// Source for the resampler: at least count more frames, silence once the
// source has ended.
class Tpuller final : public Tresampler::Tfeed {
 public:
  Tpuller(Tchannel& ch, std::uint32_t rate) : ch_(ch), rate_(rate) {}
  void more(std::size_t count) override { upto(ch_.rs.ahead() + count); }
  // Until `needed` frames are held from the read position on.
  void upto(std::size_t needed) {
    while (!ch_.srcended && ch_.rs.ahead() < needed)
      pull(ch_, std::max<std::size_t>(needed - ch_.rs.ahead(), 64), rate_);
    if (ch_.rs.ahead() < needed) {
      ch_.padded += needed - ch_.rs.ahead();
      ch_.rs.silence(needed - ch_.rs.ahead());
    }
  }

 private:
  Tchannel& ch_;
  const std::uint32_t rate_;
};

// Renders n frames of the channel at the output rate into work (stereo):
// resampled, then the effects. Returns the frames that carry source; ended
// is set when the source is used up.
std::size_t renderchannel(Tchannel& ch, float* work, std::size_t n, std::uint32_t rate, Tresampler::Tpolicy policy,
                          bool& ended) {
  const double step = static_cast<double>(ch.freqattr.load(std::memory_order_relaxed)) / rate;
  ch.rs.prepare(step, policy);
  Tpuller feed(ch, rate);
  feed.upto(ch.rs.lookahead(n, step));
  // The padding sits at the end, so it is all still ahead while source is.
  const std::size_t limit = !ch.srcended                ? std::numeric_limits<std::size_t>::max()
                            : ch.rs.ahead() > ch.padded ? ch.rs.ahead() - ch.padded
                                                        : 0;
  const std::size_t produced = ch.rs.render(work, n, step, limit, feed);
  ended = ch.srcended && ch.rs.ahead() <= ch.padded;
  if (produced < n) std::fill(work + 2 * produced, work + 2 * n, 0.0f);
  for (auto& slot : ch.fx) slot.fx->process(work, produced);
  return produced;
}

// out[k] += in[k] * v for k < count: the sum of every sounding channel into
// the block. Eight lanes at a time where the processor has AVX, in the same
// operations (a multiply rounded, then an add: AVX alone fuses nothing), so
// the same bits as four.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("avx"))) void addscaledavx(float* out, const float* in, std::size_t count, float v) {
  for (std::size_t k = 0; k < count; ++k) out[k] += in[k] * v;
}
#endif

void addscaled(float* out, const float* in, std::size_t count, float v) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) return addscaledavx(out, in, count, v);
#endif
  for (std::size_t k = 0; k < count; ++k) out[k] += in[k] * v;
}

// ---- the ring between the mixer and SDL's callback ------------------------------------
// One producer (the mixer thread), one consumer (the callback).
class Tring {
 public:
  explicit Tring(std::size_t frames) : buffer_(2 * frames), capacity_(frames) {}
  std::size_t available() const {
    return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
  }
  std::size_t space() const { return capacity_ - available(); }
  void push(const float* src, std::size_t n) {
    const std::size_t h = head_.load(std::memory_order_relaxed);
    n = std::min(n, capacity_ - (h - tail_.load(std::memory_order_acquire)));
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t at = (h + k) % capacity_;
      buffer_[2 * at] = src[2 * k];
      buffer_[2 * at + 1] = src[2 * k + 1];
    }
    head_.store(h + n, std::memory_order_release);
  }
  std::size_t pop(float* dst, std::size_t n) {
    const std::size_t t = tail_.load(std::memory_order_relaxed);
    n = std::min(n, head_.load(std::memory_order_acquire) - t);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t at = (t + k) % capacity_;
      dst[2 * k] = buffer_[2 * at];
      dst[2 * k + 1] = buffer_[2 * at + 1];
    }
    tail_.store(t + n, std::memory_order_release);
    return n;
  }
  // Only while the consumer cannot run.
  void clear() { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  std::vector<float> buffer_;
  const std::size_t capacity_;
  std::atomic<std::size_t> head_{0}, tail_{0};
};

}  // namespace

// ---- the layer's state ---------------------------------------------------------------------
struct Tmixeraudio::Impl {
  explicit Impl(std::uint32_t r) : rate(r) {}

  std::uint32_t rate;  // changed only by init while nothing runs and no channel exists

  std::mutex tablelock;
  std::unordered_map<handle, Tchannelptr> channels;  // under tablelock
  std::unordered_map<handle, handle> fxowner;        // effect -> channel, under tablelock
  std::vector<Tchannelptr> playables;                // under tablelock
  std::atomic<std::uint64_t> playversion{0};

  std::mutex mixlock;                // held for one block of the mix
  std::vector<Tchannelptr> mixcopy;  // under mixlock
  std::uint64_t mixversion = ~std::uint64_t{0};
  std::vector<float> work;  // under mixlock

  std::atomic<bool> paused{false}, quit{false};
  bool running = false, silentmode = false;  // window thread only
  std::thread thread;
  SDL_AudioDeviceID device = 0;
  bool sdlaudio = false;
  Tring ring{ringframes};
  // How far the mixer fills the ring ahead of the callback: what one
  // callback takes, at least two blocks. All of it is heard before a sound
  // that starts now, so it holds no more than the callback needs, and a
  // sound is heard within one to two callback periods. The mixer refills
  // it right after each callback, so it still has the period less a
  // block's mixing to keep up.
  std::size_t ringtarget = 2 * blockframes;  // set by init before the thread starts
  std::mutex waitlock;
  std::condition_variable datacv, spacecv;
  std::atomic<double> bufferseconds{0.0};
  // Changes of a frequency attribute, counted; how long the mix has gone
  // without one, and whether they come in a glide (under mixlock).
  std::atomic<std::uint64_t> freqmoves{0};
  std::uint64_t seenmoves = 0;
  std::size_t sincemove = Tresampler::settle;
  bool gliding = false;

  handle newhandle() {
    handle h = nexthandle.fetch_add(1);
    if (h == 0) h = nexthandle.fetch_add(1);  // after 2^32 creations
    return h;
  }
  Tchannelptr find(handle h) {
    if (h == 0) return nullptr;
    std::lock_guard lock(tablelock);
    const auto it = channels.find(h);
    return it == channels.end() ? nullptr : it->second;
  }
  void add(const Tchannelptr& ch) {
    std::lock_guard lock(tablelock);
    channels.emplace(ch->h, ch);
    if (ch->playable()) {
      playables.push_back(ch);
      playversion.fetch_add(1);
    }
  }
  bool remove(handle h, bool module);
  // Runs f on the effect under its channel's lock; false for an unknown effect.
  template <typename F>
  bool withfx(handle fx, F&& f) {
    Tchannelptr ch;
    {
      std::lock_guard lock(tablelock);
      const auto it = fxowner.find(fx);
      if (it == fxowner.end()) return false;
      const auto owner = channels.find(it->second);
      if (owner == channels.end()) return false;
      ch = owner->second;
    }
    std::lock_guard lock(ch->m);
    for (auto& slot : ch->fx) {
      if (slot.h == fx) return f(*slot.fx);
    }
    return false;
  }
  // patient: offline (render), where the mix may wait for a converter.
  void mixblock(float* out, std::size_t n, bool patient);
  void notifyall() {
    std::lock_guard lock(waitlock);
    datacv.notify_all();
    spacecv.notify_all();
  }
  // Room in the ring for another block below the target.
  bool room() const { return ring.available() + blockframes <= ringtarget; }
  void deviceloop();
  void silentloop();
  static void SDLCALL callback(void* self, Uint8* stream, int len);
  void declick(float* out, std::size_t got, std::size_t frames);
  // The output stopped for a pause, and its last sample (the callback's
  // thread only).
  bool edgepaused = false;
  float edgelast[2] = {0.0f, 0.0f};
};

bool Tmixeraudio::Impl::remove(handle h, bool module) {
  Tchannelptr ch;
  {
    std::lock_guard lock(tablelock);
    const auto it = channels.find(h);
    if (it == channels.end() || (it->second->kind == Tkind::module) != module) return false;
    ch = it->second;
    channels.erase(it);
    std::erase_if(fxowner, [h](const auto& entry) { return entry.second == h; });
    if (ch->playable()) {
      std::erase(playables, ch);
      playversion.fetch_add(1);
    }
  }
  // Waits for the mixer to leave the channel; it never enters it again.
  Tchannel::Tremains gone;
  std::lock_guard lock(ch->m);
  gone = ch->release();
  return true;
}

// SoX converters a block of the output threads may make itself, for sounds
// that start at a steady step (each up to a millisecond or two); beyond
// them a sound starts on the sinc until its converter is made elsewhere.
constexpr int makesperblock = 1;
// SoX converters that start in one block (each costs about a fifth of a
// millisecond in its first block).
constexpr int takeoversperblock = 6;

void Tmixeraudio::Impl::mixblock(float* out, std::size_t n, bool patient) {
  Tftzguard ftz;
  if (mixversion != playversion.load()) {
    std::lock_guard lock(tablelock);
    mixcopy = playables;
    mixversion = playversion.load();
  }
  std::fill(out, out + 2 * n, 0.0f);
  work.resize(2 * n);
  // The steps move when frequencies change again within the time a new step
  // must hold (as they do every 20 ms in slow motion); a single change (a
  // sound pitched once, a new game speed) is no move.
  const std::uint64_t moves = freqmoves.load(std::memory_order_relaxed);
  if (moves != seenmoves) {
    gliding = sincemove < Tresampler::settle;
    sincemove = 0;
    seenmoves = moves;
  } else {
    sincemove = std::min(sincemove + n, Tresampler::settle);
    gliding = gliding && sincemove < Tresampler::settle;
  }
  int makes = makesperblock, takeovers = takeoversperblock;
  for (const auto& ch : mixcopy) {
    if (ch->state.load(std::memory_order_relaxed) != activeplaying) continue;
    std::lock_guard lock(ch->m);
    if (ch->freed || ch->state.load() != activeplaying) continue;
    bool ended = false;
    ch->rs.moving(gliding);
    const std::size_t produced = renderchannel(*ch, work.data(), n, rate, {patient, &makes, &takeovers}, ended);
    // A volume change is ramped over the block: the engine moves volumes
    // in steps of 20 ms (fades, ducking), which would otherwise click.
    const float v = ch->vol.load(std::memory_order_relaxed);
    const float from = ch->lastvol < 0 ? v : ch->lastvol;
    if (from == v) {
      addscaled(out, work.data(), 2 * produced, v);
    } else if (produced > 0) {
      const float step = (v - from) / static_cast<float>(produced);
      for (std::size_t f = 0; f < produced; ++f) {
        const float g = from + step * static_cast<float>(f + 1);
        out[2 * f] += work[2 * f] * g;
        out[2 * f + 1] += work[2 * f + 1] * g;
      }
    }
    ch->lastvol = v;
    if (ended) {
      ch->ended = true;
      ch->state.store(activestopped);
    }
  }
  for (std::size_t k = 0; k < 2 * n; ++k) out[k] = clampsample(out[k]);
}

// ---- output threads ------------------------------------------------------------------------
// Copies from the ring; waits up to one buffer for the mixer, then pads with
// silence. While paused it waits the buffer's length, so a driver without a
// clock of its own (SDL's disk writer) still runs at the real-time rate.
void SDLCALL Tmixeraudio::Impl::callback(void* userdata, Uint8* stream, int len) {
  auto* self = static_cast<Impl*>(userdata);
  auto* out = reinterpret_cast<float*>(stream);
  const std::size_t frames = static_cast<std::size_t>(len) / (2 * sizeof(float));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(self->bufferseconds.load());
  std::size_t got = 0;
  for (;;) {
    if (!self->paused.load()) got += self->ring.pop(out + 2 * got, frames - got);
    if (got == frames || self->quit.load()) break;
    {
      std::lock_guard lock(self->waitlock);
      self->spacecv.notify_all();
    }
    std::unique_lock lock(self->waitlock);
    if (!self->datacv.wait_until(lock, deadline, [self] {
          return self->quit.load() || (!self->paused.load() && self->ring.available() > 0);
        })) {
      break;
    }
  }
  self->declick(out, got, frames);
  std::lock_guard lock(self->waitlock);
  self->spacecv.notify_all();
}

// A pause cuts the output and a start resumes it mid-swing: going into the
// pause the output glides from its last sample to zero, and coming out it
// swells in, each over a millisecond or so, so neither edge clicks.
// (Silence for want of data, at the end of every sound, stays as it is.)
void Tmixeraudio::Impl::declick(float* out, std::size_t got, std::size_t frames) {
  constexpr std::size_t ramp = 64;
  if (got > 0 && edgepaused) {
    for (std::size_t k = 0; k < std::min(ramp, got); ++k) {
      const float gain = static_cast<float>(k + 1) / (ramp + 1);
      out[2 * k] *= gain;
      out[2 * k + 1] *= gain;
    }
    edgepaused = false;
  }
  if (got > 0) {
    edgelast[0] = out[2 * got - 2];
    edgelast[1] = out[2 * got - 1];
  }
  if (got == frames) return;
  if (!paused.load()) {
    std::fill(out + 2 * got, out + 2 * frames, 0.0f);
    edgelast[0] = edgelast[1] = 0.0f;
    return;
  }
  // Only a pause that cut a sound short swells back in; output paused in
  // silence resumes exactly.
  if (edgelast[0] != 0.0f || edgelast[1] != 0.0f) edgepaused = true;
  for (std::size_t k = got; k < frames; ++k) {
    const std::size_t n = k - got;
    const float gain = n < ramp ? static_cast<float>(ramp - 1 - n) / ramp : 0.0f;
    out[2 * k] = edgelast[0] * gain;
    out[2 * k + 1] = edgelast[1] * gain;
  }
  edgelast[0] = edgelast[1] = 0.0f;
}

void Tmixeraudio::Impl::deviceloop() {
  std::vector<float> block(2 * blockframes);
  while (!quit.load()) {
    {
      std::unique_lock lock(waitlock);
      spacecv.wait_for(lock, std::chrono::milliseconds(10), [this] { return quit.load() || (!paused.load() && room()); });
    }
    if (quit.load() || paused.load() || !room()) continue;
    {
      std::lock_guard lock(mixlock);
      if (paused.load()) continue;
      mixblock(block.data(), blockframes, false);
      ring.push(block.data(), blockframes);
    }
    std::lock_guard lock(waitlock);
    datacv.notify_all();
  }
}

// No device: the mix is pulled block by block on a real-time clock and
// thrown away, so procedures run as they would with sound.
void Tmixeraudio::Impl::silentloop() {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<clock::duration>(
      std::chrono::duration<double>(static_cast<double>(blockframes) / rate));
  std::vector<float> block(2 * blockframes);
  auto next = clock::now();
  while (!quit.load()) {
    {
      std::unique_lock lock(waitlock);
      if (paused.load()) {
        spacecv.wait_for(lock, std::chrono::milliseconds(20), [this] { return quit.load() || !paused.load(); });
        next = clock::now();
        continue;
      }
      if (spacecv.wait_until(lock, next, [this] { return quit.load() || paused.load(); })) continue;
    }
    {
      std::lock_guard lock(mixlock);
      if (!paused.load()) mixblock(block.data(), blockframes, false);
    }
    next += period;
    if (clock::now() - next > std::chrono::milliseconds(200)) next = clock::now();
  }
}

// ---- the calls of the layer ---------------------------------------------------------------

Tmixeraudio::Tmixeraudio(std::uint32_t rate)
    : impl_(std::make_unique<Impl>(rate >= 8000 && rate <= 192000 ? rate : 44100)) {
  Tresampler::warmup();  // not on the mixer's thread at the first glide
}

Tmixeraudio::~Tmixeraudio() { free(); }

std::uint32_t Tmixeraudio::mixrate() const { return impl_->rate; }
bool Tmixeraudio::silent() const { return impl_->running && impl_->silentmode; }

bool Tmixeraudio::render(float* out, std::size_t frames) {
  if (impl_->running || inproc) return false;
  std::lock_guard lock(impl_->mixlock);
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(blockframes, frames - done);
    if (impl_->paused.load()) {
      std::fill(out + 2 * done, out + 2 * (done + n), 0.0f);
    } else {
      impl_->mixblock(out + 2 * done, n, true);
    }
    done += n;
  }
  return true;
}

bool Tmixeraudio::init(std::uint32_t freq) {
  Impl& s = *impl_;
  if (s.running || inproc) return false;
  {
    std::lock_guard lock(s.tablelock);
    if (freq >= 8000 && freq <= 192000 && s.channels.empty()) s.rate = freq;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    s.sdlaudio = true;
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(s.rate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = devicebuffer;
    want.callback = &Impl::callback;
    want.userdata = &s;
    s.bufferseconds.store(static_cast<double>(devicebuffer) / s.rate);
    s.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (s.device == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      s.sdlaudio = false;
    } else {
      s.bufferseconds.store(static_cast<double>(have.samples) / s.rate);
      const std::size_t blocks = (std::size_t{have.samples} + blockframes - 1) / blockframes;
      s.ringtarget = std::clamp<std::size_t>(blocks * blockframes, 2 * blockframes, ringframes);
    }
  }
  s.silentmode = s.device == 0;
  s.quit.store(false);
  s.ring.clear();
  s.running = true;
  s.thread = std::thread([&s] {
    pthread_setname_np(pthread_self(), "vm-mixer");
    // The device's thread waits for this one at every callback, and SDL
    // runs its own above the rest of the machine: at the priority it gives
    // itself, the mixer keeps up on a busy machine as that thread does
    // (where the system refuses, both stay where they are).
    if (!s.silentmode) SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
    s.silentmode ? s.silentloop() : s.deviceloop();
  });
  if (s.device != 0) SDL_PauseAudioDevice(s.device, 0);
  return s.device != 0;
}

bool Tmixeraudio::start() {
  if (inproc) return false;
  impl_->paused.store(false);
  impl_->notifyall();
  return true;
}

bool Tmixeraudio::pause() {
  if (inproc) return false;
  impl_->paused.store(true);
  std::lock_guard lock(impl_->mixlock);  // a block in progress ends first
  return true;
}

bool Tmixeraudio::stop() {
  if (!pause()) return false;
  if (impl_->device != 0) {
    SDL_LockAudioDevice(impl_->device);
    impl_->ring.clear();
    SDL_UnlockAudioDevice(impl_->device);
  }
  return true;
}

void Tmixeraudio::free() {
  Impl& s = *impl_;
  if (inproc) return;
  if (s.running) {
    s.quit.store(true);
    s.notifyall();
    if (s.device != 0) SDL_CloseAudioDevice(s.device);
    s.device = 0;
    s.thread.join();
    if (s.sdlaudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.sdlaudio = false;
    s.running = false;
  }
  std::unordered_map<handle, Tchannelptr> all;
  {
    std::lock_guard lock(s.tablelock);
    all.swap(s.channels);
    s.fxowner.clear();
    s.playables.clear();
    s.playversion.fetch_add(1);
  }
  for (auto& [h, ch] : all) {
    Tchannel::Tremains gone;
    std::lock_guard lock(ch->m);
    gone = ch->release();
  }
  std::lock_guard lock(s.mixlock);
  s.mixcopy.clear();
  s.paused.store(false);
}

handle Tmixeraudio::streamcreatefile(const std::filesystem::path& path, std::uint32_t flags) {
  if (inproc) return 0;
  auto source = opensource(path, (flags & samplefloat) != 0);
  if (!source) return 0;
  const bool decode = (flags & streamdecode) != 0;
  auto ch = std::make_shared<Tchannel>(decode ? Tkind::decoder : Tkind::file, impl_->newhandle(), source->freq,
                                       source->chans, source->isfloat);
  ch->lengthframes = source->frames;
  ch->flags.store((flags & sampleloop) | (ch->isfloat ? samplefloat : 0) | (decode ? streamdecode : 0));
  ch->decoder = std::make_unique<Tdecoder>(std::move(source));
  ch->decoder->setloop((flags & sampleloop) != 0);
  ch->state.store(decode ? activeplaying : activestopped);
  ch->resetplayback();
  impl_->add(ch);
  return ch->h;
}

handle Tmixeraudio::streamcreate(std::uint32_t freq, std::uint32_t chans, std::uint32_t flags, Tstreamproc proc,
                                 void* user) {
  if (inproc || !proc || freq < 1 || freq > maxfreq || chans < 1 || chans > maxchans) return 0;
  auto ch = std::make_shared<Tchannel>(Tkind::proc, impl_->newhandle(), freq, chans, (flags & samplefloat) != 0);
  ch->flags.store((flags & sampleloop) | (ch->isfloat ? samplefloat : 0));
  ch->proc = proc;
  ch->user = user;
  ch->resetplayback();
  impl_->add(ch);
  return ch->h;
}

handle Tmixeraudio::musicload(const std::filesystem::path& path, std::uint32_t flags) {
  if (inproc) return 0;
  const bool loop = (flags & sampleloop) != 0;
  std::unique_ptr<Tmodule> mod = Tmodule::open(path, loop);
  if (!mod) return 0;
  const std::uint32_t rate = impl_->rate;
  auto ch = std::make_shared<Tchannel>(Tkind::module, impl_->newhandle(), rate, 2, true);
  ch->lengthframes = static_cast<std::int64_t>(mod->seconds() * rate);
  ch->flags.store((loop ? sampleloop : 0) | samplefloat);
  ch->module = std::move(mod);
  ch->resetplayback();
  impl_->add(ch);
  return ch->h;
}

bool Tmixeraudio::streamfree(handle h) { return !inproc && h != 0 && impl_->remove(h, false); }
bool Tmixeraudio::musicfree(handle h) { return !inproc && h != 0 && impl_->remove(h, true); }

bool Tmixeraudio::channelgetinfo(handle h, Tchannelinfo& info) {
  const auto ch = impl_->find(h);
  if (!ch) return false;
  info.freq = ch->freq;
  info.chans = ch->chans;
  info.flags = ch->flags.load();
  return true;
}

std::int32_t Tmixeraudio::channelgetdata(handle h, void* buffer, std::uint32_t length) {
  const auto ch = impl_->find(h);
  if (!ch || ch->kind != Tkind::decoder || !buffer) return -1;
  std::lock_guard lock(ch->m);
  if (ch->freed) return -1;
  const std::int32_t r = ch->decoder->getdata(buffer, length);
  ch->state.store(ch->decoder->active() ? activeplaying : activestopped);
  return r;
}

int Tmixeraudio::channelisactive(handle h) {
  const auto ch = impl_->find(h);
  if (!ch) return activestopped;
  const int st = ch->state.load();
  if (st == activeplaying && ch->playable() && impl_->paused.load()) return activepaused;
  return st;
}

std::int64_t Tmixeraudio::channelgetlength(handle h) {
  const auto ch = impl_->find(h);
  if (!ch || ch->lengthframes < 0) return -1;
  return ch->lengthframes * ch->framebytes();
}

std::int64_t Tmixeraudio::channelseconds2bytes(handle h, double seconds) {
  const auto ch = impl_->find(h);
  if (!ch) return -1;
  if (!(seconds > 0)) return 0;
  const double frames = std::floor(std::min(seconds * ch->freq, 1e15));
  return static_cast<std::int64_t>(frames) * ch->framebytes();
}

double Tmixeraudio::channelbytes2seconds(handle h, std::int64_t bytes) {
  const auto ch = impl_->find(h);
  if (!ch) return -1;
  return static_cast<double>(bytes / ch->framebytes()) / ch->freq;
}

bool Tmixeraudio::channelgetattribute(handle h, Tattrib attrib, float& value) {
  const auto ch = impl_->find(h);
  if (!ch) return false;
  switch (attrib) {
    case Tattrib::freq:
      value = ch->freqattr.load();
      return true;
    case Tattrib::vol:
      value = ch->vol.load();
      return true;
  }
  return false;
}

bool Tmixeraudio::channelsetattribute(handle h, Tattrib attrib, float value) {
  if (inproc || std::isnan(value)) return false;
  const auto ch = impl_->find(h);
  if (!ch) return false;
  switch (attrib) {
    case Tattrib::freq: {
      if (value < 0) return false;
      const float to = value == 0 ? static_cast<float>(ch->freq) : std::clamp(value, 1.0f, static_cast<float>(maxfreq));
      if (ch->freqattr.exchange(to) != to) impl_->freqmoves.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
    case Tattrib::vol:
      ch->vol.store(std::clamp(value, 0.0f, maxvolume));
      return true;
  }
  return false;
}

bool Tmixeraudio::channelplay(handle h, bool restart) {
  if (inproc) return false;
  const auto ch = impl_->find(h);
  if (!ch || !ch->playable()) return false;
  std::lock_guard lock(ch->m);
  if (ch->freed) return false;
  if (restart || ch->ended) {
    if (!ch->positioned) {
      if (ch->decoder) ch->decoder->setposition(0);
      if (ch->module) ch->module->setseconds(0);
    }
    ch->resetplayback();
    ch->ended = false;
  }
  ch->positioned = false;
  ch->state.store(activeplaying);
  return true;
}

bool Tmixeraudio::channelstop(handle h) {
  if (inproc) return false;
  const auto ch = impl_->find(h);
  if (!ch) return false;
  std::lock_guard lock(ch->m);  // waits for a running procedure
  if (ch->freed) return false;
  if (ch->decoder && ch->kind == Tkind::decoder) ch->decoder->stop();
  ch->state.store(activestopped);
  return true;
}

bool Tmixeraudio::channelsetposition(handle h, std::uint64_t pos, Tposmode mode) {
  if (inproc) return false;
  const auto ch = impl_->find(h);
  if (!ch || ch->kind == Tkind::proc) return false;
  std::lock_guard lock(ch->m);
  if (ch->freed) return false;
  if (ch->kind == Tkind::module) {
    if (mode == Tposmode::musicorder) {
      if (!ch->module->setorder(pos)) return false;
    } else {
      if (ch->lengthframes >= 0 && pos / 8 > static_cast<std::uint64_t>(ch->lengthframes)) return false;
      ch->module->setseconds(static_cast<double>(pos / 8) / ch->freq);
    }
  } else {
    if (mode != Tposmode::bytes || pos > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return false;
    }
    if (!ch->decoder->setposition(static_cast<std::int64_t>(pos / ch->framebytes()))) return false;
    if (ch->kind == Tkind::decoder) ch->state.store(activeplaying);
  }
  if (ch->playable()) {
    // The new position is heard at once, and a restart keeps it.
    ch->resetplayback();
    ch->positioned = true;
    ch->ended = false;
  }
  return true;
}

std::uint32_t Tmixeraudio::channelflags(handle h, std::uint32_t flags, std::uint32_t mask) {
  if (inproc) return 0xFFFFFFFFu;
  const auto ch = impl_->find(h);
  if (!ch) return 0xFFFFFFFFu;
  std::lock_guard lock(ch->m);
  if (ch->freed) return 0xFFFFFFFFu;
  const std::uint32_t change = mask & sampleloop;
  const std::uint32_t now = (ch->flags.load() & ~change) | (flags & change);
  ch->flags.store(now);
  const bool loop = (now & sampleloop) != 0;
  if (ch->decoder) ch->decoder->setloop(loop);
  if (ch->module) ch->module->setloop(loop);
  return now;
}

handle Tmixeraudio::channelsetfx(handle h, Tfxkind kind, int priority) {
  if (inproc) return 0;
  const auto ch = impl_->find(h);
  if (!ch || !ch->playable()) return 0;
  auto fx = makeeffect(kind, impl_->rate);
  if (!fx) return 0;
  const handle fh = impl_->newhandle();
  {
    std::lock_guard lock(impl_->tablelock);
    if (!impl_->channels.contains(h)) return 0;
    impl_->fxowner[fh] = h;
  }
  std::lock_guard lock(ch->m);
  if (ch->freed) return 0;
  const auto at =
      std::find_if(ch->fx.begin(), ch->fx.end(), [priority](const Tfxslot& s) { return s.priority < priority; });
  ch->fx.insert(at, Tfxslot{fh, priority, std::move(fx)});
  return fh;
}

bool Tmixeraudio::channelremovefx(handle h, handle fx) {
  if (inproc || fx == 0) return false;
  Tchannelptr ch;
  {
    std::lock_guard lock(impl_->tablelock);
    const auto it = impl_->fxowner.find(fx);
    if (it == impl_->fxowner.end() || it->second != h) return false;
    impl_->fxowner.erase(it);
    const auto owner = impl_->channels.find(h);
    if (owner == impl_->channels.end()) return false;
    ch = owner->second;
  }
  std::unique_ptr<Teffect> gone;  // its lines freed once the lock is let go
  std::lock_guard lock(ch->m);
  const auto it = std::find_if(ch->fx.begin(), ch->fx.end(), [fx](const Tfxslot& s) { return s.h == fx; });
  if (it != ch->fx.end()) {
    gone = std::move(it->fx);
    ch->fx.erase(it);
  }
  return true;
}

bool Tmixeraudio::fxgetparameters(handle fx, Tfxparams& params) {
  if (inproc) return false;
  return impl_->withfx(fx, [&](Teffect& e) {
    params = e.parameters();
    return true;
  });
}

bool Tmixeraudio::fxsetparameters(handle fx, const Tfxparams& params) {
  if (inproc) return false;
  return impl_->withfx(fx, [&](Teffect& e) { return e.setparameters(params); });
}

}  // namespace vm::audio
