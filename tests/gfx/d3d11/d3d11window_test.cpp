// Presentation into a real window: an X server of the test's own (Xvfb),
// SDL's X11 driver, a Vulkan surface and swap chain; the presented picture
// read back from the server's screen.
#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gfx/d3d11/d3d11_local.h"
#include "gfx/d3d11/d3d11fixture.h"
#include "gfx/providerwindow.h"

namespace vm {

namespace {

// An Xvfb of its own; empty display when it cannot start.
struct Txserver {
  pid_t pid = -1;
  std::string display;
  Txserver() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number, then a new line, once it listens.
    std::string number;
    char c = 0;
    while (pid > 0) {
      const ssize_t n = read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display = ":" + number;
  }
  ~Txserver() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

// The colour at (x, y) of the server's screen, as ImageMagick names it.
std::string screenpixel(const std::string& display, int x, int y) {
  const std::string command = "xwd -root -silent -display " + display + " | convert xwd:- -format '%[pixel:p{" +
                              std::to_string(x) + "," + std::to_string(y) + "}]' info: 2>/dev/null";
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[128];
    while (fgets(buffer, sizeof buffer, p)) text += buffer;
    pclose(p);
  }
  return text;
}

}  // namespace

TEST(DX11Window, PresentsIntoAVulkanWindowUnderX) {
  Txserver server;
  if (server.display.empty()) GTEST_SKIP() << "no Xvfb";
  const std::string olddriver = std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "";
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("DISPLAY", server.display.c_str(), 1);
  // The server may take a moment to accept its first client.
  for (int attempt = 0; attempt < 50 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0; ++attempt) usleep(100000);
  ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << SDL_GetError();
  dx11validate();
  bool found = false;
  for (int i = 0; i < GfxFactory().ProviderCount(); ++i)
    found = found || GfxFactory().Providers(i)->ProviderID() == ProviderIdDirect3D11;
  if (!found) new TDX11Provider;
  GfxFactory().UseProvider(ProviderIdDirect3D11);
  {
    const std::uintptr_t window = providerwindow(ProviderIdDirect3D11, "window test", 200, 150, false);
    ASSERT_NE(window, 0u) << SDL_GetError() << " on " << server.display;
    auto* sdlwindow = reinterpret_cast<SDL_Window*>(window);
    EXPECT_TRUE(SDL_GetWindowFlags(sdlwindow) & SDL_WINDOW_VULKAN);
    auto device = GfxFactory().CreateDevice();
    auto canvas = GfxFactory().CreateCanvas();
    device->SwapChains().Add(window, TPoint2px(200, 150));
    ASSERT_TRUE(device->Connect());
    for (int frame = 0; frame < 3; ++frame)
      device->Render(
          0, [&](TGfxDevice&) { canvas->FillRect(0, 0, 100, 150, 0xFFFF0000u, beNormal); }, 0xFF0000FFu);
    EXPECT_FALSE(device->IsAtFault());
    EXPECT_FALSE(static_cast<TDX11Device*>(device.get())->DXSwapChains().Items(0)->IdleState());
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdlwindow, &x, &y);
    EXPECT_EQ(screenpixel(server.display, x + 10, y + 10), "srgb(255,0,0)");
    EXPECT_EQ(screenpixel(server.display, x + 150, y + 10), "srgb(0,0,255)");
    // A larger window and chain.
    SDL_SetWindowSize(sdlwindow, 300, 200);
    ASSERT_TRUE(device->Resize(0, TPoint2px(300, 200)));
    device->Render(
        0, [&](TGfxDevice&) { canvas->FillRect(250, 0, 50, 200, 0xFF00FF00u, beNormal); }, 0xFF000000u);
    device->Render(
        0, [&](TGfxDevice&) { canvas->FillRect(250, 0, 50, 200, 0xFF00FF00u, beNormal); }, 0xFF000000u);
    EXPECT_FALSE(device->IsAtFault());
    SDL_GetWindowPosition(sdlwindow, &x, &y);
    EXPECT_EQ(screenpixel(server.display, x + 280, y + 190), "srgb(0,255,0)");
    device->Finalize();
    canvas.reset();
    device.reset();
    destroywindow(window);
  }
  SDL_Quit();  // the X11 driver's message-bus connection too
  d11::releaseidle();
  if (olddriver.empty())
    unsetenv("SDL_VIDEODRIVER");
  else
    setenv("SDL_VIDEODRIVER", olddriver.c_str(), 1);
}

}  // namespace vm
