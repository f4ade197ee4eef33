// The game window on SDL2.
#include "platform/window.h"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <sys/utsname.h>

namespace vm {

namespace {

bool startedvideo = false;

SDL_Window* windowof(std::uintptr_t handle) { return reinterpret_cast<SDL_Window*>(handle); }

}  // namespace

bool videoavailable() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  startedvideo = true;
  return true;
}

void endvideo() {
  if (!startedvideo) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  startedvideo = false;
}

std::vector<TRect> displaybounds() {
  std::vector<TRect> out;
  if (!videoavailable()) return out;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    out.push_back(TRect{r.x, r.y, r.x + r.w, r.y + r.h});
  }
  return out;
}

std::uintptr_t createwindow(const Rwindowspec& spec) {
  if (!videoavailable()) return 0;
  Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= spec.kind == Twindowkind::vulkan ? SDL_WINDOW_VULKAN : SDL_WINDOW_OPENGL;
  int left = spec.left, top = spec.top;
  if (spec.fullscreen) {
    flags |= SDL_WINDOW_BORDERLESS;
    left = static_cast<int>(SDL_WINDOWPOS_UNDEFINED_DISPLAY(spec.display));
    top = left;
  }
  SDL_Window* window = SDL_CreateWindow(spec.title.c_str(), left, top, spec.width, spec.height, flags);
  if (!window) return 0;
  if (spec.fullscreen) {
    SDL_SetWindowPosition(window, spec.left, spec.top);
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  // The engine draws its own cursor.
  SDL_ShowCursor(SDL_DISABLE);
  return reinterpret_cast<std::uintptr_t>(window);
}

void destroywindow(std::uintptr_t window) {
  if (window) SDL_DestroyWindow(windowof(window));
}

void drawablesize(std::uintptr_t window, int& width, int& height) {
  width = height = 0;
  if (!window) return;
  if (SDL_GetWindowFlags(windowof(window)) & SDL_WINDOW_VULKAN)
    SDL_Vulkan_GetDrawableSize(windowof(window), &width, &height);
  else
    SDL_GL_GetDrawableSize(windowof(window), &width, &height);
}

void windowsize(std::uintptr_t window, int& width, int& height) {
  width = height = 0;
  if (window) SDL_GetWindowSize(windowof(window), &width, &height);
}

bool pollwindowevents() {
  bool quit = false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) quit = true;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
  }
  return quit;
}

bool showmessagebox(const std::string& caption, const std::string& text, bool error, std::uintptr_t parent) {
  const Uint32 flags = error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  return SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), windowof(parent)) == 0;
}

std::string systemversion() {
  utsname u{};
  if (uname(&u) != 0) return "0.0";
  // "6.1.0-18-amd64": the first two numbers.
  std::string out;
  int dots = 0;
  for (const char* p = u.release; *p; ++p) {
    if (*p == '.' && ++dots == 2) break;
    if ((*p < '0' || *p > '9') && *p != '.') break;
    out += *p;
  }
  return out.empty() ? "0.0" : out;
}

}  // namespace vm
