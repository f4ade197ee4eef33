// Mixing cost of the real audio layer, rendered offline: the engine's full
// pools (40 effect sounds, 20 voices, 10 loops), each a procedure-fed stream
// reading a decoder and padding 8 s of silence, some with effects. The
// counter "core%" is the CPU time per second of audio, in percent of a core.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <cstring>
#include <memory>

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
      if (k < effects) layer_.channelsetfx(slot->stream, static_cast<Tfxkind>(1 + k % 5), 0);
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
    for (auto& s : slots_) {
      if (layer_.channelisactive(s->stream) == activestopped) s->restart();
    }
  }

 private:
  std::filesystem::path dir_;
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
