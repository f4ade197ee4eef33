// The OpenGL provider on Mesa's llvmpipe (headless, SDL's offscreen driver):
// textured blended quads per second, an engine-like frame at 1920 x 1080 with
// every saving on beside the plain road, and the resident memory of the
// engine's render targets. LP_NUM_THREADS sets llvmpipe's thread count.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "gfx/gfx.h"
#include "gfx/gl/glprovider.h"

namespace vm {
namespace {

constexpr int screenwidth = 1920, screenheight = 1080;

double residentmb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// CPU seconds of the whole process, llvmpipe's threads included: the work a
// frame costs, less sensitive than wall time to other load on the machine.
double processcpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double llvmpipethreads() {
  const char* text = std::getenv("LP_NUM_THREADS");
  return text ? std::atof(text) : static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN));
}

// One hidden full-HD window with the provider's device and canvas, made once.
struct Tworld {
  std::uintptr_t window = 0;
  std::unique_ptr<TGfxDevice> device;
  std::unique_ptr<TGfxCanvas> canvas;
};

Tworld& world() {
  static Tworld* w = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);  // headless unless told otherwise
    new TGLProvider;                            // registers itself with the factory
    GfxFactory().UseProvider(ProviderIdOpenGL);
    auto* made = new Tworld;
    made->window = glcreatewindow("gfx bench", screenwidth, screenheight, true);
    made->device = GfxFactory().CreateDevice();
    made->canvas = GfxFactory().CreateCanvas();
    made->device->SwapChains().Add(made->window, TPoint2px(screenwidth, screenheight));
    if (!made->device->Connect()) std::fprintf(stderr, "gfx_bench: the OpenGL device did not start\n");
    return made;
  }();
  return *w;
}

std::uint32_t nextrandom(std::uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

std::unique_ptr<TGfxLockableTexture> maketexture(int width, int height, std::uint32_t seed, bool mipmapping) {
  auto t = GfxFactory().CreateLockableTexture();
  t->SetWidth(width);
  t->SetHeight(height);
  t->SetMipMapping(mipmapping);
  t->Initialize();
  void* bits = nullptr;
  int pitch = 0;
  t->Lock(TRect{0, 0, width, height}, bits, pitch);
  if (bits) {
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(bits) + y * pitch);
      for (int x = 0; x < width; ++x) {
        // Opaque inside, soft edges: what sprites and glyphs look like.
        bool edge = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
        row[x] = (edge ? 0x60000000u : 0xFF000000u) | (nextrandom(seed) & 0x00FFFFFFu);
      }
    }
  }
  t->Unlock();
  return t;
}

std::unique_ptr<TGfxRenderTargetTexture> maketarget(int size, bool depth, bool mipmapping) {
  auto t = GfxFactory().CreateRenderTargetTexture();
  t->SetWidth(size);
  t->SetHeight(size);
  t->SetFormat(apf_A8R8G8B8);
  t->SetDepthStencil(depth);
  t->SetMipMapping(mipmapping);
  t->Initialize();
  return t;
}

void usesettings(bool savings) { glsettings = savings ? TGLSettings{} : TGLSettings{false, false, false, false}; }

// Quads of one size into a 1024 x 1024 target, from one texture or with a
// texture change before every quad.
void BM_Quads(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const bool change = state.range(1) != 0;
  usesettings(state.range(2) != 0);
  Tworld& w = world();
  auto a = maketexture(size, size, 1, false), b = maketexture(size, size, 2, false);
  auto t = maketarget(1024, false, false);
  constexpr int quads = 2000;
  std::uint32_t seed = 7;
  std::vector<TPoint2> places(quads);
  for (auto& p : places)
    p = TPoint2{static_cast<float>(nextrandom(seed) % (1024 - size)),
                static_cast<float>(nextrandom(seed) % (1024 - size))};
  auto frame = [&] {
    w.device->RenderTo(
        [&](TGfxDevice&) {
          for (int i = 0; i < quads; ++i) {
            w.canvas->UseTexture(change && (i & 1) ? b.get() : a.get(), MakeQuadBounds(0, 0, 1, 1));
            w.canvas->TexMap(MakeQuadBounds(places[i].x, places[i].y, size, size), MakeColor4(0xFFFFFFFFu), beNormal);
          }
        },
        0, true, t.get());
    glwait();
  };
  frame();  // llvmpipe compiles its shader variants on first use
  int flushes = 0;
  for (auto _ : state) {
    frame();
    flushes = w.canvas->CacheStall();
  }
  state.SetItemsProcessed(state.iterations() * quads);
  state.counters["flushes/frame"] = flushes;
  state.counters["threads"] = llvmpipethreads();
  usesettings(true);
}
BENCHMARK(BM_Quads)
    ->ArgNames({"px", "texchange", "savings"})
    ->Args({16, 0, 1})
    ->Args({64, 0, 1})
    ->Args({128, 0, 1})
    ->Args({16, 1, 1})
    ->Args({64, 1, 1})
    ->Args({128, 1, 1})
    ->Args({16, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The engine's frame at 1920 x 1080: scene and interface targets of 2048
// with mipmaps and depth, a full-screen background, 200 sprites with their
// own textures and 300 glyphs into them, then both composed into the window.
struct Tframe {
  std::unique_ptr<TGfxRenderTargetTexture> scene, ui;
  std::unique_ptr<TGfxLockableTexture> background, font;
  std::vector<std::unique_ptr<TGfxLockableTexture>> sprites;
  std::vector<TPoint4> spriteplaces, glyphplaces, glyphcells;

  Tframe() {
    scene = maketarget(2048, true, true);
    ui = maketarget(2048, true, true);
    background = maketexture(screenwidth, screenheight, 3, false);
    font = maketexture(512, 512, 4, true);
    std::uint32_t seed = 11;
    for (int i = 0; i < 200; ++i) {
      int width = 64 + static_cast<int>(nextrandom(seed) % 65), height = 96 + static_cast<int>(nextrandom(seed) % 97);
      sprites.push_back(maketexture(width, height, 100 + i, true));
      float x = static_cast<float>(nextrandom(seed) % (screenwidth - width));
      float y = static_cast<float>(nextrandom(seed) % (screenheight - height));
      spriteplaces.push_back(MakeQuadBounds(x, y, static_cast<float>(width), static_cast<float>(height)));
    }
    for (int i = 0; i < 300; ++i) {
      int cell = static_cast<int>(nextrandom(seed) % 512);
      glyphcells.push_back(
          MakeQuadBounds(static_cast<float>(cell % 32 * 16), static_cast<float>(cell / 32 * 24), 14, 22));
      glyphplaces.push_back(
          MakeQuadBounds(static_cast<float>(40 + i % 100 * 18), static_cast<float>(900 + i / 100 * 30), 14, 22));
    }
  }

  void draw(TSystemSurface* capture) {
    Tworld& w = world();
    TGfxCanvas& cv = *w.canvas;
    w.device->RenderTo(
        [&](TGfxDevice&) {
          cv.UseTexturePx(background.get(), MakeQuadBounds(0, 0, screenwidth, screenheight));
          cv.TexMap(MakeQuadBounds(0, 0, screenwidth, screenheight), MakeColor4(0xFFFFFFFFu), beNormal);
          for (std::size_t i = 0; i < sprites.size(); ++i) {
            auto& s = sprites[i];
            cv.UseTexturePx(s.get(),
                            MakeQuadBounds(0, 0, static_cast<float>(s->Width()), static_cast<float>(s->Height())));
            cv.TexMap(spriteplaces[i], MakeColor4(0xFFFFFFFFu), beNormal);
          }
        },
        0, true, scene.get());
    w.device->RenderTo(
        [&](TGfxDevice&) {
          for (std::size_t i = 0; i < glyphplaces.size(); ++i) {
            cv.UseTexturePx(font.get(), glyphcells[i]);
            cv.TexMap(glyphplaces[i], MakeColor4(0xFFFFE0C0u), beNormal);
          }
        },
        0, true, ui.get());
    w.device->Render(
        0,
        [&](TGfxDevice& d) {
          cv.SetMipMapping(true);
          cv.SetAntialias(true);
          for (TGfxRenderTargetTexture* t : {scene.get(), ui.get()}) {
            cv.UseTexturePx(t, MakeQuadBounds(0, 0, screenwidth, screenheight));
            cv.TexMap(MakeQuadBounds(0, 0, screenwidth, screenheight), MakeColor4(0xFFFFFFFFu), beNormal);
          }
          if (capture) {
            cv.Flush();
            d.ReadBack(nullptr, *capture);
          }
        },
        0);
    glwait();
  }
};

// The window's picture of each road, to show the savings change no pixel.
TSystemSurface framepicture[2];

void BM_EngineFrame(benchmark::State& state) {
  const bool savings = state.range(0) != 0;
  usesettings(savings);
  world();
  {
    Tframe frame;
    frame.draw(&framepicture[savings]);
    int flushes = 0;
    double cpu = processcpu();
    for (auto _ : state) {
      frame.draw(nullptr);
      flushes = world().canvas->CacheStall();
    }
    state.counters["process cpu ms"] = (processcpu() - cpu) * 1000 / static_cast<double>(state.iterations());
    state.counters["composition flushes"] = flushes;
    state.counters["threads"] = llvmpipethreads();
    const TSystemSurface& other = framepicture[!savings];
    if (other.Width() > 0) {
      long different = 0;
      for (int y = 0; y < other.Height(); ++y)
        for (int x = 0; x < other.Width(); ++x)
          different += other.GetPixel(x, y) != framepicture[savings].GetPixel(x, y);
      state.counters["pixels unlike the other road"] = static_cast<double>(different);
    }
  }
  usesettings(true);
}
BENCHMARK(BM_EngineFrame)->ArgName("savings")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every render target the engine makes for a game of the given width: 32 of
// side S (1024 up to 1024 pixels wide, else 2048), 17 of 512 and two each of
// S/2, S/4, S/8, all with depth-stencil and mipmaps; resident memory after
// making them and after drawing into each once.
void BM_EngineTargets(benchmark::State& state) {
  const int gamewidth = static_cast<int>(state.range(0));
  usesettings(state.range(1) != 0);
  const int S = gamewidth <= 1024 ? 1024 : 2048;
  Tworld& w = world();
  for (auto _ : state) {
    double before = residentmb();
    std::vector<std::unique_ptr<TGfxRenderTargetTexture>> targets;
    auto add = [&](int count, int size) {
      for (int i = 0; i < count; ++i) targets.push_back(maketarget(size, true, true));
    };
    add(32, S);
    add(17, 512);
    add(2, S / 2);
    add(2, S / 4);
    add(2, S / 8);
    glwait();
    double made = residentmb();
    for (auto& t : targets) w.device->RenderTo([](TGfxDevice&) {}, 0, true, t.get());
    glwait();
    double drawn = residentmb();
    state.counters["MB made"] = made - before;
    state.counters["MB drawn"] = drawn - before;
  }
  usesettings(true);
}
BENCHMARK(BM_EngineTargets)
    ->ArgNames({"gamewidth", "savings"})
    ->Args({1920, 0})
    ->Args({1920, 1})
    ->Args({1024, 0})
    ->Args({1024, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vm

BENCHMARK_MAIN();
