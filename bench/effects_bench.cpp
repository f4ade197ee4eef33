// The frame with screen effects on the OpenGL provider (llvmpipe, offscreen):
// a 1280 x 720 game in a 1920 x 1080 window, with every render target of the
// frame, drawn as the frame draws it (fx-shape pictures, world, effect
// passes, interface, composition) with no effect, with each effect alone and
// with all at once. "x plain" is the frame time over the plain frame's,
// measured in the same run; "cpu ms/frame" and "cpu x plain" are the same
// for the processor time of the whole process (llvmpipe's threads included),
// which a machine busy with other work disturbs less than the wall clock.
// LP_NUM_THREADS sets llvmpipe's thread count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "llvmpipe.h"
#include "core/clock.h"
#include "gfx/gfx.h"
#include "gfx/gl/glprovider.h"
#include "gfx/providerwindow.h"
#include "render/render.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "support/ingame.h"
#include "support/memoryimage.h"

namespace vm {
namespace {

constexpr int windowwidth = 1920, windowheight = 1080;
constexpr int gamewidth = 1280, gameheight = 720;

struct Tbench {
  std::uintptr_t window = 0;
  std::unique_ptr<TGfxDevice> device;
  std::unique_ptr<TGfxCanvas> canvas;
  std::unique_ptr<TGfxImages> images;
  std::unique_ptr<TGfxRenderTargets> targets;
};

// A picture of soft random colours registered under key.
void addpicture(Tbench& b, const std::string& key, int width, int height, std::uint32_t seed) {
  auto img = memoryimage(key, width, height, [&seed](int x, int y) {
    seed = seed * 1664525u + 1013904223u;
    return 0xFF000000u | ((seed >> 8) & 0x3F3F3Fu) | static_cast<std::uint32_t>((x / 16 + y / 16) % 4) << 22;
  });
  registerimage(b.images->Include(std::move(img)), key, width, height);
}

// The state of a game in its room: a room picture, 30 objects and 6
// characters, three fx shapes (two reflections and a mirror, active only
// for the shapes figure); all effect targets made as the frame makes them.
Tbench& bench() {
  static Tbench* made = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    new TGLProvider;
    GfxFactory().UseProvider(ProviderIdOpenGL);
    auto* b = new Tbench;
    b->window = providerwindow(ProviderIdOpenGL, "effects bench", windowwidth, windowheight);
    b->device = GfxFactory().CreateDevice();
    b->canvas = GfxFactory().CreateCanvas();
    b->device->SwapChains().Add(b->window, TPoint2px(windowwidth, windowheight));
    if (!b->device->Connect()) std::fprintf(stderr, "effects_bench: the OpenGL device did not start\n");
    b->images = std::make_unique<TGfxImages>();
    b->targets = std::make_unique<TGfxRenderTargets>();
    freshingame(gamewidth, gameheight);
    for (int i = 1; i <= g.imagetable.high; ++i) g.imagetable[i].id = -1;
    g.renderdevice = b->device.get();
    g.rendercanvas = b->canvas.get();
    g.imagelist = b->images.get();
    g.rendertargets = b->targets.get();
    g.viewport = TRect{0, 0, windowwidth, windowheight};
    g.monitorwidth = windowwidth;
    g.monitorheight = windowheight;
    g.coarsecell = gameheight / 48;
    g.finecell = gameheight / 96.0;
    g.effects.zoomnow = 100;
    TGfxRenderTargets& t = *b->targets;
    const int s = 2048;
    const auto add = [&](Integer& first, int count, int side) {
      first = t.Add(count, side, side, apf_A8R8G8B8, true, true, 0);
    };
    add(g.scenetarget, 2, s);
    add(g.uitarget, 2, s);
    add(g.noisetargets, 8, 512);
    add(g.colornoisetargets, 8, 512);
    add(g.scanlinetarget, 1, 512);
    add(g.pixeltarget2, 2, s / 2);
    add(g.pixeltarget4, 2, s / 4);
    add(g.pixeltarget8, 2, s / 8);
    add(g.ghosttargets, 5, s);
    add(g.worktargets, 8, s);
    add(g.transitiontarget, 1, s);
    add(g.fxmasktargets, 2, s);
    for (int k = 1; k <= 3; ++k) add(g.fxshapetargets[k], 2, s);
    for (int k = 1; k <= 3; ++k) add(g.fxmirrortargets[k], 2, s);
    makeeffecttextures();

    g.roomcount = 1;
    Rroom& r = g.rooms[1];
    r.name = "hall";
    r.mainimage = "hall";
    r.width = gamewidth;
    for (int k = 1; k <= 3; ++k) r.lightist[k] = 255;
    g.activeroom = 1;
    addpicture(*b, "roo_hall", gamewidth, gameheight, 1);
    std::uint32_t seed = 5;
    const auto next = [&](int n) {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    r.maxobj = 30;
    for (int i = 1; i <= 30; ++i) {
      const std::string name = "o" + std::to_string(i);
      g.objects[i].frame[1].image1 = name;
      addpicture(*b, "roo_" + name, 64 + next(64), 64 + next(96), 10 + i);
      Rroomobj& o = r.objekt[i];
      o.instance = name;
      o.sourcenum = i;
      o.zustand = 1;
      o.ani_pos[1] = 1;
      o.viewstyle = i % 3;
      o.middleplus = 1 + next(96);
      o.position = TPoint2{static_cast<float>(next(gamewidth - 128)), static_cast<float>(next(gameheight - 160))};
      o.alphaist = 255;
      for (int k = 1; k <= 3; ++k) o.lightist[k] = 255;
    }
    for (int c = 1; c <= 6; ++c) {
      const std::string name = "c" + std::to_string(c);
      Rcharacter& def = g.characters[c];
      for (const int state : {1, 2}) {
        def.width[state] = 80;
        def.height[state] = 200;
        def.middle[state] = TPoint{40, 200};
        def.frame[(state - 1) * 30 + 1].image1 = name;
      }
      addpicture(*b, "cha" + std::to_string(c) + "_" + name, 80, 200, 50 + c);
      Rroomchar& rc = g.roomchars[c];
      rc.instance = name;
      rc.sourcenum = c;
      rc.iswhere = "hall";
      rc.aktion = 1;
      rc.anipos[1] = 1;
      rc.anipos[2] = 1;
      rc.charzoom_ist = 100;
      rc.startdirection = 1;
      rc.position = TPoint2{150.0f + 180 * c, 400.0f + 40 * c};
      rc.alphaist = 255;
      for (int k = 1; k <= 3; ++k) rc.lightist[k] = 255;
    }
    for (int k = 1; k <= 3; ++k) {
      Rfxshape& f = r.fxshape[k];
      f.style = k == 3 ? 1 : 0;
      f.middle = 20;
      f.strength = 0x80;
      f.mirrorview = TPoint{0, -20};
      const int x = 40 + 400 * (k - 1);
      f.ecken[1] = TPoint{x, 440};
      f.ecken[2] = TPoint{x + 360, 440};
      f.ecken[3] = TPoint{x + 360, 700};
      f.ecken[4] = TPoint{x, 700};
    }
    return b;
  }();
  return *made;
}

// The time of each stage of the frame, summed over the timed frames: the
// fx-shape pictures, the world, the effect passes (with the interface
// picture's clear) and the composition. Each stage waits for its drawing to
// finish, as the next target's drawing would.
struct Tstages {
  double shapes = 0, world = 0, passes = 0, compose = 0;
};

// One frame as the window draws it.
void frame(Tbench& b, Tstages* stages = nullptr) {
  using clock = std::chrono::steady_clock;
  auto mark = clock::now();
  const auto stage = [&](double Tstages::*part) {
    if (stages == nullptr) return;
    glwait();
    const auto now = clock::now();
    stages->*part += std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
  };
  const int drawn = g.frameparity ^ 1;
  renderfxshapes();
  stage(&Tstages::shapes);
  b.device->RenderTo([](TGfxDevice&) { renderworld(); }, 0, true, g.rendertargets->Texture(g.scenetarget + drawn));
  stage(&Tstages::world);
  rendereffectpasses();
  b.device->RenderTo([](TGfxDevice&) {}, 0, true, g.rendertargets->Texture(g.uitarget + drawn));
  stage(&Tstages::passes);
  b.device->Render(0, [](TGfxDevice&) { finalrender(); }, 0);
  glwait();
  stage(&Tstages::compose);
  g.frameparity ^= 1;
}

struct Teffect {
  const char* name;
  std::function<void(Reffects&)> on;
};

void heatlines(Reffects& e) {
  for (int y = 0; y <= gameheight; ++y) e.heatlines[y] = static_cast<Byte>((y / 7) % 3);
  e.heatcount = 1;
}

const std::vector<Teffect>& effectlist() {
  static const std::vector<Teffect> list = {
      {"none", [](Reffects&) {}},
      {"fog", [](Reffects& e) { e.fognow = 0x80000000u; }},
      {"noise", [](Reffects& e) { e.noisenow = 0x40000000u; }},
      {"colornoise", [](Reffects& e) { e.colornoisenow = 0x40000000u; }},
      {"scanlines", [](Reffects& e) { e.scanlines = true, e.scanlinealpha = 0x40000000u; }},
      {"monitor", [](Reffects& e) { e.monitor = true, e.monitoralpha = 0x56000000u; }},
      {"super8", [](Reffects& e) { e.super8 = true, e.flicker = 3, e.dustcount = 1; }},
      {"flip+mirror", [](Reffects& e) { e.flip = e.mirror = true; }},
      {"pixelate2", [](Reffects& e) { e.pixelate = true, e.pixellevel = 2, g.fxblurmode = false; }},
      {"blur1", [](Reffects& e) { e.pixelate = true, e.pixellevel = 1, g.fxblurmode = true; }},
      {"bloom", [](Reffects& e) { e.glow = true, e.glowtype = 1, e.glowalpha = 17u << 24, e.glowshift = 1; }},
      {"whoosh", [](Reffects& e) { e.glow = true, e.glowtype = 3, e.glowalpha = 17u << 24, e.glowshift = 1; }},
      {"heat", heatlines},
      {"motionblur",
       [](Reffects& e) { e.motionblur = true, e.motionalpha = 30u << 24, e.motioncount = 20, e.ghostindex = 1; }},
      {"drugged", [](Reffects& e) { e.corners[1] = TPoint{20, 10}, e.corners[3] = TPoint{-15, 12}; }},
      {"zoom200", [](Reffects& e) { e.zoomnow = 200, e.zoomx = 640, e.zoomy = 360; }},
      {"underwater", [](Reffects& e) { e.underwater = true, e.underwatercount = 10; }},
      {"classicdark", [](Reffects& e) { e.classicdark = true; }},
      {"whiteflash", [](Reffects& e) { e.flashalpha = 0x80; }},
      {"negative", [](Reffects& e) { e.negative = true; }},
      {"warpspeed", [](Reffects& e) { e.warpspeed = true, e.warpstrength = 62; }},
      {"lightning",
       [](Reffects&) {
         Rbolt& b = g.bolts[1];
         b.active = true, b.x1 = 100, b.y1 = 0, b.x2 = 600, b.y2 = 700, b.points = 20, b.color = 0xFFEEDD;
         for (int i = 1; i <= 20; ++i) {
           b.now[i] = TPoint2{100.0f + 25 * i, 35.0f * i};
           b.previous[i] = TPoint2{110.0f + 25 * i, 35.0f * i};
         }
       }},
      {"fxshapes", [](Reffects&) {
         for (int k = 1; k <= 3; ++k) g.rooms[1].fxshape[k].active = true;
       }},
  };
  return list;
}

void alleffects(Reffects& e) {
  for (const Teffect& t : effectlist()) t.on(e);
  g.fxblurmode = false;
}

void reseteffects() {
  g.effects = Reffects{};
  g.effects.zoomnow = 100;
  g.fxblurmode = true;
  g.bolts[1].active = false;
  for (int k = 1; k <= 3; ++k) g.rooms[1].fxshape[k].active = false;
}

double plainms = 0, plaincpums = 0;

// The processor time of the process so far, in milliseconds.
double cpums() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void runframes(benchmark::State& state, const std::function<void(Reffects&)>& on, bool plain) {
  Tbench& b = bench();
  reseteffects();
  on(g.effects);
  for (int k = 0; k < 3; ++k) frame(b);  // shaders and targets warm
  double total = 0, cputotal = 0;
  Tstages stages;
  // Every fourth frame is timed by stages as well (its time is not in the
  // frame's).
  int n = 0, staged = 0;
  for (auto _ : state) {
    // The step's captures: one ghost a frame, as motion blur asks at its
    // fastest.
    if (g.effects.motionblur) g.effects.ghostcapture = true;
    if (++n % 4 == 0) {
      state.PauseTiming();
      frame(b, &stages);
      ++staged;
      if (g.effects.motionblur) g.effects.ghostcapture = true;
      state.ResumeTiming();
    }
    const double cpustart = cpums();
    const auto start = std::chrono::steady_clock::now();
    frame(b);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cputotal += cpums() - cpustart;
  }
  const double ms = total / static_cast<double>(state.iterations());
  const double cpu = cputotal / static_cast<double>(state.iterations());
  if (staged > 0) {
    state.counters["ms shapes"] = stages.shapes / staged;
    state.counters["ms world"] = stages.world / staged;
    state.counters["ms passes"] = stages.passes / staged;
    state.counters["ms compose"] = stages.compose / staged;
  }
  if (plain) plainms = ms, plaincpums = cpu;
  state.counters["ms/frame"] = ms;
  if (plainms > 0) state.counters["x plain"] = ms / plainms;
  state.counters["cpu ms/frame"] = cpu;
  if (plaincpums > 0) state.counters["cpu x plain"] = cpu / plaincpums;
  state.counters["threads"] = llvmpipethreads();
  reseteffects();
}

void registerall() {
  for (const Teffect& t : effectlist()) {
    const bool plain = std::strcmp(t.name, "none") == 0;
    benchmark::RegisterBenchmark((std::string("BM_EffectFrame/") + t.name).c_str(),
                                 [&t, plain](benchmark::State& s) { runframes(s, t.on, plain); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
  }
  benchmark::RegisterBenchmark("BM_EffectFrame/all", [](benchmark::State& s) { runframes(s, alleffects, false); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(1.0);
}

}  // namespace
}  // namespace vm

int main(int argc, char** argv) {
  vm::registerall();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
