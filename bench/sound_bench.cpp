// The sound of a game through the engine's own commands and step on the
// real mixer: the mixing cost of a busy scene, the time from a playsound
// statement to its first sample in the output, and the busy scene's output
// captured while slow motion comes and goes.
//
// BM_busyscene: 40 effect sounds (4 with a reverb), 10 loops, 20 voices,
// both music slots crossfading, 40 walk sounds; one second of audio mixed
// offline in logic-step pieces with the audio items of the step between
// them. The counter "core%" is the CPU time per second of audio, in percent
// of one core; "bits" a hash of the first ten seconds of output. The
// argument chooses the parts (1 walk sounds, 2 loops, 4 music, 8 effect
// sounds, 16 voices): 31 is the whole scene, the others its shares.
// BM_playsoundlatency: SDL's disk driver with the default buffer; the time
// (manual) from the statement to the first sound in the written output.
// The counter "starved_ms" is the silence in two seconds of a looped sound
// that follow (the output starved by the mixer; 0 when it keeps up).
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "host/host.h"
#include "mkgame/mkgame.h"
#include "platform/audiodecode.h"
#include "platform/audiomixer.h"
#include "script/script.h"
#include "sound/sound.h"
#include "state/globals.h"
#include "sys/audio.h"
#include "world/world_local.h"

namespace vm {
namespace {

double threadcpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::filesystem::path scratch(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("vm-sound-bench-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

mkgame::Rgamedesc busygame() {
  mkgame::Rgamedesc d;
  d.title = "Busy Sound";
  auto add = [&d](const std::string& name, int ms, int hz, int rate) {
    d.sounds.push_back({name, name + ".wav"});
    d.soundfiles[name] = mkgame::Rsounddesc{ms, hz, rate, {}};
  };
  for (int k = 1; k <= 40; ++k) add("fx" + std::to_string(k), 500 + (k % 4) * 500, 200 + 37 * k, k % 2 ? 44100 : 22050);
  for (int k = 1; k <= 10; ++k) add("loop" + std::to_string(k), 1000, 150 + 23 * k, 22050);
  for (int k = 1; k <= 20; ++k) add("voice" + std::to_string(k), 3000, 300 + 11 * k, 22050);
  add("step", 400, 90, 22050);
  d.music = {{"one", "one.wav"}, {"two", "two.wav"}};
  d.soundfiles["one"] = mkgame::Rsounddesc{5000, 220, 44100, {}};
  d.soundfiles["two"] = mkgame::Rsounddesc{5000, 330, 44100, {}};
  d.presets[0].name = "Hall";
  d.presets[0].typ = 1;
  mkgame::Rroomdesc hall;
  hall.name = "hall";
  d.rooms = {hall};
  for (int k = 1; k <= 40; ++k) {
    mkgame::Rcharacterdesc c;
    c.name = "walker" + std::to_string(k);
    c.walksound = "step";
    d.characters.push_back(c);
    mkgame::Rroomchardesc rc;
    rc.instance = rc.source = c.name;
    rc.room = "hall";
    d.roomchars.push_back(rc);
  }
  mkgame::completegame(d);
  return d;
}

void startvoice(int k) {
  audio::Taudiolayer& layer = audio::audiolayer();
  sound::loadsound("voice" + std::to_string(k), g.speechslot);
  const int s = g.speechslot;
  sound::rewindslot(sound::Tpool::speech, s);
  layer.channelplay(g.speechchannels[s], true);
}

void startwalk(Rroomchar& c) {
  audio::Taudiolayer& layer = audio::audiolayer();
  layer.channelsetposition(c.walksound_decode, 0, audio::Tposmode::bytes);
  std::atomic_ref<Int64>(c.walksound_padding).store(layer.channelseconds2bytes(c.walksound, 8.0));
  layer.channelflags(c.walksound_decode, audio::sampleloop, audio::sampleloop);
  layer.channelplay(c.walksound, true);
}

void BM_busyscene(benchmark::State& state) {
  const auto dir = scratch("busy");
  audio::headlessaudio().headerreader = audio::readsoundheader;
  Tengine engine(dir / "engine");
  audio::Tmixeraudio mixer;  // not started: mixed offline on this thread
  audio::setaudiolayer(&mixer);
  mkgame::writegame(busygame(), dir / "game");
  engine.open(dir / "game");
  if (!engine.load()) {
    state.SkipWithError("the game did not load");
    return;
  }
  int walks = 0;
  const auto part = state.range(0);
  for (int j = 1; j <= 127; ++j) {
    if ((part & 1) && g.roomchars[j].walksound != 0) {
      startwalk(g.roomchars[j]);
      ++walks;
    }
  }
  for (int k = 1; k <= 10 && (part & 2); ++k) docommand("loopsound(loop" + std::to_string(k) + ";50)");
  if (part & 4) docommand("playmusic(one)");
  for (int k = 0; k < 60; ++k) musicvolume();
  // The slowest fade: the crossfade goes on for 40 seconds.
  docommand("fadespeed(1)");
  if (part & 4) docommand("playmusic(two)");
  auto effects = [part] {
    for (int k = 1; k <= 40 && (part & 8); ++k) docommand("playsound(fx" + std::to_string(k) + ";50;" + (k <= 4 ? "hall" : "off") + ")");
  };
  effects();
  for (int k = 1; k <= 20 && (part & 16); ++k) startvoice(k);

  std::vector<float> out(2 * 882);
  double cpu = 0;
  int seconds = 0;
  // The bits of the first ten seconds (their hashing not counted): the same
  // for a change that must not change a sample.
  double folding = 0;
  std::uint32_t hash = 2166136261u;
  auto fold = [&hash](const std::vector<float>& block) {
    for (float v : block) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      hash = (hash ^ bits) * 16777619u;
    }
  };
  for (auto _ : state) {
    const double t0 = threadcpu();
    for (int step = 0; step < 50; ++step) {
      speedandpitch();
      speechducking();
      musicvolume();
      mixer.render(out.data(), 882);
      if (seconds < 10) {
        const double f0 = threadcpu();
        fold(out);
        folding += threadcpu() - f0;
      }
    }
    cpu += threadcpu() - t0;
    benchmark::DoNotOptimize(out.data());
    // Every sound busy again (its silent tail counts as busy too).
    if (++seconds % 2 == 0) {
      state.PauseTiming();
      effects();
      for (int k = 1; k <= 20 && (part & 16); ++k) startvoice(k);
      // A finished crossfade starts the next one.
      if ((part & 4) && g.crossfadepos == g.crossfadetarget) docommand(g.musicname == "one" ? "playmusic(two)" : "playmusic(one)");
      state.ResumeTiming();
    }
  }
  state.counters["core%"] = 100.0 * (cpu - folding) / static_cast<double>(state.iterations());
  state.counters["walks"] = walks;
  state.counters["crossfade"] = g.crossfadepos;
  state.counters["bits"] = seconds >= 10 ? static_cast<double>(hash) : 0.0;
  mixer.free();
  audio::setaudiolayer(&engine.audio);
}
BENCHMARK(BM_busyscene)->Arg(31)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(0)->Unit(benchmark::kMillisecond);

// The written output's bytes from offset on: true once one is not zero.
bool soundafter(const std::filesystem::path& file, std::uintmax_t& offset) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const auto n = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < n; ++i) {
      if (buffer[i] != 0) return true;
    }
    offset += n;
  }
  return false;
}

// Frames (of the following ones, stereo float) within runs of 32 or more
// silent frames, from the byte offset on.
std::size_t starved(const std::filesystem::path& file, std::uintmax_t offset, std::size_t frames) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<float> out(2 * frames);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
  const auto got = static_cast<std::size_t>(in.gcount()) / (2 * sizeof(float));
  std::size_t total = 0, run = 0;
  for (std::size_t i = 0; i <= got; ++i) {
    if (i < got && out[2 * i] == 0.0f && out[2 * i + 1] == 0.0f) {
      ++run;
      continue;
    }
    if (run >= 32) total += run;
    run = 0;
  }
  return total;
}

// An engine whose sounds play through the real mixer onto SDL's disk
// driver, which writes the mixed output to output.raw in dir; the engine's
// recorder is its layer again at the end.
struct Tdiskoutput {
  explicit Tdiskoutput(const std::filesystem::path& dir) : output(diskdriver(dir / "output.raw")), engine(dir / "engine") {
    mixer.init(44100);
    audio::setaudiolayer(&mixer);
  }
  ~Tdiskoutput() {
    mixer.free();
    audio::setaudiolayer(&engine.audio);
  }
  Tdiskoutput(const Tdiskoutput&) = delete;
  Tdiskoutput& operator=(const Tdiskoutput&) = delete;
  // SDL's disk driver set to write to file; the engine reads the sounds'
  // headers as the real layer does.
  static std::filesystem::path diskdriver(const std::filesystem::path& file) {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    audio::headlessaudio().headerreader = audio::readsoundheader;
    return file;
  }
  std::filesystem::path output;
  Tengine engine;
  audio::Tmixeraudio mixer;
};

void BM_playsoundlatency(benchmark::State& state) {
  const auto dir = scratch("latency");
  Tdiskoutput disk(dir);
  const auto& output = disk.output;
  Tengine& engine = disk.engine;
  audio::Tmixeraudio& mixer = disk.mixer;
  mkgame::Rgamedesc d;
  d.title = "Latency";
  d.sounds = {{"beep", "beep.wav"}};
  d.soundfiles["beep"] = mkgame::Rsounddesc{60, 1000, 44100, {}};
  mkgame::completegame(d);
  mkgame::writegame(d, dir / "game");
  engine.open(dir / "game");
  if (mixer.silent() || !engine.load()) {
    state.SkipWithError("no disk output or no game");
    return;
  }
  docommand("extractsound(beep)");
  for (auto _ : state) {
    // The last beep and its tail written out: the output is silent again.
    docommand("stopsound(beep)");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::uintmax_t offset = std::filesystem::file_size(output);
    soundafter(output, offset);
    const auto t0 = std::chrono::steady_clock::now();
    docommand("playsound(beep)");
    while (!soundafter(output, offset)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  // Then the beep in a loop for two seconds (whole periods: no sample of it
  // is zero twice running): a run of zeros in what was written is the
  // device starved by the mixer.
  docommand("stopsound(beep)");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  std::uintmax_t from = std::filesystem::file_size(output);
  soundafter(output, from);
  docommand("loopsound(beep)");
  while (!soundafter(output, from)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  docommand("loopstop(beep)");
  state.counters["starved_ms"] = 1000.0 * static_cast<double>(starved(output, from, 2 * 44100)) / 44100;
}
BENCHMARK(BM_playsoundlatency)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// BM_loopcaptures: the busy scene on SDL's disk driver, the game stepped on
// the wall clock, with a second core kept busy by a spinning thread (run it
// under taskset -c 0,1 for a machine of two cores). Each iteration is one
// capture of 1.2 s: slow motion starts at once over every channel, holds
// (the converters of the new pitch take over), and ends at once. The ten
// loops play throughout, so the output is never silent unless the mixer
// starved it. Arg 0 leaves slow motion out (what the machine's load alone
// does). Counters: "starved" the captures with a run of 32 or more silent
// frames, "starved_ms" their silence in all; the label says in which steps.
void BM_loopcaptures(benchmark::State& state) {
  const auto dir = scratch("captures");
  Tdiskoutput disk(dir);
  const auto& output = disk.output;
  Tengine& engine = disk.engine;
  audio::Tmixeraudio& mixer = disk.mixer;
  mkgame::writegame(busygame(), dir / "game");
  engine.open(dir / "game");
  if (mixer.silent() || !engine.load()) {
    state.SkipWithError("no disk output or no game");
    return;
  }
  for (int j = 1; j <= 127; ++j) {
    if (g.roomchars[j].walksound != 0) startwalk(g.roomchars[j]);
  }
  for (int k = 1; k <= 10; ++k) docommand("loopsound(loop" + std::to_string(k) + ";50)");
  docommand("playmusic(one)");
  // The device may write its first buffers late (the game's start holds
  // the machine): the captures begin once the loops are heard, so that no
  // silence from before they started counts as starved.
  std::uintmax_t live = std::filesystem::file_size(output);
  const auto giveup = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!soundafter(output, live)) {
    if (std::chrono::steady_clock::now() > giveup) {
      state.SkipWithError("the loops are never heard");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::atomic<bool> spinning{true};
  std::thread spinner([&spinning] {
    volatile std::uint64_t n = 0;
    while (spinning.load(std::memory_order_relaxed)) n = n + 1;
  });
  int starvedcaptures = 0;
  std::size_t silent = 0;
  std::map<int, int> bystep;
  for (auto _ : state) {
    for (int k = 1; k <= 40; ++k) docommand("playsound(fx" + std::to_string(k) + ";50;" + (k <= 4 ? "hall" : "off") + ")");
    for (int k = 1; k <= 20; ++k) startvoice(k);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::uintmax_t from = std::filesystem::file_size(output);
    std::vector<std::uintmax_t> at;  // the output's length at each step
    auto next = std::chrono::steady_clock::now();
    for (int step = 0; step < 60; ++step) {
      at.push_back(std::filesystem::file_size(output));
      if (step == 3 && state.range(0) == 1) {
        g.effects.slowmotion = true;
        g.effects.slowtarget = 90;
        g.effects.slowfade = false;
      }
      if (step == 35) g.effects.slowmotion = false;
      speedandpitch();
      speechducking();
      musicvolume();
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
    }
    const std::uintmax_t to = std::filesystem::file_size(output);
    const std::size_t zeros = starved(output, from, static_cast<std::size_t>(to - from) / 8);
    silent += zeros;
    if (zeros > 0) {
      ++starvedcaptures;
      // Which step's time was starved (by a step's worth of output at a time).
      for (int step = 0; step + 1 < 60; ++step) {
        if (starved(output, at[step], static_cast<std::size_t>(at[step + 1] - at[step]) / 8) > 0) ++bystep[step];
      }
    }
  }
  std::string where;
  for (const auto& [step, count] : bystep) where += " " + std::to_string(step) + ":" + std::to_string(count);
  state.SetLabel("starved at steps" + where);
  spinning.store(false);
  spinner.join();
  state.counters["starved"] = starvedcaptures;
  state.counters["starved_ms"] = 1000.0 * static_cast<double>(silent) / 44100;
}
BENCHMARK(BM_loopcaptures)->Arg(0)->Arg(1)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vm

BENCHMARK_MAIN();
