// The interface layer of a 1280 x 720 game drawn into its render target on
// the OpenGL provider (Mesa's llvmpipe, SDL's offscreen driver): a busy
// frame (a taskbar with a full inventory, 10 text lines, speech and the
// console open) beside the same frame without them (the action line and
// the cursor only). LP_NUM_THREADS sets llvmpipe's thread count.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "llvmpipe.h"
#include "gfx/gfx.h"
#include "gfx/gl/glprovider.h"
#include "gfx/providerwindow.h"
#include "gfx/imaging/imaging.h"
#include "mkgame/mkgame.h"
#include "render/render.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "support/memoryimage.h"

namespace vm {
namespace {

namespace fs = std::filesystem;

constexpr int gamewidth = 1280, gameheight = 720;

// The window, the provider's device and canvas, the framework lists the
// renderers draw through, and the builder's system font; made once.
struct Twindow {
  std::uintptr_t window = 0;
  std::unique_ptr<TGfxDevice> device;
  std::unique_ptr<TGfxCanvas> canvas;
  TGfxImages images;
  TGfxRenderTargets targets;
  std::unique_ptr<TGfxFonts> fonts;
  int systemfont = -1;
};

Twindow& window() {
  static Twindow* w = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    new TGLProvider;  // registers itself with the factory
    GfxFactory().UseProvider(ProviderIdOpenGL);
    auto* made = new Twindow;
    made->window = providerwindow(ProviderIdOpenGL, "interface bench", gamewidth, gameheight);
    made->device = GfxFactory().CreateDevice();
    made->canvas = GfxFactory().CreateCanvas();
    made->device->SwapChains().Add(made->window, TPoint2px(gamewidth, gameheight));
    if (!made->device->Connect()) std::fprintf(stderr, "interface_bench: the OpenGL device did not start\n");
    // The system font as the builder writes it for every game.
    char dir[] = "/tmp/interface-bench-XXXXXX";
    RegisterImagingBitmap();
    if (mkdtemp(dir) != nullptr) {
      mkgame::Rgamedesc game;
      mkgame::completegame(game);
      mkgame::writegame(game, dir);
      made->fonts = std::make_unique<TGfxFonts>();
      made->fonts->Images = &made->images;
      made->fonts->Canvas = made->canvas.get();
      made->images.AddFromFile(fs::path(dir) / "data" / "font.png", "systemfont", true);
      FileNameAliases().Define("interfacebenchfont", (fs::path(dir) / "data" / "font.xml").string());
      made->systemfont = made->fonts->Insert("interfacebenchfont", "systemfont");
      FileNameAliases().Undefine("interfacebenchfont");
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
    if (made->systemfont == -1) std::fprintf(stderr, "interface_bench: no system font; the console draws no text\n");
    made->targets.Add(2, 2048, 2048, apf_A8R8G8B8, false, true, 0);
    return made;
  }();
  return *w;
}

// A framework image of soft-edged noise, its index.
int noiseimage(const std::string& name, int width, int height, std::uint32_t seed) {
  auto img = memoryimage(name, width, height, [&](int x, int y) {
    seed = seed * 1664525u + 1013904223u;
    const bool edge = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
    return (edge ? 0x60000000u : 0xFF000000u) | (seed >> 8 & 0xFFFFFFu);
  });
  return window().images.Include(std::move(img));
}

// Registered in the image table under key.
void picture(const std::string& key, int width, int height, std::uint32_t seed) {
  registerimage(noiseimage(key, width, height, seed), key, width, height);
}

// The state of the frame: a room shown, font 1 of 12 x 20 glyph cells, the
// cursor and the action line; with busy, the taskbar with 24 items in its
// grid, 10 text lines, two speaking characters and the console with a full
// log.
void setup(bool busy) {
  Twindow& w = window();
  resetglobals();
  g.gamestate = Tgamestate::ingame;
  g.fadestate = Tfadestate::voll;
  g.gamewidth = gamewidth;
  g.gameheight = gameheight;
  g.rendercanvas = w.canvas.get();
  g.imagelist = &w.images;
  g.rendertargets = &w.targets;
  g.fontobjects = w.fonts.get();
  g.systemfontindex = w.systemfont;
  g.uitarget = 0;
  for (int i = 1; i <= g.imagetable.high; ++i) g.imagetable[i].id = -1;
  Rfont& f = g.fontlist[1];
  f.patwidth = 12;
  f.patheight = 20;
  f.rowcount = 16;
  f.colcount = 14;
  for (int b = 32; b <= 255; ++b) f.charwidths[b] = f.charwidths2[b] = 10;
  f.images[1] = noiseimage("font1", 192, 280, 1);
  g.roomcount = 2;
  g.rooms[1].name = "hall";
  g.activeroom = 1;
  g.mousedata.frame[1] = "arrow";
  g.mousedata.ani_pos[1] = 1;
  g.mousedata.currentbefehl = 1;
  picture("mou_arrow", 32, 32, 2);
  g.viewport = TRect{0, 0, gamewidth, gameheight};
  g.mousexy = TPoint{600, 300};
  g.walkword = "Walk to";
  g.infotext = "0the old wooden door";
  g.showactiontext = true;
  g.actiontextvisible = true;
  if (!busy) return;

  Rroom& bar = g.rooms[2];
  bar.name = "bar";
  bar.mainimage = "bar";
  bar.has_itemmap = true;
  bar.itemmap = TRect{0, 0, 12, 2};
  bar.itemwidth = 0.02 * 60;
  bar.itemheight = 0.02 * 40;
  bar.itemspacing = 4;
  picture("tas_bar", gamewidth, 100, 3);
  g.taskbarroom = 2;
  g.taskbarroomname = "bar";
  g.taskbaron = true;
  g.taskbary = 100;
  g.taskbaralpha = 255;
  g.currentinventory = 1;
  g.itemcount = 24;
  for (int i = 1; i <= 24; ++i) {
    RItem& it = g.items[i];
    it.name = "item" + std::to_string(i);
    it.zustand = 1;
    it.ani_pos[1] = 1;
    it.frame[1] = it.name;
    picture("ite_" + it.name, 60, 40, 10 + static_cast<std::uint32_t>(i));
    g.globalinventory[1].Add(it.name);
    g.globalinventorycount[1].Add(1);
  }
  g.globalinventorypos[1] = 1;
  for (int i = 1; i <= 10; ++i) {
    RTextline& l = g.textlines[i];
    l.zeigen = true;
    l.showntext = "Text line " + std::to_string(i) + " of the busy interface frame";
    l.fontnum = 1;
    l.farbe = 0xFFFFFF;
    l.fadebyte = 255;
    l.pos = TPoint2{20.0f, 20.0f + 24.0f * static_cast<float>(i)};
  }
  g.characters[1].name = "talker";
  g.characters[1].middle[1] = TPoint{20, 80};
  g.characters[1].textcolor = 0x80FFFF;
  for (int c = 1; c <= 2; ++c) {
    Rroomchar& rc = g.roomchars[c];
    rc.instance = "talker" + std::to_string(c);
    rc.iswhere = "hall";
    rc.sourcenum = 1;
    rc.aktion = 1;
    rc.zoom = 1;
    rc.position = TPoint2{400.0f * static_cast<float>(c), 500.0f};
    rc.speaktime = 100;
    rc.speakfont = 1;
    rc.speaktext = "This is what a character says when the player looks at something for a while.";
  }
  g.console.active = true;
  for (int i = 1; i <= 100; ++i) g.console.liste.Add((i % 4 == 0 ? "\xA6notice " : "log line ") + std::to_string(i));
  g.console.zeile = "setstring x = y";
}

void BM_InterfaceLayer(benchmark::State& state) {
  Twindow& w = window();
  setup(state.range(0) != 0);
  TGfxRenderTargetTexture* target = w.targets.Texture(0);
  const auto frame = [&] {
    w.device->RenderTo([](TGfxDevice&) { renderinterface(); }, 0, true, target);
    glwait();
  };
  frame();  // llvmpipe compiles its shader variants on first use
  for (auto _ : state) frame();
  state.counters["threads"] = llvmpipethreads();
  resetglobals();
}
BENCHMARK(BM_InterfaceLayer)->ArgName("busy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vm

BENCHMARK_MAIN();
