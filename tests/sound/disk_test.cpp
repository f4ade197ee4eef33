// A game's sound end to end: the real mixer on SDL's disk driver, the game
// stepped in real time, and the written output analysed. A beep, a hum loop
// and music start when the room is entered; the music later crossfades to a
// tracker module; a voice ducks the music and lets it recover; Escape's
// menu pauses everything. Every event is placed in the output by the
// output's own length when its step ran, plus the latency of the first
// sound (the driver's clock may drift from the wall clock).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/audiodecode.h"
#include "platform/audiofixture.h"
#include "platform/audiomixer.h"
#include "state/globals.h"
#include "support/enginefixture.h"
#include "sys/audio.h"
#include "world/world.h"

namespace vm {
namespace {

namespace fx = audio::fixture;

constexpr int rate = 44100;
constexpr double stepframes = rate / 50.0;

// Tones of whole periods, so each starts and ends at zero: a file's own
// largest sample step is 2 pi f / rate x amplitude.
struct Rtone {
  const char* name;
  double hz, seconds, amp;
};
constexpr Rtone beep{"beep", 1050, 0.3, 0.2}, hum{"hum", 147, 1.0, 0.2}, theme{"theme", 441, 4.0, 0.25},
    voice{"voice", 630, 1.0, 0.2};

std::string wavof(const Rtone& t, const std::filesystem::path& scratch) {
  const auto path = scratch / (std::string(t.name) + ".wav");
  fx::writewav(path, fx::sine(t.hz, t.seconds, rate, t.amp, 1), rate, 1, true);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Amplitude of a frequency over a Hann window (leakage from the other tones
// kept far below the levels compared).
double level(const std::vector<float>& out, long from, long frames, double hz) {
  if (from < 0 || static_cast<std::size_t>(from + frames) * 2 > out.size()) return 0;
  const double w = 2 * std::numbers::pi * hz / rate;
  double re = 0, im = 0, norm = 0;
  for (long i = 0; i < frames; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(frames));
    const double x = out[static_cast<std::size_t>(2 * (from + i))] * hann;
    re += x * std::cos(w * static_cast<double>(i));
    im -= x * std::sin(w * static_cast<double>(i));
    norm += hann;
  }
  return 2 * std::hypot(re, im) / norm;
}

double db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-12)); }

class DiskOutput : public Tenginetest {
 protected:
  mkgame::Rgamedesc game() {
    mkgame::Rgamedesc d;
    d.title = "Disk Sound";
    d.settings.duckmusic = true;
    const auto scratch = dir.path();
    for (const Rtone* t : {&beep, &hum, &voice}) {
      d.sounds.push_back({t->name, std::string(t->name) + ".wav"});
      d.soundfiles[t->name] = mkgame::Rsounddesc{0, 0, 0, wavof(*t, scratch)};
    }
    d.music = {{"theme", "theme.wav"}, {"tune", "tune.mod"}};
    d.soundfiles["theme"] = mkgame::Rsounddesc{0, 0, 0, wavof(theme, scratch)};
    d.soundfiles["tune"] = mkgame::Rsounddesc{0, 0, 0, fx::tinymod()};
    mkgame::Rcharacterdesc hero;
    hero.name = "hero";
    d.characters = {hero};
    mkgame::Rroomchardesc h;
    h.instance = h.source = "hero";
    h.room = "hall";
    d.roomchars = {h};
    mkgame::Rroomdesc hall;
    hall.name = "hall";
    hall.script = mkgame::Tlines{"on(enter) {", "playsound(beep)", "loopsound(hum;50)", "playmusic(theme)", "}"};
    d.rooms = {hall};
    mkgame::completegame(d);
    return d;
  }

  // Runs a step on the wall clock and notes how far the output had got.
  void realstep() {
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
    step();
    std::error_code ec;
    positions.push_back(static_cast<long>(std::filesystem::file_size(output, ec) / 8));
  }
  // The frame of the output where what step k did is heard.
  long at(int k) const { return positions[static_cast<std::size_t>(k)] + latency; }

  Ttempdir dir;
  std::filesystem::path output;
  std::chrono::steady_clock::time_point next;
  std::vector<long> positions;
  long latency = 0;
};

TEST_F(DiskOutput, ToneTimesFadeCurvesDuckingPauseAndNoClicks) {
  output = dir.path() / "output.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  audio::Tmixeraudio mixer;
  mixer.init(rate);
  if (mixer.silent()) GTEST_SKIP() << "SDL's disk driver is not available";
  audio::setaudiolayer(&mixer);
  engine.audio.headerreader = audio::readsoundheader;
  ASSERT_TRUE(loadgame(game()));
  g.gamestate = Tgamestate::ingame;
  g.fadestate = Tfadestate::voll;
  g.mainscript = -1;

  next = std::chrono::steady_clock::now();
  int entered = -1, tune = -1, speech = -1, spoken = -1, menu = -1, closed = -1;
  exec("loadroom(hall)");
  for (int k = 0; k < 640; ++k) {
    if (k == 160) {
      exec("playmusic(tune)");
      tune = k;
    }
    if (k == 280) {
      exec("speech(hero;Hello;voice;;dontwait)");
      speech = k;
    }
    if (k == 560) {
      handlekeydown(27, 0);
      ASSERT_TRUE(g.menuopen);
      menu = k;
    }
    if (k == 600) {
      handlekeydown(27, 0);
      closed = k;
    }
    realstep();
    if (entered == -1 && g.musicname == "theme") entered = k;
    if (speech != -1 && spoken == -1 && !g.speechactive) spoken = k;
  }
  mixer.free();
  audio::setaudiolayer(&engine.audio);
  ASSERT_NE(entered, -1);
  ASSERT_NE(spoken, -1);

  std::vector<float> out(std::filesystem::file_size(output) / 4);
  std::ifstream(output, std::ios::binary).read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 4));
  ASSERT_GT(out.size(), 2u * rate * 12);
  if (const char* keep = std::getenv("VM_KEEP_OUTPUT")) {
    std::filesystem::copy_file(output, keep, std::filesystem::copy_options::overwrite_existing);
    std::ofstream info(std::string(keep) + ".txt");
    for (long p : positions) info << p << "\n";
    info << "entered " << entered << " tune " << tune << " speech " << speech << " spoken " << spoken << " menu " << menu << " closed " << closed << "\n";
  }

  // The first sound: the room's, heard within 150 ms of its step.
  const long first = fx::onset(out, 1e-4f);
  ASSERT_NE(first, -1);
  latency = first - positions[static_cast<std::size_t>(entered)];
  EXPECT_GE(latency, -stepframes);
  EXPECT_LE(latency, 0.15 * rate);

  const long window = rate / 25;  // 40 ms
  auto heard = [&](const Rtone& t, long from) { return level(out, from, window, t.hz) > 0.25 * t.amp; };
  auto quiet = [&](const Rtone& t, long from) { return level(out, from, window, t.hz) < 0.02 * t.amp; };
  const long tolerance = rate * 15 / 100;
  // The beep plays its 0.3 s and ends; the hum loops on at half volume.
  EXPECT_TRUE(heard(beep, at(entered) + tolerance));
  EXPECT_TRUE(quiet(beep, at(entered) + static_cast<long>(0.3 * rate) + tolerance));
  EXPECT_NEAR(level(out, at(entered) + rate, window, hum.hz), hum.amp * 0.5, hum.amp * 0.06);
  EXPECT_NEAR(level(out, at(tune) + rate, window, hum.hz), hum.amp * 0.5, hum.amp * 0.06);

  // The theme fades in from the initial crossfade position, then plays in
  // full; after "playmusic(tune)" it falls 2 points a step to nothing.
  EXPECT_NEAR(db(level(out, at(entered) + rate, window, theme.hz) / theme.amp), 0, 1);
  // The curve within 1 dB, once the best offset within a step is found.
  double best = 1e9;
  long bestshift = 0;
  for (long shift = -static_cast<long>(stepframes); shift <= stepframes; shift += 44) {
    double worst = 0;
    for (int n = 3; n <= 40; ++n) {
      const double expected = theme.amp * (100 - 2 * n) / 100.0;
      const long from = at(tune + n) + shift + static_cast<long>(stepframes / 2) - window / 2;
      worst = std::max(worst, std::abs(db(level(out, from, window, theme.hz) / expected)));
    }
    if (worst < best) {
      best = worst;
      bestshift = shift;
    }
  }
  EXPECT_LE(best, 1.0) << "shift " << bestshift;
  EXPECT_TRUE(quiet(theme, at(tune + 50) + tolerance));

  // The module: its level in full, ducked to 28 % while the voice speaks,
  // and back along the Part's rise of 0.004 a step.
  // Its notes change every 1.28 s; of three windows 40 ms apart one at
  // least holds a single note.
  auto module = [&](long from) {
    double a = 0;
    for (long at = from - window; at <= from + window; at += window) {
      for (double hz = 250; hz <= 270; hz += 1) a = std::max(a, level(out, at, window * 2, hz));
      for (double hz = 510; hz <= 530; hz += 1) a = std::max(a, level(out, at, window * 2, hz));
    }
    return a;
  };
  const double full = module(at(speech) - rate / 2);
  ASSERT_GT(full, 0.01);
  EXPECT_TRUE(heard(voice, at(speech) + tolerance));
  EXPECT_NEAR(db(module(at(speech + 20) + tolerance) / full), db(0.28), 1);
  EXPECT_NEAR(db(module(at(speech + 40)) / full), db(0.28), 1);
  for (int k : {60, 100, 140, 175}) {
    const double factor = std::min(0.28 + 0.004 * k, 1.0);
    EXPECT_NEAR(db(module(at(spoken + k) - window) / full), db(std::round(100 * factor) / 100), 1) << k;
  }

  // The menu holds every sound; closing it lets them go on.
  // (Output already buffered stops at once; what comes after the pause is
  // written without the ring's delay, so the silence ends by the output's
  // length when the menu closed.)
  const long paused = at(menu) + tolerance;
  const long resumed = positions[static_cast<std::size_t>(closed)] - tolerance;
  ASSERT_GT(resumed, paused);
  EXPECT_LT(fx::peak(out, static_cast<std::size_t>(paused), static_cast<std::size_t>(resumed - paused)), 1e-6);
  EXPECT_TRUE(heard(hum, at(closed) + tolerance));

  // No clicks: no step between samples larger than the sum of the largest
  // steps of the sources. (The hum plays throughout but for the menu: a run
  // of exact zeros elsewhere is the output starved on a loaded machine, not
  // the game's sound; its edges are left out.)
  std::vector<bool> starved(out.size() / 2, false);
  const auto menufrom = static_cast<std::size_t>(positions[static_cast<std::size_t>(menu)]);
  const auto menuto = static_cast<std::size_t>(positions[static_cast<std::size_t>(closed)] + rate / 2);
  for (std::size_t i = first, run = 0; i < out.size() / 2; ++i) {
    run = out[2 * i] == 0.0f && (i < menufrom || i > menuto) ? run + 1 : 0;
    if (run == 64) {
      for (std::size_t j = i - 64; j < std::min(out.size() / 2, i + 2); ++j) starved[j] = true;
    } else if (run > 64) {
      starved[i] = true;
      if (i + 1 < starved.size()) starved[i + 1] = true;
    }
  }
  const double largest = 2 * std::numbers::pi / rate *
                         (beep.hz * beep.amp + hum.hz * hum.amp + theme.hz * theme.amp + voice.hz * voice.amp +
                          530 * full * 1.1);
  double step = 0;
  long where = 0;
  for (std::size_t i = 2; i < out.size(); ++i) {
    if (starved[i / 2] || starved[i / 2 - 1]) continue;
    const double d = std::abs(out[i] - out[i - 2]);
    if (d > step) {
      step = d;
      where = static_cast<long>(i / 2);
    }
  }
  EXPECT_LE(step, largest) << "at frame " << where;
}

}  // namespace
}  // namespace vm
