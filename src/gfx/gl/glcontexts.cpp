// The GL contexts of the provider: one per window, created on first use, all
// sharing their objects with the context of the first window (chain 0).
#include "gfx/gl/gl_local.h"

#include <algorithm>

namespace vm {

// Maps window handles to GL contexts and makes a context the first time Activate is given a
// window; later calls only make it current again. Lookups go through a separate list of positions
// sorted by handle, which is rebuilt at the first search after an insertion or removal, so Data
// itself stays in insertion order. Flip swaps only windows that are already in the table.
static SDL_Window* windowof(std::uintptr_t handle) { return reinterpret_cast<SDL_Window*>(handle); }

TOGLContexts::~TOGLContexts() { RemoveAll(); }

int TOGLContexts::Insert(std::uintptr_t Handle) {
  Data.push_back({Handle, nullptr});
  SearchDirty = true;
  return static_cast<int>(Data.size()) - 1;
}

// Positions are sorted, not entries, so an index returned by Insert still holds: handles 30, 10,
// 20 in Data give the list 1, 2, 0.
void TOGLContexts::rebuildsearch() {
  SearchList.resize(Data.size());
  for (std::size_t i = 0; i < Data.size(); ++i) SearchList[i] = static_cast<int>(i);
  std::sort(SearchList.begin(), SearchList.end(), [this](int a, int b) { return Data[a].Handle < Data[b].Handle; });
  SearchDirty = false;
}

int TOGLContexts::IndexOf(std::uintptr_t Handle) {
  if (SearchDirty) rebuildsearch();
  auto it = std::lower_bound(SearchList.begin(), SearchList.end(), Handle,
                             [this](int i, std::uintptr_t h) { return Data[i].Handle < h; });
  if (it == SearchList.end() || Data[*it].Handle != Handle) return -1;
  return *it;
}

void TOGLContexts::Remove(int Index) {
  if (Index < 0 || Index >= Count()) return;
  TOGLContext& entry = Data[Index];
  if (entry.Context) {
    if (SDL_GL_GetCurrentContext() == entry.Context) SDL_GL_MakeCurrent(windowof(entry.Handle), nullptr);
    SDL_GL_DeleteContext(entry.Context);
  }
  Data.erase(Data.begin() + Index);
  SearchDirty = true;
}

void TOGLContexts::RemoveAll() {
  // From the back, so that no erase shifts an entry still to be visited.
  for (int i = Count() - 1; i >= 0; --i) Remove(i);
}

bool TOGLContexts::Activate(std::uintptr_t SubHandle, std::uintptr_t MainHandle) {
  if (SubHandle == 0) return false;
  int index = IndexOf(SubHandle);
  if (index < 0) {
    index = Insert(SubHandle);
    // A context shares with the main window's only when that one is current
    // while the new one is made.
    int main = (MainHandle != 0 && MainHandle != SubHandle) ? IndexOf(MainHandle) : -1;
    bool share =
        main >= 0 && Data[main].Context && SDL_GL_MakeCurrent(windowof(Data[main].Handle), Data[main].Context) == 0;
    glsetcontextattributes();
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, share ? 1 : 0);
    SDL_GLContext context = SDL_GL_CreateContext(windowof(SubHandle));
    // SDL keeps an attribute until it is changed, so the flag goes back to 0 for whatever context
    // is made next.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!context) {
      // An entry left here with a null context would be taken as ready by the next call.
      Remove(index);
      return false;
    }
    Data[index].Context = context;
  }
  return SDL_GL_MakeCurrent(windowof(SubHandle), Data[index].Context) == 0;
}

bool TOGLContexts::Flip(std::uintptr_t WinHandle) {
  if (IndexOf(WinHandle) < 0) return false;
  SDL_GL_SwapWindow(windowof(WinHandle));
  return true;
}

}  // namespace vm
