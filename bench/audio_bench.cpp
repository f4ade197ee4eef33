// Mixing cost of the real audio layer, rendered offline: the engine's full
// pools (40 effect sounds, 20 voices, 10 loops), each a procedure-fed stream
// reading a decoder and padding 8 s of silence, some with effects. The
// counter "core%" is the CPU time per second of audio, in percent of a core.
// The dearest single block when everything changes at once; then the
// resampler's quality against sox's (when sox is installed), and decoding.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "platform/audiofixture.h"
#include "platform/audiomixer.h"

namespace vm::audio {
namespace {

namespace fx = fixture;

double threadcpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One pool slot as the engine keeps it: the padded sound and its stream.
struct Rslot : fx::Rpaddedsound {
  handle stream = 0;
  handle fx = 0;
  void restart() {
    layer->channelsetposition(decoder, 0, Tposmode::bytes);
    padding = layer->channelseconds2bytes(stream, 8.0);
    layer->channelplay(stream, true);
  }
};

class Tpools {
 public:
  // channels: the first ones of 40 effects, 20 voices, 10 loops; effects:
  // how many of them get one of the five effects (in turn).
  Tpools(int channels, int effects) {
    dir_ = std::filesystem::temp_directory_path() / ("vm-audio-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    for (int k = 0; k < channels; ++k) {
      const bool loop = k >= 60;
      const bool voice = k >= 40 && !loop;
      const int rate = voice ? 22050 : (k % 2 ? 44100 : 22050);
      const int chans = voice ? 1 : 1 + k % 2;
      const double seconds = voice ? 3.0 : loop ? 1.0 : 0.5 + (k % 4) * 0.5;
      const auto path = dir_ / ("s" + std::to_string(k) + ".wav");
      fx::writewav(path, fx::sine(200 + 37 * k, seconds, rate, 0.05, chans), rate, chans);
      auto slot = std::make_unique<Rslot>();
      slot->layer = &layer_;
      slot->decoder = layer_.streamcreatefile(path, unicodename | streamdecode);
      Tchannelinfo info;
      layer_.channelgetinfo(slot->decoder, info);
      slot->stream = layer_.streamcreate(info.freq, info.chans, info.flags & ~streamdecode, &Rslot::proc,
                                         static_cast<fx::Rpaddedsound*>(slot.get()));
      if (loop) layer_.channelflags(slot->decoder, sampleloop, sampleloop);
      if (k < effects) slot->fx = layer_.channelsetfx(slot->stream, static_cast<Tfxkind>(1 + k % 5), 0);
      layer_.channelsetattribute(slot->stream, Tattrib::vol, 0.5f);
      slot->restart();
      slots_.push_back(std::move(slot));
    }
  }
  ~Tpools() {
    layer_.free();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // One second of audio; ended sounds start again so every channel stays busy.
  void second(std::vector<float>& out) {
    layer_.render(out.data(), out.size() / 2);
    restartended();
  }
  // Every channel at speed times its own frequency (as the step sets it:
  // rounded to whole hertz).
  void pitchall(double speed) {
    for (auto& s : slots_) {
      Tchannelinfo info;
      layer_.channelgetinfo(s->stream, info);
      layer_.channelsetattribute(s->stream, Tattrib::freq, static_cast<float>(std::round(info.freq * speed)));
    }
  }
  // Everything that can change in one block changes on every channel: its
  // pitch, its volume, and its effect (the old one removed, one of the next
  // kind set with its parameters), as a room change or a loaded save does.
  void changeall(double speed, float volume) {
    pitchall(speed);
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      auto& s = *slots_[k];
      layer_.channelsetattribute(s.stream, Tattrib::vol, volume);
      if (s.fx != 0) layer_.channelremovefx(s.stream, s.fx);
      const auto kind = static_cast<Tfxkind>(1 + (k + kinds_) % 5);
      s.fx = layer_.channelsetfx(s.stream, kind, 0);
      Tfxparams params;
      layer_.fxgetparameters(s.fx, params);
      layer_.fxsetparameters(s.fx, params);
    }
    ++kinds_;
  }
  // frames of audio in the mixer's blocks; each block's CPU time over the
  // time it plays is appended to costs.
  void play(std::size_t frames, std::vector<float>& out, std::vector<double>& costs) {
    for (std::size_t at = 0; at < frames;) {
      const std::size_t n = std::min<std::size_t>(512, frames - at);
      const double t0 = threadcpu();
      layer_.render(out.data(), n);
      costs.push_back((threadcpu() - t0) * layer_.mixrate() / static_cast<double>(n));
      at += n;
      restartended();
    }
  }
  // One second of a slow-motion ease: every 20 ms (a logic step) every
  // channel's frequency moves, between 39 % and 100 % of its own.
  void glidingsecond(std::vector<float>& out) {
    constexpr std::size_t piece = 882;
    for (std::size_t at = 0; at < out.size() / 2; at += piece) {
      const double speed = 0.695 + 0.305 * std::cos(0.1 * steps_++);
      for (auto& s : slots_) {
        Tchannelinfo info;
        layer_.channelgetinfo(s->stream, info);
        layer_.channelsetattribute(s->stream, Tattrib::freq, static_cast<float>(std::round(info.freq * speed)));
      }
      layer_.render(out.data() + 2 * at, std::min(piece, out.size() / 2 - at));
    }
    restartended();
  }

 private:
  void restartended() {
    for (auto& s : slots_) {
      if (layer_.channelisactive(s->stream) == activestopped) s->restart();
    }
  }
  std::filesystem::path dir_;
  int steps_ = 0;
  std::size_t kinds_ = 1;
  Tmixeraudio layer_;
  std::vector<std::unique_ptr<Rslot>> slots_;
};

void BM_mix(benchmark::State& state) {
  Tpools pools(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<float> out(2 * 44100);
  double cpu = 0;
  for (auto _ : state) {
    const double t0 = threadcpu();
    pools.second(out);
    cpu += threadcpu() - t0;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["core%"] = 100.0 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_mix)->Args({70, 16})->Args({70, 0})->Args({32, 4})->Args({8, 0})->Unit(benchmark::kMillisecond);

// The same pools in slow motion: every channel's frequency changes every
// 20 ms. Set beside BM_mix of the same arguments.
void BM_mixgliding(benchmark::State& state) {
  Tpools pools(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<float> out(2 * 44100);
  double cpu = 0;
  for (auto _ : state) {
    const double t0 = threadcpu();
    pools.glidingsecond(out);
    cpu += threadcpu() - t0;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["core%"] = 100.0 * cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_mixgliding)->Args({70, 16})->Args({70, 0})->Unit(benchmark::kMillisecond);

// The dearest block of the mix, whatever changes in it, as a share of the
// time the block plays (counter "worst%"; a block that costs more than a
// quarter of its time leaves the output little room on a loaded machine),
// and the mean (counter "mean%"). Arg 0: every channel's pitch, volume and
// effect change in one block, then the new pitch holds (and back). Arg 1:
// slow motion starts at once (the speed drops to 35 % in one step), holds
// for two seconds and ends at once. Arg 2: slow motion eases in (the speed
// falls by 1/255 every 20 ms, to 35 %), holds, and eases out. Each
// iteration plays the same scene on fresh pools (offline, the same work
// block for block), and each block counts with its cheapest iteration: what
// the machine's other load adds to a block is left out.
void BM_worstblock(benchmark::State& state) {
  std::vector<float> out(2 * 512);
  const auto kind = state.range(0);
  constexpr std::size_t step = 882;  // 20 ms: one logic step
  std::vector<double> best;
  for (auto _ : state) {
    state.PauseTiming();
    auto pools = std::make_unique<Tpools>(70, 16);
    std::vector<double> costs, settling;
    pools->play(44100, out, settling);  // every channel settled at its steady path
    state.ResumeTiming();
    if (kind == 0) {
      pools->changeall(0.7, 0.3f);
      pools->play(2 * 44100, out, costs);
      pools->changeall(1.0, 0.5f);
      pools->play(2 * 44100, out, costs);
    } else if (kind == 1) {
      pools->pitchall(90.0 / 255);
      pools->play(2 * 44100, out, costs);
      pools->pitchall(1.0);
      pools->play(2 * 44100, out, costs);
    } else {
      for (int now = 254; now >= 90; --now) {
        pools->pitchall(now / 255.0);
        pools->play(step, out, costs);
      }
      pools->play(44100, out, costs);
      for (int now = 91; now <= 255; ++now) {
        pools->pitchall(now / 255.0);
        pools->play(step, out, costs);
      }
      pools->play(44100, out, costs);
    }
    state.PauseTiming();
    if (best.empty()) best = costs;
    for (std::size_t k = 0; k < std::min(best.size(), costs.size()); ++k) best[k] = std::min(best[k], costs[k]);
    pools.reset();
    state.ResumeTiming();
  }
  double worst = 0, sum = 0;
  for (double c : best) {
    worst = std::max(worst, c);
    sum += c;
  }
  state.counters["worst%"] = 100.0 * worst;
  state.counters["mean%"] = best.empty() ? 0.0 : 100.0 * sum / static_cast<double>(best.size());
}
BENCHMARK(BM_worstblock)->Arg(0)->Arg(1)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- resampling against sox ------------------------------------------------------------------
// Test sounds at a rate: tonal (a plucked note rich in harmonics and a
// sweep, all below `top` Hz), a clap (decaying bursts of white noise, the
// whole band) or steady white noise.
enum class Tsignal { tonal, clap, noise };

std::vector<float> testsound(Tsignal kind, double seconds, int rate, double top) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(frames);
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  double sweep = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0;
    switch (kind) {
      case Tsignal::tonal: {
        const double notet = std::fmod(t, 0.5);
        for (int h = 1; 196.0 * h < top; ++h) {
          v += 0.25 / h * std::sin(2 * std::numbers::pi * 196.0 * h * notet) * std::exp(-notet * (3 + h / 4.0));
        }
        sweep += 2 * std::numbers::pi * (50 + (top - 50) * t / seconds) / rate;
        v = 0.5 * v + 0.1 * std::sin(sweep);
        break;
      }
      case Tsignal::clap:
        v = 0.2 * noise(random) * std::exp(-std::fmod(t, 0.25) * 40);
        break;
      case Tsignal::noise:
        v = 0.15 * noise(random);
        break;
    }
    out[i] = static_cast<float>(v);
  }
  return out;
}

std::vector<float> readmono(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(f, all.data(), info.frames);
  sf_close(f);
  std::vector<float> mono(static_cast<std::size_t>(info.frames));
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = all[i * static_cast<std::size_t>(info.channels)];
  return mono;
}

// Signal-to-noise of a against the reference b, in dB, leaving out 50 ms at
// either end.
double snr(const std::vector<float>& a, const std::vector<float>& b) {
  double signal = 0, noise = 0;
  for (std::size_t i = 2205; i + 2205 < std::min(a.size(), b.size()); ++i) {
    signal += double{b[i]} * b[i];
    noise += (double{a[i]} - b[i]) * (double{a[i]} - b[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1e-30));
}

bool sox(const std::string& args) { return std::system(("sox -D " + args + " 2>/dev/null").c_str()) == 0; }

// Args: the file's rate, the freq attribute in percent of it, the signal
// (0 tonal, 1 clap, 2 white noise); the layer plays the file as a stream
// rendered by the mixer. The counter snr_dB
// compares the result with sox's high-quality resampling (rate -h) of the
// same file to the same timeline; snr_band80_dB does so below 80 % of the
// band both keep. The timing is one resampling of the 3 s file.
void BM_resample(benchmark::State& state) {
  const int filerate = static_cast<int>(state.range(0));
  const double speed = static_cast<double>(state.range(1)) / 100.0;
  const auto kind = static_cast<Tsignal>(state.range(2));
  const auto dir = std::filesystem::temp_directory_path() / ("vm-audio-resample-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "file.wav", played = dir / "played.wav", reference = dir / "reference.wav";
  // The file at its rate; then the same samples declared at the played rate,
  // which sox brings to 44100 Hz as the layer does by the freq attribute.
  const int playedrate = static_cast<int>(std::lround(filerate * speed));
  const double top = 0.8 * 0.5 * std::min(filerate, static_cast<int>(filerate / speed));
  const auto sound = testsound(kind, 3.0, filerate, top);
  fx::writewav(file, sound, filerate, 1, true);
  fx::writewav(played, sound, playedrate, 1, true);
  if (!sox("\"" + played.string() + "\" -e floating-point -b 32 \"" + reference.string() + "\" rate -h 44100")) {
    std::filesystem::remove_all(dir);
    state.SkipWithError("sox is not installed (scripts/install-deps installs it)");
    return;
  }
  const std::vector<float> ref = readmono(reference);
  Tmixeraudio layer;
  std::vector<float> out(2 * ref.size());
  std::vector<float> ours(ref.size());
  auto play = [&] {
    const handle h = layer.streamcreatefile(file, samplefloat);
    layer.channelsetattribute(h, Tattrib::freq, static_cast<float>(playedrate));
    layer.channelplay(h, true);
    layer.render(out.data(), ref.size());
    layer.streamfree(h);
    for (std::size_t i = 0; i < ours.size(); ++i) ours[i] = out[2 * i];
  };
  play();
  // Below 80 % of the band: what aliasing and passband error leave, apart
  // from where the two filters roll off.
  const double band = 0.5 * std::min(playedrate, 44100);
  const auto oursfile = dir / "ours.wav", oursband = dir / "oursband.wav", refband = dir / "refband.wav";
  fx::writewav(oursfile, ours, 44100, 1, true);
  const std::string lowpass = " sinc -" + std::to_string(static_cast<int>(0.8 * band));
  sox("\"" + oursfile.string() + "\" -e floating-point -b 32 \"" + oursband.string() + "\"" + lowpass);
  sox("\"" + reference.string() + "\" -e floating-point -b 32 \"" + refband.string() + "\"" + lowpass);
  for (auto _ : state) {
    play();
    benchmark::DoNotOptimize(ours.data());
  }
  state.counters["snr_dB"] = snr(ours, ref);
  state.counters["snr_band80_dB"] = snr(readmono(oursband), readmono(refband));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ref.size()));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_resample)
    ->ArgNames({"rate", "speed%", "signal"})
    ->ArgsProduct({{11025, 22050}, {100}, {0, 1, 2}})
    ->ArgsProduct({{44100}, {200, 50, 107}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// Decoding alone: 10 s of a stereo OGG Vorbis file, read as 16-bit.
void BM_decodeogg(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / ("vm-audio-bench-" + std::to_string(::getpid()) + ".ogg");
  fx::writesnd(path, fx::sine(440, 10.0, 44100, 0.5, 2), 44100, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  Tmixeraudio layer;
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    const handle d = layer.streamcreatefile(path, streamdecode);
    while (layer.channelgetdata(d, buf.data(), static_cast<std::uint32_t>(buf.size())) > 0) {
    }
    layer.streamfree(d);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_decodeogg)->Unit(benchmark::kMillisecond);

// Opening a decoder of a 60 s OGG Vorbis file and reading its first block:
// what starting a sound costs, which must not grow with the file's length.
void BM_openogg(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / ("vm-audio-bench-" + std::to_string(::getpid()) + ".ogg");
  fx::writesnd(path, fx::sine(440, 60.0, 44100, 0.1, 2), 44100, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  Tmixeraudio layer;
  std::vector<char> buf(4096);
  for (auto _ : state) {
    const handle d = layer.streamcreatefile(path, streamdecode);
    layer.channelgetdata(d, buf.data(), static_cast<std::uint32_t>(buf.size()));
    layer.streamfree(d);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_openogg)->Unit(benchmark::kMillisecond);

// A looped tracker module: 10 s rendered.
void BM_module(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / ("vm-audio-bench-" + std::to_string(::getpid()) + ".mod");
  fx::writebytes(path, fx::tinymod());
  Tmixeraudio layer;
  const handle m = layer.musicload(path, sampleloop);
  layer.channelplay(m, true);
  std::vector<float> out(2 * 441000);
  for (auto _ : state) {
    layer.render(out.data(), out.size() / 2);
    benchmark::DoNotOptimize(out.data());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_module)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vm::audio

BENCHMARK_MAIN();
