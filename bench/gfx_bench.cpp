// The OpenGL provider on Mesa's llvmpipe (headless, SDL's offscreen driver):
// textured blended quads per second, an engine-like frame at 1920 x 1080
// drawn by a plain OpenGL program and by the framework with every saving on
// and on the plain road (first with the C library's own heap settings, then
// with the heap kept as the programs set it at start-up), and the resident
// memory of the engine's render targets. LP_NUM_THREADS sets llvmpipe's
// thread count.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "llvmpipe.h"
#include "gfx/d3d9/d3d9provider.h"
#include "gfx/gfx.h"
#include "gfx/gl/glprovider.h"
#include "gfx/providerwindow.h"
#include "platform/heap.h"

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

// Page faults of the process so far, minor and major.
double pagefaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

// One hidden full-HD window with the provider's device and canvas, made on
// first use; the OpenGL provider's unless useworld chose another. Only one
// world lives at a time: a canvas hears the events of every device.
struct Tworld {
  std::uint32_t provider = 0;
  std::uintptr_t window = 0;
  std::unique_ptr<TGfxDevice> device;
  std::unique_ptr<TGfxCanvas> canvas;
};
Tworld* currentworld = nullptr;

void endworld() {
  if (!currentworld) return;
  currentworld->device->Finalize();
  currentworld->canvas.reset();
  currentworld->device.reset();
  destroywindow(currentworld->window);
  delete currentworld;
  currentworld = nullptr;
}

Tworld& useworld(std::uint32_t provider) {
  if (currentworld && currentworld->provider == provider) return *currentworld;
  endworld();
  static bool registered = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);  // headless unless told otherwise
    new TGLProvider;                            // each registers itself with the factory
    new TDX9Provider;
    return true;
  }();
  (void)registered;
  GfxFactory().UseProvider(provider);
  auto* made = new Tworld;
  made->provider = provider;
  made->window = providerwindow(provider, "gfx bench", screenwidth, screenheight);
  made->device = GfxFactory().CreateDevice();
  made->canvas = GfxFactory().CreateCanvas();
  made->device->SwapChains().Add(made->window, TPoint2px(screenwidth, screenheight));
  if (!made->device->Connect()) std::fprintf(stderr, "gfx_bench: the device did not start\n");
  currentworld = made;
  return *made;
}

Tworld& world() { return currentworld ? *currentworld : useworld(ProviderIdOpenGL); }

std::uint32_t nextrandom(std::uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

// A8R8G8B8 pixels, row after row: opaque inside, soft edges, what sprites
// and glyphs look like.
std::vector<std::uint32_t> makepixels(int width, int height, std::uint32_t seed) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      bool edge = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
      pixels[static_cast<std::size_t>(y * width + x)] =
          (edge ? 0x60000000u : 0xFF000000u) | (nextrandom(seed) & 0x00FFFFFFu);
    }
  return pixels;
}

std::unique_ptr<TGfxLockableTexture> maketexture(int width, int height, std::uint32_t seed, bool mipmapping) {
  auto t = GfxFactory().CreateLockableTexture();
  t->SetWidth(width);
  t->SetHeight(height);
  t->SetFormat(apf_A8R8G8B8);  // as the image list asks; the Direct3D providers search for it
  t->SetMipMapping(mipmapping);
  t->Initialize();
  void* bits = nullptr;
  int pitch = 0;
  t->Lock(TRect{0, 0, width, height}, bits, pitch);
  if (bits) {
    const std::vector<std::uint32_t> pixels = makepixels(width, height, seed);
    for (int y = 0; y < height; ++y)
      std::memcpy(static_cast<std::uint8_t*>(bits) + y * pitch, &pixels[static_cast<std::size_t>(y * width)],
                  static_cast<std::size_t>(width) * 4);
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

void usesettings(bool savings) {
  glsettings = savings ? TGLSettings{} : TGLSettings{false, false, false, false, false};
}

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
  static constexpr std::uint32_t backgroundseed = 3, fontseed = 4, spriteseed = 100;
  std::unique_ptr<TGfxRenderTargetTexture> scene, ui;
  std::unique_ptr<TGfxLockableTexture> background, font;
  std::vector<std::unique_ptr<TGfxLockableTexture>> sprites;
  std::vector<TPoint4> spriteplaces, glyphplaces, glyphcells;

  Tframe() {
    scene = maketarget(2048, true, true);
    ui = maketarget(2048, true, true);
    background = maketexture(screenwidth, screenheight, backgroundseed, false);
    font = maketexture(512, 512, fontseed, true);
    std::uint32_t seed = 11;
    for (int i = 0; i < 200; ++i) {
      int width = 64 + static_cast<int>(nextrandom(seed) % 65), height = 96 + static_cast<int>(nextrandom(seed) % 97);
      sprites.push_back(maketexture(width, height, spriteseed + static_cast<std::uint32_t>(i), true));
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

// The same frame drawn by a plain OpenGL 2.0 program in the same context: a
// texture per picture, two 2048 framebuffers cleared whole, one program,
// the frame's quads uploaded once into one buffer and drawn with a draw call
// per texture change, then both targets drawn into the window and swapped.
struct Tplainframe {
  GLuint program = 0, buffer = 0, targets[2] = {0, 0}, framebuffers[2] = {0, 0};
  GLuint background = 0, font = 0;
  std::vector<GLuint> sprites;
  // Per draw call: the texture and the first of its quads; the number of
  // quads runs to the next call's first.
  struct Tcall {
    GLuint texture;
    int first, quads;
  };
  std::vector<Tcall> scenecalls, uicalls, windowcalls;

  struct Tvertex {
    float x, y, u, v;
    std::uint32_t color;
  };

  static GLuint texturefrom(const std::vector<std::uint32_t>& pixels, int width, int height) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 pixels.empty() ? nullptr : pixels.data());
    return name;
  }

  explicit Tplainframe(const Tframe& frame) {
    const char* vertextext =
        "#version 110\n"
        "attribute vec2 InpVertex; attribute vec2 InpTexCoord; attribute vec4 InpColor;\n"
        "varying vec4 VarCol; varying vec2 VarTex;\n"
        "void main() { gl_Position = vec4(InpVertex, 0.0, 1.0); VarCol = InpColor; VarTex = InpTexCoord; }\n";
    const char* fragmenttext =
        "#version 110\n"
        "uniform sampler2D SourceTex; varying vec4 VarCol; varying vec2 VarTex;\n"
        "void main() { vec4 c = texture2D(SourceTex, VarTex) * VarCol; if (c.a < 0.00390625) discard;\n"
        "  gl_FragColor = c; }\n";
    GLuint vs = glCreateShader(GL_VERTEX_SHADER), fs = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vs, 1, &vertextext, nullptr);
    glShaderSource(fs, 1, &fragmenttext, nullptr);
    glCompileShader(vs);
    glCompileShader(fs);
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glBindAttribLocation(program, 0, "InpVertex");
    glBindAttribLocation(program, 1, "InpTexCoord");
    glBindAttribLocation(program, 2, "InpColor");
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);

    background = texturefrom(makepixels(screenwidth, screenheight, Tframe::backgroundseed), screenwidth, screenheight);
    font = texturefrom(makepixels(512, 512, Tframe::fontseed), 512, 512);
    for (std::size_t i = 0; i < frame.sprites.size(); ++i) {
      const int width = frame.sprites[i]->Width(), height = frame.sprites[i]->Height();
      sprites.push_back(
          texturefrom(makepixels(width, height, Tframe::spriteseed + static_cast<std::uint32_t>(i)), width, height));
    }
    for (int i = 0; i < 2; ++i) {
      targets[i] = texturefrom({}, 2048, 2048);
      glGenFramebuffers(1, &framebuffers[i]);
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targets[i], 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // Every quad of the frame, in the order drawn; positions in the
    // normalised coordinates of a 2048 target or of the window, targets
    // upright as the framework keeps them.
    std::vector<Tvertex> vertices;
    auto quad = [&](const TPoint4& p, float texwidth, float texheight, const TPoint4& texels, float viewwidth,
                    float viewheight, bool flip, std::uint32_t argb) {
      const std::uint32_t rgba = (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
      for (int k : {0, 1, 3, 1, 2, 3}) {
        float y = p[k].y / (viewheight / 2) - 1;
        vertices.push_back(
            {p[k].x / (viewwidth / 2) - 1, flip ? -y : y, texels[k].x / texwidth, texels[k].y / texheight, rgba});
      }
    };
    auto add = [&](std::vector<Tcall>& calls, GLuint texture) {
      const int at = static_cast<int>(vertices.size() / 6);
      if (calls.empty() || calls.back().texture != texture) calls.push_back({texture, at - 1, 0});
      ++calls.back().quads;
    };
    const TPoint4 screen = MakeQuadBounds(0, 0, screenwidth, screenheight);
    quad(screen, screenwidth, screenheight, screen, 2048, 2048, false, 0xFFFFFFFFu);
    add(scenecalls, background);
    for (std::size_t i = 0; i < sprites.size(); ++i) {
      const float width = static_cast<float>(frame.sprites[i]->Width());
      const float height = static_cast<float>(frame.sprites[i]->Height());
      quad(frame.spriteplaces[i], width, height, MakeQuadBounds(0, 0, width, height), 2048, 2048, false, 0xFFFFFFFFu);
      add(scenecalls, sprites[i]);
    }
    for (std::size_t i = 0; i < frame.glyphplaces.size(); ++i) {
      quad(frame.glyphplaces[i], 512, 512, frame.glyphcells[i], 2048, 2048, false, 0xFFFFE0C0u);
      add(uicalls, font);
    }
    for (GLuint t : targets) {
      quad(screen, 2048, 2048, screen, screenwidth, screenheight, true, 0xFFFFFFFFu);
      add(windowcalls, t);
    }
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Tvertex)), vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }

  ~Tplainframe() {
    glDeleteBuffers(1, &buffer);
    glDeleteFramebuffers(2, framebuffers);
    glDeleteTextures(2, targets);
    glDeleteTextures(1, &background);
    glDeleteTextures(1, &font);
    glDeleteTextures(static_cast<GLsizei>(sprites.size()), sprites.data());
    glDeleteProgram(program);
  }

  void draw(TSystemSurface* capture) {
    Tworld& w = world();
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "SourceTex"), 0);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Tvertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Tvertex), reinterpret_cast<void*>(8));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Tvertex), reinterpret_cast<void*>(16));
    for (GLuint a : {0u, 1u, 2u}) glEnableVertexAttribArray(a);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    glActiveTexture(GL_TEXTURE0);
    auto run = [](const std::vector<Tcall>& calls) {
      for (const Tcall& c : calls) {
        glBindTexture(GL_TEXTURE_2D, c.texture);
        glDrawArrays(GL_TRIANGLES, c.first * 6, c.quads * 6);
      }
    };
    glClearColor(0, 0, 0, 0);
    for (int i = 0; i < 2; ++i) {
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
      glViewport(0, 0, 2048, 2048);
      glClear(GL_COLOR_BUFFER_BIT);
      run(i == 0 ? scenecalls : uicalls);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, screenwidth, screenheight);
    glClear(GL_COLOR_BUFFER_BIT);
    run(windowcalls);
    if (capture) w.device->ReadBack(nullptr, *capture);
    SDL_GL_SwapWindow(reinterpret_cast<SDL_Window*>(w.window));
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glwait();
  }
};

// The window's picture of each road, to show the savings change no pixel.
TSystemSurface framepicture[2];

// Once the heap keeps freed memory it cannot be made to hand it back as
// before, so the runs with the C library's own heap settings come first.
bool heapkept = false;

// The plain program's frame, with the C library's heap settings: the
// reference the framework's frame is compared with.
void BM_PlainGLFrame(benchmark::State& state) {
  if (heapkept) {
    state.SkipWithError("the heap already keeps freed memory");
    return;
  }
  world();
  {
    Tframe frame;
    Tplainframe plain(frame);
    TSystemSurface framework, own;
    frame.draw(&framework);
    plain.draw(&own);
    double cpu = processcpu(), faults = pagefaults();
    for (auto _ : state) plain.draw(nullptr);
    state.counters["process cpu ms"] = (processcpu() - cpu) * 1000 / static_cast<double>(state.iterations());
    state.counters["page faults/frame"] = (pagefaults() - faults) / static_cast<double>(state.iterations());
    state.counters["threads"] = llvmpipethreads();
    long different = 0;
    for (int y = 0; y < own.Height(); ++y)
      for (int x = 0; x < own.Width(); ++x) different += own.GetPixel(x, y) != framework.GetPixel(x, y);
    state.counters["pixels unlike the framework's"] = static_cast<double>(different);
  }
}
BENCHMARK(BM_PlainGLFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EngineFrame(benchmark::State& state) {
  const bool savings = state.range(0) != 0;
  if (state.range(1) != 0) {
    keepheapmemory();  // as the programs do at start-up
    heapkept = true;
  } else if (heapkept) {
    state.SkipWithError("the heap already keeps freed memory");
    return;
  }
  usesettings(savings);
  world();
  {
    Tframe frame;
    frame.draw(&framepicture[savings]);
    int flushes = 0;
    double cpu = processcpu(), faults = pagefaults();
    for (auto _ : state) {
      frame.draw(nullptr);
      flushes = world().canvas->CacheStall();
    }
    state.counters["process cpu ms"] = (processcpu() - cpu) * 1000 / static_cast<double>(state.iterations());
    state.counters["page faults/frame"] = (pagefaults() - faults) / static_cast<double>(state.iterations());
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
BENCHMARK(BM_EngineFrame)
    ->ArgNames({"savings", "keepheap"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The engine's frame through the Direct3D 9 provider beside the OpenGL
// provider (every saving on), in one run: blocks of frames of each in turn,
// the median frame time of each, and their ratio. The picture of both is
// compared too.
void BM_ProviderFrames(benchmark::State& state) {
  constexpr int frames = 25, rounds = 3;
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  usesettings(true);
  for (auto _ : state) {
    std::vector<double> times[2];
    double cpu[2] = {0, 0};
    TSystemSurface pictures[2];
    int flushes[2] = {0, 0};
    for (int round = 0; round < rounds; ++round)
      for (int p = 0; p < 2; ++p) {
        useworld(p == 0 ? ProviderIdOpenGL : ProviderIdDirect3D9);
        Tframe frame;
        frame.draw(&pictures[p]);  // llvmpipe compiles its variants on first use
        const double cpustart = processcpu();
        for (int i = 0; i < frames; ++i) {
          timespec a{}, b{};
          clock_gettime(CLOCK_MONOTONIC, &a);
          frame.draw(nullptr);
          clock_gettime(CLOCK_MONOTONIC, &b);
          times[p].push_back(static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 +
                             static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-6);
        }
        cpu[p] += (processcpu() - cpustart) * 1000 / (frames * rounds);
        flushes[p] = world().canvas->CacheStall();
      }
    const double gl = median(times[0]), dx9 = median(times[1]);
    state.counters["opengl ms"] = gl;
    state.counters["direct3d9 ms"] = dx9;
    state.counters["direct3d9 / opengl"] = dx9 / gl;
    state.counters["opengl process cpu ms"] = cpu[0];
    state.counters["direct3d9 process cpu ms"] = cpu[1];
    state.counters["direct3d9 / opengl cpu"] = cpu[1] / cpu[0];
    state.counters["opengl composition flushes"] = flushes[0];
    state.counters["direct3d9 composition flushes"] = flushes[1];
    long unlike = 0;
    int worst = 0;
    for (int y = 0; y < pictures[0].Height(); ++y)
      for (int x = 0; x < pictures[0].Width(); ++x) {
        const std::uint32_t a = pictures[0].GetPixel(x, y), b = pictures[1].GetPixel(x, y);
        for (int shift = 0; shift < 32; shift += 8) {
          const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
          worst = std::max(worst, d);
          unlike += d > 1;
        }
      }
    state.counters["channels off by more than 1"] = static_cast<double>(unlike);
    state.counters["largest channel difference"] = worst;
    state.counters["threads"] = llvmpipethreads();
  }
  useworld(ProviderIdOpenGL);
}
BENCHMARK(BM_ProviderFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
