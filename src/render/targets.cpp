// The render targets of a frame, made once in the order of their table; the
// targets that only the screen effects draw, which take their memory when an
// effect first draws into them; and the targets the game loader fills, which
// take theirs while the loading picture fades in.
#include <vector>

#include "render/render.h"
#include "state/globals.h"

namespace vm {

namespace {

// The side each target takes when it is first drawn into; 0 for a target
// made at its full size.
std::vector<int> deferredsides;
// The placeholders made ahead of their first drawing, in table order, and
// how many of them are done.
std::vector<int> aheadtargets;
std::size_t aheaddone = 0;

enum class Tmade { now, ahead, ondemand };

}  // namespace

void makerendertargets(int s) {
  // Targets only the screen effects draw start as 1 x 1 placeholders: a game
  // that uses no effect never holds their memory (some 430 MB at S 2048),
  // and the first frame does not wait for it to be made. The noise and
  // scanline textures start so too, to be made in the loading frames.
  auto add = [](int count, int size, Tmade made) {
    const bool placeholder = made != Tmade::now;
    const int first =
        g.rendertargets->Add(count, placeholder ? 1 : size, placeholder ? 1 : size, apf_A8R8G8B8, true, true, 0);
    deferredsides.resize(static_cast<std::size_t>(g.rendertargets->Count()), 0);
    for (int i = 0; first >= 0 && placeholder && i < count; ++i) {
      deferredsides[static_cast<std::size_t>(first + i)] = size;
      if (made == Tmade::ahead) aheadtargets.push_back(first + i);
    }
    return first;
  };
  deferredsides.clear();
  aheadtargets.clear();
  aheaddone = 0;
  g.fxshapetargets.fill(-1);
  g.fxmirrortargets.fill(-1);
  g.scenetarget = add(2, s, Tmade::now);
  g.uitarget = add(2, s, Tmade::now);
  g.noisetargets = add(8, 512, Tmade::ahead);
  g.colornoisetargets = add(8, 512, Tmade::ahead);
  g.scanlinetarget = add(1, 512, Tmade::ahead);
  g.pixeltarget2 = add(2, s / 2, Tmade::ondemand);
  g.pixeltarget4 = add(2, s / 4, Tmade::ondemand);
  g.pixeltarget8 = add(2, s / 8, Tmade::ondemand);
  g.ghosttargets = add(5, s, Tmade::ondemand);
  g.worktargets = add(8, s, Tmade::ondemand);
  // Only the blend transitions' snapshot draws the transition target.
  g.transitiontarget = add(1, s, Tmade::ondemand);
  g.fxmasktargets = add(2, s, Tmade::ondemand);
  for (int k = 1; k <= 3; ++k) g.fxshapetargets[k] = add(2, s, Tmade::ondemand);
  for (int k = 1; k <= 3; ++k) g.fxmirrortargets[k] = add(2, s, Tmade::ondemand);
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

bool makenexttarget() {
  // One whose first drawing came first is already done.
  while (aheaddone < aheadtargets.size()) {
    const int index = aheadtargets[aheaddone++];
    if (index < static_cast<int>(deferredsides.size()) && deferredsides[static_cast<std::size_t>(index)] > 0) {
      effecttarget(index);
      return true;
    }
  }
  return false;
}

}  // namespace vm
