// The mixer's resampler: the SoX resampler at a steady step, its converters
// made on a thread of their own; polyphase tables of a Kaiser-windowed sinc,
// built once per kernel width and shared, while the step moves; and the
// planar source buffer of a channel.
#include "platform/audioresample.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace vm::audio {

namespace {

constexpr int zeros = 24;             // zero crossings a side at a step up to 1
constexpr double cutoff = 0.94;       // of the lower rate's Nyquist frequency
constexpr double beta = 8.0;          // Kaiser window
constexpr int phases = 128;           // table rows per source frame; linear between rows
constexpr int widths = 16;            // kernel widths per octave of step
constexpr int maxwidth = 4 * widths;  // a step of 16
static_assert(zeros * (1 << (maxwidth / widths)) <= static_cast<int>(Tresampler::history));

constexpr std::size_t compactslack = 2048;  // source frames read before the buffer is compacted
constexpr double soxmost = 4.0;  // the largest step the SoX resampler takes
// Source frames its high-quality filter reaches to either side of an output
// frame (92 x max(1, step) measured, to 120 dB down), and how far beyond
// the read position its block processing reads before the next output
// (415 x max(1, step) measured with the transform sizes below).
double soxhalf(double step) { return 100.0 * std::max(1.0, step); }
double soxlead(double step) { return 512.0 * std::max(1.0, step); }
static_assert(100 * soxmost <= Tresampler::history + 16);  // its warm-up fits in the history (360 needed at 4)

// One kernel width: for each phase t = p / phases, the taps h(j - t) for j
// from -(half - 1) to half (padded with zeros to a multiple of 16), then the
// differences to the next phase's taps.
struct Ttable {
  int half = 0, taps = 0;
  std::vector<float> rows;
  const float* row(int p) const { return rows.data() + static_cast<std::size_t>(2 * taps * p); }
};

double bessel0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 64 && term > 1e-12 * sum; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

std::unique_ptr<Ttable> maketable(int width) {
  const double scale = std::exp2(static_cast<double>(width) / widths);
  const double reach = zeros * scale;  // the window's half width in source frames
  const double fc = cutoff / scale;
  auto t = std::make_unique<Ttable>();
  t->half = static_cast<int>(std::ceil(reach - 1e-9));
  t->taps = (2 * t->half + 15) / 16 * 16;
  const double norm = bessel0(beta);
  std::vector<double> c(static_cast<std::size_t>((phases + 1) * t->taps), 0.0);
  for (int p = 0; p <= phases; ++p) {
    double* r = c.data() + static_cast<std::size_t>(p * t->taps);
    double sum = 0;
    for (int j = 0; j < 2 * t->half; ++j) {
      const double u = j - (t->half - 1) - static_cast<double>(p) / phases;
      const double v = u / reach;
      if (std::abs(v) >= 1) continue;
      const double x = std::numbers::pi * fc * u;
      const double sinc = x == 0 ? 1.0 : std::sin(x) / x;
      r[j] = fc * sinc * bessel0(beta * std::sqrt(1 - v * v)) / norm;
      sum += r[j];
    }
    for (int j = 0; j < t->taps; ++j) r[j] /= sum;  // unity gain at every phase
  }
  t->rows.resize(static_cast<std::size_t>(2 * phases * t->taps));
  for (int p = 0; p < phases; ++p) {
    const double* r = c.data() + static_cast<std::size_t>(p * t->taps);
    float* out = t->rows.data() + static_cast<std::size_t>(2 * p * t->taps);
    for (int j = 0; j < t->taps; ++j) {
      out[j] = static_cast<float>(r[j]);
      out[t->taps + j] = static_cast<float>(r[t->taps + j] - r[j]);
    }
  }
  return t;
}

// The table for a step, built on first use by whichever thread mixes.
const Ttable& tablefor(double step) {
  int width = 0;
  if (step > 1) width = std::min(maxwidth, static_cast<int>(std::ceil(widths * std::log2(step) - 1e-9)));
  static std::array<std::atomic<const Ttable*>, maxwidth + 1> ready{};
  static std::array<std::unique_ptr<Ttable>, maxwidth + 1> owned;
  static std::mutex building;
  if (const Ttable* t = ready[width].load(std::memory_order_acquire)) return *t;
  std::lock_guard lock(building);
  if (!owned[width]) {
    owned[width] = maketable(width);
    ready[width].store(owned[width].get(), std::memory_order_release);
  }
  return *owned[width];
}

using v4 = float __attribute__((vector_size(16)));
using v8 = float __attribute__((vector_size(32)));

// Vectors are read and summed through references: a function that takes or
// returns an AVX vector by value would change the ABI.
template <typename V>
[[gnu::always_inline]] inline void loadu(V& v, const float* p) {
  std::memcpy(&v, p, sizeof v);
}
// Summed as ((v0 + v4) + (v2 + v6)) + ((v1 + v5) + (v3 + v7)), or
// (v0 + v2) + (v1 + v3), in halves of the vector: the same sums in the same
// order as one lane at a time, in a third of the instructions.
template <typename V>
[[gnu::always_inline]] inline float hsum(const V& v) {
  v4 q;
  if constexpr (sizeof(V) == 32) {
    q = __builtin_shufflevector(v, v, 0, 1, 2, 3) + __builtin_shufflevector(v, v, 4, 5, 6, 7);
  } else {
    q = v;
  }
  const v4 h = q + __builtin_shufflevector(q, q, 2, 3, 2, 3);
  return h[0] + h[1];
}

// The sinc's block: n frames from the source frame i plus frac on, the step
// ramping from `from` by `ramp` a frame. Returns the frames read before
// `limit` frames past i. Two sums a side, two vectors of taps a round (V:
// SSE's four floats, or AVX's eight where the processor has them): a single
// sum would wait on the adder's latency at every tap, and a glide runs this
// for every sounding channel.
template <typename V>
[[gnu::always_inline]] inline std::size_t sinckernel(const Ttable& t, const float* left, const float* right,
                                                     bool stereo, float* out, std::size_t n, std::size_t& i,
                                                     double& frac, double from, double ramp, std::size_t limit) {
  constexpr int width = sizeof(V) / sizeof(float);
  const int taps = t.taps;
  const std::size_t start = i;
  std::size_t produced = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (i - start < limit) produced = k + 1;
    const double at = frac * phases;
    const int p = static_cast<int>(at);
    const float w = static_cast<float>(at - p);
    const float* c = t.row(p);
    const float* d = c + taps;
    const std::size_t base = i - static_cast<std::size_t>(t.half - 1);
    const float* l = left + base;
    V c0, c1, d0, d1, l0, l1;
    if (!stereo) {
      V acc0{}, acc1{};
      if (w == 0.0f) {  // on a row: every step of a rational ratio such as 1/2 or 1/4
        for (int j = 0; j < taps; j += 2 * width) {
          loadu(c0, c + j), loadu(c1, c + j + width), loadu(l0, l + j), loadu(l1, l + j + width);
          acc0 += c0 * l0;
          acc1 += c1 * l1;
        }
      } else {
        for (int j = 0; j < taps; j += 2 * width) {
          loadu(c0, c + j), loadu(c1, c + j + width), loadu(l0, l + j), loadu(l1, l + j + width);
          loadu(d0, d + j), loadu(d1, d + j + width);
          acc0 += (c0 + w * d0) * l0;
          acc1 += (c1 + w * d1) * l1;
        }
      }
      acc0 += acc1;
      out[2 * k] = out[2 * k + 1] = hsum(acc0);
    } else {
      const float* r = right + base;
      V r0, r1, accl0{}, accl1{}, accr0{}, accr1{};
      for (int j = 0; j < taps; j += 2 * width) {
        loadu(c0, c + j), loadu(c1, c + j + width), loadu(l0, l + j), loadu(l1, l + j + width);
        loadu(d0, d + j), loadu(d1, d + j + width), loadu(r0, r + j), loadu(r1, r + j + width);
        const V h0 = c0 + w * d0;
        const V h1 = c1 + w * d1;
        accl0 += h0 * l0;
        accr0 += h0 * r0;
        accl1 += h1 * l1;
        accr1 += h1 * r1;
      }
      accl0 += accl1;
      accr0 += accr1;
      out[2 * k] = hsum(accl0);
      out[2 * k + 1] = hsum(accr0);
    }
    frac += from + ramp * static_cast<double>(k + 1);
    const auto whole = static_cast<std::size_t>(frac);  // frac >= 0: the cast floors
    i += whole;
    frac -= static_cast<double>(whole);
  }
  return produced;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VM_SINC_AVX 1
__attribute__((target("avx2,fma"))) std::size_t sincavx(const Ttable& t, const float* left, const float* right,
                                                        bool stereo, float* out, std::size_t n, std::size_t& i,
                                                        double& frac, double from, double ramp, std::size_t limit) {
  return sinckernel<v8>(t, left, right, stereo, out, n, i, frac, from, ramp, limit);
}
#endif

std::size_t sinc(const Ttable& t, const float* left, const float* right, bool stereo, float* out, std::size_t n,
                 std::size_t& i, double& frac, double from, double ramp, std::size_t limit) {
#ifdef VM_SINC_AVX
  static const bool avx = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx) return sincavx(t, left, right, stereo, out, n, i, frac, from, ramp, limit);
#endif
  return sinckernel<v4>(t, left, right, stereo, out, n, i, frac, from, ramp, limit);
}

// ---- the exact 2:1 path ------------------------------------------------------------------------
// A sound at half the mixing rate (22,050 Hz into 44,100 Hz, the commonest
// case by far) takes a half-band interpolator of its own. Every second
// output frame falls on a source frame and is that frame; the frames
// between are one dot product of a Kaiser-windowed sinc (cutoff at the
// source's Nyquist frequency, 40 source frames a side, beta 11): flat to
// 0.00003 dB up to 0.913 of the band, down 6 dB at its edge and at least
// 103 dB from 1.087 of it on. Half the taps of the sinc above, no
// interpolation between rows and no block delay, where the SoX resampler's
// FIFOs cost more than its filter.
constexpr int halfreach = 40;             // source frames a side
constexpr int halftaps = 2 * halfreach;  // a multiple of 16
constexpr double halfbeta = 11.0;
static_assert(halfreach <= static_cast<int>(Tresampler::history));

// The taps for the point half a frame after source frame i: tap j reads
// frame i - (halfreach - 1) + j.
const float* halfrow() {
  static const std::array<float, halftaps> row = [] {
    std::array<double, halftaps> r{};
    const double norm = bessel0(halfbeta);
    double sum = 0;
    for (int j = 0; j < halftaps; ++j) {
      const double u = j - (halfreach - 1) - 0.5;
      const double v = u / halfreach;
      const double x = std::numbers::pi * u;
      r[static_cast<std::size_t>(j)] = std::sin(x) / x * bessel0(halfbeta * std::sqrt(1 - v * v)) / norm;
      sum += r[static_cast<std::size_t>(j)];
    }
    std::array<float, halftaps> out{};
    for (std::size_t j = 0; j < out.size(); ++j) out[j] = static_cast<float>(r[j] / sum);  // unity gain
    return out;
  }();
  return row.data();
}

// n frames from source frame i (plus half a frame when `half`), a step of
// 1/2 a frame.
template <typename V>
[[gnu::always_inline]] inline void halfkernel(const float* left, const float* right, bool stereo, float* out,
                                              std::size_t n, std::size_t& i, bool& half) {
  constexpr int width = sizeof(V) / sizeof(float);
  constexpr int rounds = halftaps / (2 * width);
  // The one row of taps held in registers for the whole block: reloaded
  // for every frame, the loads of the taps were half of the kernel's.
  const float* c = halfrow();
  V c0[rounds], c1[rounds];
  for (int j = 0; j < rounds; ++j) loadu(c0[j], c + 2 * width * j), loadu(c1[j], c + 2 * width * j + width);
  for (std::size_t k = 0; k < n; ++k) {
    if (!half) {
      out[2 * k] = left[i];
      out[2 * k + 1] = right[i];
      half = true;
      continue;
    }
    const std::size_t base = i - static_cast<std::size_t>(halfreach - 1);
    const float* l = left + base;
    V l0, l1;
    if (!stereo) {
      V acc0{}, acc1{};
      for (int j = 0; j < rounds; ++j) {
        loadu(l0, l + 2 * width * j), loadu(l1, l + 2 * width * j + width);
        acc0 += c0[j] * l0;
        acc1 += c1[j] * l1;
      }
      acc0 += acc1;
      out[2 * k] = out[2 * k + 1] = hsum(acc0);
    } else {
      const float* r = right + base;
      V r0, r1, accl0{}, accl1{}, accr0{}, accr1{};
      for (int j = 0; j < rounds; ++j) {
        loadu(l0, l + 2 * width * j), loadu(l1, l + 2 * width * j + width);
        loadu(r0, r + 2 * width * j), loadu(r1, r + 2 * width * j + width);
        accl0 += c0[j] * l0;
        accr0 += c0[j] * r0;
        accl1 += c1[j] * l1;
        accr1 += c1[j] * r1;
      }
      accl0 += accl1;
      accr0 += accr1;
      out[2 * k] = hsum(accl0);
      out[2 * k + 1] = hsum(accr0);
    }
    half = false;
    ++i;
  }
}

#ifdef VM_SINC_AVX
__attribute__((target("avx2,fma"))) void halfavx(const float* left, const float* right, bool stereo, float* out,
                                                 std::size_t n, std::size_t& i, bool& half) {
  halfkernel<v8>(left, right, stereo, out, n, i, half);
}
#endif

void halfstep(const float* left, const float* right, bool stereo, float* out, std::size_t n, std::size_t& i,
              bool& half) {
#ifdef VM_SINC_AVX
  static const bool avx = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx) return halfavx(left, right, stereo, out, n, i, half);
#endif
  halfkernel<v4>(left, right, stereo, out, n, i, half);
}

// ---- the converters' workshop ---------------------------------------------------------------
// SoX converters made, cleared and deleted away from the mixer: one thread
// for the whole process, fed with orders (a step and a channel count)
// and returns. What it holds is kept on shelves by step, for whoever asks.
soxr* makesox(double step, unsigned nch) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);  // what sox's rate -h uses
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  // Transforms of 256 to 1024 points: a lead half as long as the defaults
  // give (the source is pulled that far ahead), at the same cost.
  runtime.log2_min_dft_size = 8;
  runtime.log2_large_dft_size = 10;
  soxr* s = soxr_create(step, 1.0, nch, &error, &io, &quality, &runtime);
  if (error && s) {
    soxr_delete(s);
    return nullptr;
  }
  return s;
}

// Runs a new converter over silence and clears it, so that the buffers its
// first blocks allocate and touch are in place. A cleared converter renders
// exactly what a new one does.
void primesox(soxr* s, unsigned nch) {
  const std::vector<float> zeros(4096, 0.0f);
  std::vector<float> out[2] = {std::vector<float>(1024), std::vector<float>(1024)};
  const float* in[2] = {zeros.data(), zeros.data()};
  float* o[2] = {out[0].data(), out[nch - 1].data()};
  std::size_t made = 0;
  for (int round = 0; round < 8 && made < 1024; ++round) {
    std::size_t used = 0, got = 0;
    if (soxr_process(s, in, zeros.size(), &used, o, 1024 - made, &got)) break;
    made += got;
  }
  soxr_clear(s);
}

class Tworkshop {
 public:
  static Tworkshop& get() {
    static Tworkshop* w = new Tworkshop;  // never deleted: its thread waits out the process
    return *w;
  }
  void order(double step, unsigned nch) {
    {
      std::lock_guard lock(m_);
      ++shelf(step, nch).wanted;
    }
    work_.notify_one();
  }
  void cancel(double step, unsigned nch) {
    std::lock_guard lock(m_);
    Rshelf& s = shelf(step, nch);
    if (s.wanted > 0) --s.wanted;
  }
  // A converter from the shelf; ordered: one was ordered for it (taken, the
  // order is filled). With wait, an ordered one still being made is waited
  // for. nullptr when none is there.
  soxr* take(double step, unsigned nch, bool ordered, bool wait) {
    std::unique_lock lock(m_);
    if (wait && ordered) {
      done_.wait(lock, [&] {
        const Rshelf& s = shelf(step, nch);  // found again: the shelves move while the lock is let go
        return !s.ready.empty() || s.wanted == 0 || s.broken;
      });
    }
    Rshelf& s = shelf(step, nch);
    if (s.ready.empty()) return nullptr;
    soxr* r = s.ready.back();
    s.ready.pop_back();
    --spares_;
    if (ordered && s.wanted > 0) --s.wanted;
    s.used = ++clock_;
    return r;
  }
  void giveback(soxr* r, double step, unsigned nch) {
    {
      std::lock_guard lock(m_);
      returned_.push_back({r, step, nch});
    }
    work_.notify_one();
  }

 private:
  struct Rshelf {
    double step = 0;
    unsigned nch = 1;
    int wanted = 0;       // ordered and not yet taken
    bool broken = false;  // the library refuses this step
    std::vector<soxr*> ready;
    std::uint64_t used = 0;
  };
  struct Rreturn {
    soxr* s;
    double step;
    unsigned nch;
  };
  static constexpr std::size_t maxspares = 96;  // 10 MB of stereo ones at a step of 0.35

  Tworkshop() {
    returned_.reserve(256);
    shelves_.reserve(64);
    std::thread([this] { loop(); }).detach();
  }
  // Under m_.
  Rshelf& shelf(double step, unsigned nch) {
    for (auto& s : shelves_) {
      if (s.step == step && s.nch == nch) return s;
    }
    Rshelf& s = shelves_.emplace_back();
    s.step = step;
    s.nch = nch;
    return s;
  }
  Rshelf* needy() {
    for (auto& s : shelves_) {
      if (!s.broken && static_cast<int>(s.ready.size()) < s.wanted) return &s;
    }
    return nullptr;
  }
  // Drops the spares of the shelves used longest ago that nobody waits for;
  // returns them for deletion outside the lock.
  std::vector<soxr*> trim() {
    std::vector<soxr*> out;
    while (spares_ > maxspares) {
      Rshelf* oldest = nullptr;
      for (auto& s : shelves_) {
        if (!s.ready.empty() && static_cast<int>(s.ready.size()) > s.wanted && (!oldest || s.used < oldest->used))
          oldest = &s;
      }
      if (!oldest) break;
      out.push_back(oldest->ready.back());
      oldest->ready.pop_back();
      --spares_;
    }
    std::erase_if(shelves_, [](const Rshelf& s) { return s.ready.empty() && s.wanted == 0 && !s.broken; });
    return out;
  }
  void loop() {
    pthread_setname_np(pthread_self(), "vm-soxr");
    // Behind the mixer and the game on a busy machine: what it makes is
    // ordered a quarter of a second ahead.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    std::unique_lock lock(m_);
    for (;;) {
      work_.wait(lock, [this] { return !returned_.empty() || needy(); });
      if (!returned_.empty()) {
        const Rreturn r = returned_.back();
        returned_.pop_back();
        lock.unlock();
        soxr_clear(r.s);
        lock.lock();
        shelf(r.step, r.nch).ready.push_back(r.s);
        ++spares_;
        done_.notify_all();
      } else {
        Rshelf* s = needy();
        const double step = s->step;
        const unsigned nch = s->nch;
        lock.unlock();
        soxr* made = makesox(step, nch);
        if (made) primesox(made, nch);
        lock.lock();
        Rshelf& to = shelf(step, nch);
        if (made) {
          to.ready.push_back(made);
          ++spares_;
        } else {
          to.broken = true;
        }
        done_.notify_all();
      }
      auto drop = trim();
      if (!drop.empty()) {
        lock.unlock();
        for (soxr* d : drop) soxr_delete(d);
        lock.lock();
      }
    }
  }

  std::mutex m_;
  std::condition_variable work_, done_;
  std::vector<Rshelf> shelves_;
  std::vector<Rreturn> returned_;
  std::size_t spares_ = 0;
  std::uint64_t clock_ = 0;
};

}  // namespace

Tresampler::Tconverter& Tresampler::Tconverter::operator=(Tconverter&& o) noexcept {
  if (this != &o) {
    reset();
    s_ = std::exchange(o.s_, nullptr);
    step_ = o.step_;
    nch_ = o.nch_;
  }
  return *this;
}

void Tresampler::Tconverter::reset() {
  if (s_) Tworkshop::get().giveback(std::exchange(s_, nullptr), step_, nch_);
}

void Tresampler::warmup() { tablefor(1.0); }

Tresampler::Tresampler() = default;
Tresampler::~Tresampler() { unorder(); }
Tresampler::Tresampler(Tresampler&& o) noexcept { *this = std::move(o); }

Tresampler& Tresampler::operator=(Tresampler&& o) noexcept {
  if (this == &o) return *this;
  unorder();
  nch_ = o.nch_;
  for (int c = 0; c < 2; ++c) buf_[c] = std::move(o.buf_[c]);
  fill_ = o.fill_;
  ipos_ = o.ipos_;
  frac_ = o.frac_;
  quiet_ = o.quiet_;
  step_ = o.step_;
  held_ = o.held_;
  fresh_ = o.fresh_;
  moving_ = o.moving_;
  sox_ = std::move(o.sox_);
  ready_ = std::move(o.ready_);
  ordered_ = std::exchange(o.ordered_, 0.0);
  late_ = o.late_;
  half_ = o.half_;
  soxstep_ = o.soxstep_;
  soxfed_ = o.soxfed_;
  soxskip_ = o.soxskip_;
  for (int c = 0; c < 2; ++c) soxout_[c] = std::move(o.soxout_[c]);
  other_ = std::move(o.other_);
  return *this;
}

void Tresampler::unorder() {
  if (ordered_ != 0) Tworkshop::get().cancel(ordered_, nch_);
  ordered_ = 0;
}

void Tresampler::reset(unsigned nch) {
  unorder();  // of the old channel count
  nch_ = nch == 2 ? 2 : 1;
  for (auto& b : buf_) b.assign(history + 16, 0.0f);
  fill_ = ipos_ = history;
  frac_ = 0;
  quiet_ = history;
  step_ = -1;
  held_ = 0;
  fresh_ = true;
  sox_.reset();
  ready_.reset();
  late_ = false;
  half_ = false;
}

void Tresampler::commit(std::size_t count) {
  std::size_t quiet = 0;
  while (quiet < count) {
    const std::size_t at = fill_ + count - 1 - quiet;
    if (buf_[0][at] != 0.0f || buf_[nch_ - 1][at] != 0.0f) break;
    ++quiet;
  }
  quiet_ = quiet == count ? quiet_ + count : quiet;
  fill_ += count;
}

// Who renders the next block at the step `to`. The SoX resampler only runs
// at a steady step: from the start of a sound (unless the mix's steps are
// moving), or once a new step has held for `settle` frames; once running it renders the block in which the step
// changes at its own step, handing over to the sinc.
Tresampler::Tplan Tresampler::plan(double to) const {
  const double was = step_ < 0 ? to : step_;
  if (sox_ || half_) return {was, was, true};
  if (to == was && to != 1.0 && to > 0.0 && to <= soxmost && due() && (to == 0.5 || ready_)) return {to, to, true};
  return {was, to, false};
}

void Tresampler::prepare(double to, Tpolicy policy) {
  if (sox_ || half_) return;
  const double was = step_ < 0 ? to : step_;
  if (to != was || to == 1.0 || !(to > 0.0) || to > soxmost || to == 0.5) {
    if (ordered_ != to) unorder();
    late_ = false;
    return;
  }
  if (ordered_ != 0 && ordered_ != to) unorder();
  Tworkshop& shop = Tworkshop::get();
  if (!due()) {
    // Held long enough not to be a glide's step: order its converter, so
    // that it is there when the step has settled.
    if (held_ >= settle / 4 && ordered_ == 0) {
      shop.order(to, nch_);
      ordered_ = to;
    }
    return;
  }
  if (ready_) return;
  if (policy.takeovers && *policy.takeovers <= 0) {
    // Enough converters start in this block (the first blocks of one cost
    // several of its later ones): this one in a later block.
    if (ordered_ != to) shop.order(to, nch_);
    ordered_ = to;
    late_ = true;
    return;
  }
  if (ordered_ != to && policy.patient) {
    shop.order(to, nch_);
    ordered_ = to;
  }
  if (soxr* s = shop.take(to, nch_, ordered_ == to, policy.patient)) {
    ready_ = Tconverter(s, to, nch_);
    ordered_ = 0;  // the order is filled
    late_ = false;
    if (policy.takeovers) --*policy.takeovers;
  } else if (policy.patient) {
    // The library refuses the step: the sinc goes on.
    unorder();
  } else if (fresh_ && policy.budget && *policy.budget > 0) {
    --*policy.budget;
    unorder();
    ready_ = Tconverter(makesox(to, nch_), to, nch_);
    if (policy.takeovers) --*policy.takeovers;
  } else {
    if (ordered_ != to) shop.order(to, nch_);
    ordered_ = to;
    late_ = true;
  }
}

// Nothing but silence from reach frames before the read position on.
bool Tresampler::silentfrom(std::size_t reach) const { return ipos_ - std::min(reach, ipos_) >= fill_ - quiet_; }

std::size_t Tresampler::lookahead(std::size_t n, double to) const {
  const Tplan p = plan(to);
  const double most = std::max(p.from, p.to);
  std::size_t need = n;
  if (most != 1.0 || p.from != p.to || frac_ != 0.0) {
    const auto& t = tablefor(most);
    need = static_cast<std::size_t>(frac_ + static_cast<double>(n - 1) * most) + 1 + static_cast<std::size_t>(t.half);
  }
  if (p.sox && p.from == 0.5) {
    // The exact 2:1 path (which may first move the read position on by
    // half a frame).
    need = std::max(need, static_cast<std::size_t>(frac_ + 0.5 * static_cast<double>(n)) + halfreach + 2);
  } else if (p.sox) {
    const double sox = frac_ + p.from + static_cast<double>(n) * p.from + soxlead(p.from);
    need = std::max(need, static_cast<std::size_t>(sox));
  }
  return need;
}

float* Tresampler::tail(unsigned c, std::size_t count) {
  // Sixteen frames of slack: the padded taps read up to fifteen beyond the
  // kernel, always against zero coefficients, so they must only be finite.
  for (unsigned k = 0; k < nch_; ++k) {
    if (buf_[k].size() < fill_ + count + 16) buf_[k].resize(fill_ + count + 16 + 1024, 0.0f);
  }
  return buf_[c].data() + fill_;
}

void Tresampler::silence(std::size_t count) {
  for (unsigned c = 0; c < nch_; ++c) std::fill_n(tail(c, count), count, 0.0f);
  commit(count);
}

std::size_t Tresampler::render(float* out, std::size_t n, double to, std::size_t limit, Tfeed& feed) {
  Tplan p = plan(to);
  // Silence under its filter: the SoX resampler has nothing to hand over.
  if (p.sox && silentfrom(static_cast<std::size_t>(soxhalf(p.from)))) {
    sox_.reset();
    half_ = false;
    p.sox = false;
  }
  const std::size_t ipos = ipos_;
  const double frac = frac_;
  auto crossfade = [&](const float* from) {  // out: from `from` to what out holds
    for (std::size_t k = 0; k < 2 * n; ++k) {
      const float w = (static_cast<float>(k / 2) + 0.5f) / static_cast<float>(n);
      out[k] = from[k] + w * (out[k] - from[k]);
    }
  };
  // Frames of the SoX resampler's block read before the limit.
  auto before = [&] {
    // A limit beyond the block's reach (a source still going) passes every
    // frame. The count below adds the step frame by frame, each addition
    // waiting for the last (a tenth of the busy scene's mix when every
    // block took it), so only a block that may hold the end counts.
    if (static_cast<double>(limit) > frac + static_cast<double>(n + 1) * p.to + 1.0) return n;
    std::size_t produced = 0;
    double at = frac;
    for (std::size_t k = 0; k < n && at < static_cast<double>(limit); ++k, at += p.to) produced = k + 1;
    return produced;
  };
  std::size_t produced = 0;
  if (!p.sox) {
    produced = interpolate(out, n, p.from, p.to, limit);
  } else if ((sox_ || half_) && to != soxstep_) {
    // The handover: both at the old step on one timeline.
    other_.resize(2 * n);
    convert(other_.data(), n, feed);
    ipos_ = ipos;
    frac_ = frac;
    sox_.reset();
    half_ = false;
    produced = interpolate(out, n, p.from, p.to, limit);
    crossfade(other_.data());
  } else if (sox_ || half_) {
    convert(out, n, feed);
    produced = before();
  } else if (fresh_) {
    startsox(p.to);
    if (sox_ || half_) {
      convert(out, n, feed);
      produced = before();
    } else {  // it could not be made
      produced = interpolate(out, n, p.from, p.to, limit);
    }
  } else {
    // The takeover: the sinc's block fades into the SoX resampler's, which
    // starts at most a step later on the timeline.
    other_.resize(2 * n);
    produced = interpolate(other_.data(), n, p.from, p.to, limit);
    const std::size_t endipos = ipos_;
    const double endfrac = frac_;
    ipos_ = ipos;
    frac_ = frac;
    startsox(p.to);
    if (sox_ || half_) {
      convert(out, n, feed);
      crossfade(other_.data());
    } else {  // it could not be made: the sinc's block stands
      std::copy(other_.begin(), other_.end(), out);
      ipos_ = endipos;
      frac_ = endfrac;
    }
  }
  held_ = p.to == step_ ? held_ + n : 0;
  step_ = p.to;
  fresh_ = false;
  compact();
  return produced;
}

// Starts the SoX resampler at the step with its filter's history filled (at
// the very start: the silence before the first frame). Its output frames
// fall on its first input frame plus multiples of the step, so the read
// position moves forward to the next of them: less than one output frame.
void Tresampler::startsox(double step) {
  if (step == 0.5) {
    // The exact 2:1 path: its frames fall on whole and half source frames.
    half_ = true;
    soxstep_ = step;
    if (frac_ > 0.5) {
      ++ipos_;
      frac_ = 0;
    } else if (frac_ > 0) {
      frac_ = 0.5;
    }
    return;
  }
  sox_ = std::move(ready_);
  if (!sox_) return;
  soxstep_ = step;
  soxfed_ = fresh_ ? ipos_ : ipos_ - history;
  const double behind = static_cast<double>(ipos_ - soxfed_) + frac_;
  soxskip_ = static_cast<std::size_t>(std::ceil(behind / step - 1e-9));
  const double at = static_cast<double>(soxskip_) * step;
  const auto whole = static_cast<std::size_t>(at);
  ipos_ = soxfed_ + whole;
  frac_ = at - static_cast<double>(whole);
}

// n frames from the SoX resampler; the read position moves by n steps.
// It is fed until it has made them all, however far it reads ahead: at the
// end of the source the feed's silence flushes its filter.
void Tresampler::convert(float* out, std::size_t n, Tfeed& feed) {
  if (half_) {  // reads no further than lookahead foresaw
    bool half = frac_ != 0;
    halfstep(buf_[0].data(), buf_[nch_ - 1].data(), nch_ == 2, out, n, ipos_, half);
    frac_ = half ? 0.5 : 0.0;
    return;
  }
  const std::size_t room = std::max<std::size_t>(n, 1024);
  for (auto& o : soxout_) {
    if (o.size() < room) o.resize(room);
  }
  std::size_t got = 0;
  while (got < n) {
    const bool dropping = soxskip_ > 0;
    const std::size_t want = dropping ? std::min(soxskip_, room) : n - got;
    const float* in[2] = {buf_[0].data() + soxfed_, buf_[nch_ - 1].data() + soxfed_};
    const std::size_t at = dropping ? 0 : got;
    float* o[2] = {soxout_[0].data() + at, soxout_[1].data() + at};
    std::size_t used = 0, made = 0;
    if (soxr_process(sox_.get(), in, fill_ - soxfed_, &used, o, want, &made)) break;
    soxfed_ += used;
    if (dropping) {
      soxskip_ -= std::min(made, soxskip_);
    } else {
      got += made;
    }
    if (used == 0 && made == 0) {
      const std::size_t had = fill_;
      feed.more(static_cast<std::size_t>(256 * std::max(1.0, soxstep_)));
      if (fill_ == had) break;  // a feed that gives nothing: silence rather than a hang
    }
  }
  const float* l = soxout_[0].data();
  const float* r = soxout_[nch_ - 1].data();
  for (std::size_t k = 0; k < n; ++k) {
    out[2 * k] = k < got ? l[k] : 0.0f;
    out[2 * k + 1] = k < got ? r[k] : 0.0f;
  }
  frac_ += static_cast<double>(n) * soxstep_;
  const auto whole = static_cast<std::size_t>(frac_);
  ipos_ += whole;
  frac_ -= static_cast<double>(whole);
}

// The sinc's block, the step ramping from `from` to `to`.
std::size_t Tresampler::interpolate(float* out, std::size_t n, double from, double to, std::size_t limit) {
  const std::size_t start = ipos_;
  const float* left = buf_[0].data();
  const float* right = buf_[nch_ - 1].data();
  std::size_t produced = 0;
  if (from == 1.0 && to == 1.0 && frac_ == 0.0) {
    for (std::size_t k = 0; k < n; ++k) {
      out[2 * k] = left[ipos_ + k];
      out[2 * k + 1] = right[ipos_ + k];
    }
    produced = std::min(n, limit);
    ipos_ += n;
    return produced;
  }
  const Ttable& t = tablefor(std::max(from, to));
  const double ramp = (to - from) / static_cast<double>(n);
  std::size_t i = ipos_;
  double frac = frac_;
  auto move = [&](double by) {
    frac += by;
    const auto whole = static_cast<std::size_t>(frac);  // frac >= 0: the cast floors
    i += whole;
    frac -= static_cast<double>(whole);
  };
  const bool quiet = ipos_ - static_cast<std::size_t>(t.half - 1) >= fill_ - quiet_;
  const double span = from * static_cast<double>(n) + ramp * static_cast<double>(n * (n + 1) / 2);
  if (quiet && frac + span < static_cast<double>(limit)) {
    // Nothing but silence under the kernel and no end within the block
    // (a padded sound's rest): only move.
    std::fill(out, out + 2 * n, 0.0f);
    move(span);
    produced = n;
  } else if (quiet) {
    for (std::size_t k = 0; k < n; ++k) {
      if (i - start < limit) produced = k + 1;
      out[2 * k] = out[2 * k + 1] = 0.0f;
      move(from + ramp * static_cast<double>(k + 1));
    }
  } else {
    produced = sinc(t, left, right, nch_ == 2, out, n, i, frac, from, ramp, limit);
  }
  ipos_ = i;
  frac_ = frac;
  return produced;
}

// The frames behind the history are dropped only once they fill a few
// blocks: moving what is held (the history and the lookahead, a thousand
// frames and more under the SoX resampler) every block cost more than the
// copy of the block itself.
void Tresampler::compact() {
  if (ipos_ <= history + compactslack) return;
  std::size_t drop = std::min(ipos_ - history, fill_);
  if (sox_) drop = std::min(drop, soxfed_);
  for (unsigned c = 0; c < nch_; ++c) {
    std::memmove(buf_[c].data(), buf_[c].data() + drop, (fill_ - drop) * sizeof(float));
  }
  fill_ -= drop;
  ipos_ -= drop;
  if (sox_) soxfed_ -= drop;
  quiet_ = std::min(quiet_, fill_);
}

}  // namespace vm::audio
