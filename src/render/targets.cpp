// The render targets of a frame, made once in the order of their table, and
// the targets that only the screen effects draw, which take their memory
// when an effect first draws into them.
#include <vector>

#include "render/render.h"
#include "state/globals.h"

namespace vm {

namespace {

// The side each target takes when an effect first draws into it; 0 for a
// target made at its full size.
std::vector<int> deferredsides;

}  // namespace

void makerendertargets(int s) {
  // Targets only the screen effects draw start as 1 x 1 placeholders: a game
  // that uses no effect never holds their memory (some 430 MB at S 2048),
  // and the first frame does not wait for it to be made.
  auto add = [](int count, int size, bool effectsonly) {
    const int first = g.rendertargets->Add(count, effectsonly ? 1 : size, effectsonly ? 1 : size, apf_A8R8G8B8, true,
                                           true, 0);
    deferredsides.resize(static_cast<std::size_t>(g.rendertargets->Count()), 0);
    for (int i = 0; first >= 0 && effectsonly && i < count; ++i)
      deferredsides[static_cast<std::size_t>(first + i)] = size;
    return first;
  };
  deferredsides.clear();
  g.fxshapetargets.fill(-1);
  g.fxmirrortargets.fill(-1);
  g.scenetarget = add(2, s, false);
  g.uitarget = add(2, s, false);
  g.noisetargets = add(8, 512, false);
  g.colornoisetargets = add(8, 512, false);
  g.scanlinetarget = add(1, 512, false);
  g.pixeltarget2 = add(2, s / 2, true);
  g.pixeltarget4 = add(2, s / 4, true);
  g.pixeltarget8 = add(2, s / 8, true);
  g.ghosttargets = add(5, s, true);
  g.worktargets = add(8, s, true);
  // Only the blend transitions' snapshot draws the transition target.
  g.transitiontarget = add(1, s, true);
  g.fxmasktargets = add(2, s, true);
  for (int k = 1; k <= 3; ++k) g.fxshapetargets[k] = add(2, s, true);
  for (int k = 1; k <= 3; ++k) g.fxmirrortargets[k] = add(2, s, true);
}

TGfxRenderTargetTexture* effecttarget(int index) {
  TGfxRenderTargetTexture* t = g.rendertargets && index >= 0 ? g.rendertargets->Texture(index) : nullptr;
  if (!t || index >= static_cast<int>(deferredsides.size())) return t;
  const int side = deferredsides[static_cast<std::size_t>(index)];
  if (side > 0) {
    // A placeholder and a full target that nothing drew both read as
    // transparent black, so the effect sees the same picture either way.
    t->SetWidth(side);
    t->SetHeight(side);
    deferredsides[static_cast<std::size_t>(index)] = 0;
  }
  return t;
}

}  // namespace vm
