// The game window on SDL2.
#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_vulkan.h>
#include <X11/Xlib.h>
#include <sys/utsname.h>

#include <cstdlib>

namespace vm {

namespace {

bool startedvideo = false;
std::string videofailuretext;
// The first error of the window system; written on the window thread (Xlib
// calls its handlers on the thread whose request failed).
std::string windowfailure;
Window watchedwindow = 0;  // the X window of the game window, once watched

SDL_Window* windowof(std::uintptr_t handle) { return reinterpret_cast<SDL_Window*>(handle); }

std::string environment(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool startvideo() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  startedvideo = true;
  return true;
}

}  // namespace

bool videoavailable() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // The close button is the window's own request, which the game may refuse;
  // only the session's quit (a signal, a log-out) comes as SDL_QUIT.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  const std::string chosen = environment("SDL_VIDEODRIVER");
  if (!chosen.empty()) {
    if (startvideo()) return true;
    videofailuretext = "the video driver SDL_VIDEODRIVER names (" + chosen + ") cannot start: " + SDL_GetError();
    return false;
  }
  // Left to itself SDL falls back to drivers that show nothing (offscreen,
  // a console's frame buffer): a game would run there unseen. Only the
  // servers the session names count, in SDL's own order.
  const std::string x11 = environment("DISPLAY"), wayland = environment("WAYLAND_DISPLAY");
  if (x11.empty() && wayland.empty()) {
    videofailuretext = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  if (!x11.empty()) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (startvideo()) return true;
    videofailuretext = "cannot reach the display server DISPLAY names (" + x11 + ")";
  }
  if (!wayland.empty()) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    if (startvideo()) return true;
    videofailuretext = x11.empty() ? "cannot reach the display server WAYLAND_DISPLAY names (" + wayland + ")"
                                   : videofailuretext + ", nor the one WAYLAND_DISPLAY names (" + wayland + ")";
  }
  return false;
}

std::string videofailure() { return videofailuretext; }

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
  Uint32 flags = (spec.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN) | SDL_WINDOW_ALLOW_HIGHDPI;
  if (spec.kind != Twindowkind::plain)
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

namespace {

constexpr unsigned shiftshift = 1, shiftalt = 2, shiftctrl = 4, shiftleft = 8, shiftright = 16, shiftmiddle = 32;

// The mouse buttons held, as the events told them.
unsigned heldbuttons = 0;

unsigned buttonflag(int button) {
  switch (button) {
    case 1:
      return shiftleft;
    case 2:
      return shiftright;
    case 3:
      return shiftmiddle;
    default:
      return 0;
  }
}

// SDL's button numbers (left, middle, right) as the window's (left, right,
// middle); 0 for any other.
int windowbutton(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_RIGHT:
      return 2;
    case SDL_BUTTON_MIDDLE:
      return 3;
    default:
      return 0;
  }
}

unsigned modifierflags(Uint16 mod) {
  unsigned out = 0;
  if (mod & KMOD_SHIFT) out |= shiftshift;
  if (mod & KMOD_ALT) out |= shiftalt;
  if (mod & KMOD_CTRL) out |= shiftctrl;
  return out;
}

// Window coordinates to drawable pixels.
void todrawable(SDL_Window* window, int& x, int& y) {
  int ww = 0, wh = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(window, &ww, &wh);
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN)
    SDL_Vulkan_GetDrawableSize(window, &dw, &dh);
  else
    SDL_GL_GetDrawableSize(window, &dw, &dh);
  if (ww > 0 && wh > 0 && dw > 0 && dh > 0 && (dw != ww || dh != wh)) {
    x = static_cast<int>(static_cast<long long>(x) * dw / ww);
    y = static_cast<int>(static_cast<long long>(y) * dh / wh);
  }
}

struct Rscankey {
  SDL_Scancode scancode;
  int key;
};
constexpr Rscankey scankeys[] = {
    {SDL_SCANCODE_BACKSPACE, 8},     {SDL_SCANCODE_TAB, 9},           {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_KP_ENTER, 13},     {SDL_SCANCODE_LSHIFT, 16},       {SDL_SCANCODE_RSHIFT, 16},
    {SDL_SCANCODE_LCTRL, 17},        {SDL_SCANCODE_RCTRL, 17},        {SDL_SCANCODE_LALT, 18},
    {SDL_SCANCODE_RALT, 18},         {SDL_SCANCODE_PAUSE, 19},        {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_ESCAPE, 27},       {SDL_SCANCODE_SPACE, 32},        {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_PAGEDOWN, 34},     {SDL_SCANCODE_END, 35},          {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_LEFT, 37},         {SDL_SCANCODE_UP, 38},           {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_DOWN, 40},         {SDL_SCANCODE_PRINTSCREEN, 44},  {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_DELETE, 46},       {SDL_SCANCODE_LGUI, 91},         {SDL_SCANCODE_RGUI, 92},
    {SDL_SCANCODE_APPLICATION, 93},  {SDL_SCANCODE_KP_0, 96},         {SDL_SCANCODE_KP_1, 97},
    {SDL_SCANCODE_KP_2, 98},         {SDL_SCANCODE_KP_3, 99},         {SDL_SCANCODE_KP_4, 100},
    {SDL_SCANCODE_KP_5, 101},        {SDL_SCANCODE_KP_6, 102},        {SDL_SCANCODE_KP_7, 103},
    {SDL_SCANCODE_KP_8, 104},        {SDL_SCANCODE_KP_9, 105},        {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_PLUS, 107},     {SDL_SCANCODE_KP_MINUS, 109},    {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_KP_DIVIDE, 111},   {SDL_SCANCODE_NUMLOCKCLEAR, 144}, {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_SEMICOLON, 186},   {SDL_SCANCODE_EQUALS, 187},      {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_MINUS, 189},       {SDL_SCANCODE_PERIOD, 190},      {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_GRAVE, 192},       {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_APOSTROPHE, 222}, {SDL_SCANCODE_NONUSBACKSLASH, 226},
};

}  // namespace

int virtualkey(int scancode, int keycode) {
  if (keycode >= SDLK_a && keycode <= SDLK_z) return 'A' + (keycode - SDLK_a);
  // The key left of "1" is the developer key on every layout.
  if (scancode != SDL_SCANCODE_GRAVE && keycode >= SDLK_0 && keycode <= SDLK_9) return '0' + (keycode - SDLK_0);
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
  if (scancode == SDL_SCANCODE_0) return '0';
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return 112 + (scancode - SDL_SCANCODE_F1);
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return 124 + (scancode - SDL_SCANCODE_F13);
  for (const Rscankey& k : scankeys) {
    if (k.scancode == scancode) return k.key;
  }
  return 0;
}

bool pointerposition(std::uintptr_t window, int& x, int& y) {
  SDL_Window* const w = windowof(window);
  if (!w || !windowfailure.empty()) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11) {
    // The server itself: SDL's global mouse state is refreshed only by raw
    // motion events, which not every server sends, and goes stale.
    Window root = 0, child = 0;
    int rootx = 0, rooty = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootx, &rooty, &x, &y,
                       &buttons))
      return false;  // the pointer is on another screen
  } else {
    int px = 0, py = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&px, &py);
    SDL_GetWindowPosition(w, &wx, &wy);
    x = px - wx;
    y = py - wy;
  }
  todrawable(w, x, y);
  return true;
}

void showsystemcursor(bool shown) {
  const int want = shown ? SDL_ENABLE : SDL_DISABLE;
  if (SDL_ShowCursor(SDL_QUERY) != want) SDL_ShowCursor(want);
}

Rwindowpoll pollwindowevents(std::uintptr_t window, const std::function<void(const Rwindowinput&)>& input) {
  using Tkind = Rwindowinput::Tkind;
  Rwindowpoll out;
  SDL_Window* const w = windowof(window);
  const Uint32 id = w ? SDL_GetWindowID(w) : 0;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    Rwindowinput in;
    switch (e.type) {
      case SDL_QUIT:
        out.quit = true;
        continue;
      case SDL_SYSWMEVENT:
        if (e.syswm.msg->subsystem == SDL_SYSWM_X11 && e.syswm.msg->msg.x11.event.type == DestroyNotify &&
            e.syswm.msg->msg.x11.event.xdestroywindow.window == watchedwindow && windowfailure.empty())
          windowfailure = "error of the window system: the window was destroyed from outside";
        continue;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) out.closerequest = true;
        // A button held while the window lost the mouse is let go there.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) heldbuttons = 0;
        continue;
      case SDL_MOUSEMOTION:
        if (e.motion.windowID != id || e.motion.which == SDL_TOUCH_MOUSEID) continue;
        in.kind = Tkind::mousemove;
        in.x = e.motion.x;
        in.y = e.motion.y;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.windowID != id || e.button.which == SDL_TOUCH_MOUSEID) continue;
        in.kind = e.type == SDL_MOUSEBUTTONDOWN ? Tkind::mousedown : Tkind::mouseup;
        in.button = windowbutton(e.button.button);
        in.x = e.button.x;
        in.y = e.button.y;
        if (e.type == SDL_MOUSEBUTTONDOWN)
          heldbuttons |= buttonflag(in.button);
        else
          heldbuttons &= ~buttonflag(in.button);
        break;
      case SDL_MOUSEWHEEL: {
        if (e.wheel.windowID != id || e.wheel.which == SDL_TOUCH_MOUSEID) continue;
        int turns = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) turns = -turns;
        in.kind = turns > 0 ? Tkind::wheelup : Tkind::wheeldown;
        in.shift = heldbuttons | modifierflags(static_cast<Uint16>(SDL_GetModState()));
        // One event for every notch, as the window's wheel messages come.
        for (int n = turns < 0 ? -turns : turns; n > 0; --n) input(in);
        continue;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (e.key.windowID != id) continue;
        in.kind = e.type == SDL_KEYDOWN ? Tkind::keydown : Tkind::keyup;
        in.key = virtualkey(e.key.keysym.scancode, e.key.keysym.sym);
        in.repeat = e.key.repeat != 0;
        in.shift = heldbuttons | modifierflags(e.key.keysym.mod);
        input(in);
        continue;
      case SDL_TEXTINPUT:
        if (e.text.windowID != id) continue;
        in.kind = Tkind::text;
        in.text = e.text.text;
        input(in);
        continue;
      default:
        continue;
    }
    todrawable(w, in.x, in.y);
    in.shift = heldbuttons | modifierflags(static_cast<Uint16>(SDL_GetModState()));
    input(in);
  }
  return out;
}

void placepointer(std::uintptr_t handle, bool horizontal, int position) {
  SDL_Window* const w = windowof(handle);
  if (!w) return;
  int ww = 0, wh = 0, dw = 0, dh = 0, left = 0, top = 0, x = 0, y = 0;
  SDL_GetWindowSize(w, &ww, &wh);
  drawablesize(handle, dw, dh);
  // Drawable pixels back to the window's (they differ on a high-density
  // display).
  const int along = horizontal ? (dw > 0 ? static_cast<int>(static_cast<long long>(position) * ww / dw) : position)
                               : (dh > 0 ? static_cast<int>(static_cast<long long>(position) * wh / dh) : position);
  SDL_GetWindowPosition(w, &left, &top);
  SDL_GetGlobalMouseState(&x, &y);
  if (horizontal)
    x = left + along;
  else
    y = top + along;
  SDL_WarpMouseGlobal(x, y);
}

Rtouchdevices touchdevices() {
  Rtouchdevices out;
  // SDL learns its touch devices with the video subsystem.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return out;
  const int n = SDL_GetNumTouchDevices();
  for (int i = 0; i < n; ++i) {
    switch (SDL_GetTouchDeviceType(SDL_GetTouchDevice(i))) {
      case SDL_TOUCH_DEVICE_DIRECT:
        out.direct = true;
        break;
      case SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE:
      case SDL_TOUCH_DEVICE_INDIRECT_RELATIVE:
        out.indirect = true;
        break;
      default:
        break;
    }
  }
  return out;
}

Byte touchflagsof(const Rtouchdevices& devices) {
  if (!devices.direct && !devices.indirect) return 0;
  return static_cast<Byte>(1 | (devices.direct ? 2 : 0) | (devices.indirect ? 4 : 0) | 64);
}

namespace {

int xerror(Display* display, XErrorEvent* e) {
  if (windowfailure.empty()) {
    char text[160] = "";
    XGetErrorText(display, e->error_code, text, sizeof text);
    windowfailure = "error of the window system: " + std::string(text) + " (request " +
                    std::to_string(e->request_code) + "." + std::to_string(e->minor_code) + ")";
  }
  return 0;
}

int xioerror(Display*) {
  windowfailure = "lost the connection to the display server";
  return 0;
}

// Returning, rather than Xlib's exit, leaves the end to the program: every
// further request on the dead connection fails at once.
void xioexit(Display*, void*) {}

}  // namespace

void watchwindowsystem(std::uintptr_t window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(windowof(window), &info) || info.subsystem != SDL_SYSWM_X11) return;
  // Xlib's own handlers end the process on the spot from inside a request,
  // with the sound and video threads running and the game's files left
  // behind.
  // A window destroyed from outside is told by the server even while nothing
  // is drawn (a cutscene skipped) to fail on it.
  watchedwindow = info.info.x11.window;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  XSetErrorHandler(xerror);
  XSetIOErrorHandler(xioerror);
  XSetIOErrorExitHandler(info.info.x11.display, xioexit, nullptr);
}

std::string windowsystemfailure() { return windowfailure; }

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
