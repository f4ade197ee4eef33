// The image table's pictures in the framework's image list.
#include "gfx/gfx.h"
#include "host/mainwin.h"
#include "state/globals.h"

namespace vm {

// Each call goes to the list in g.imagelist, tested anew every time: while it is null, adding
// returns -1, both sums return 0 and removal does nothing.
int Tgfximagelist::addfromfile(const std::filesystem::path& file, const std::string& key, bool mipmapping) {
  if (!g.imagelist) return -1;
  return g.imagelist->AddFromFile(file, key, mipmapping);
}

int Tgfximagelist::texturewidthsum(int id) {
  TGfxImage* image = g.imagelist ? g.imagelist->Items(id) : nullptr;
  int sum = 0;
  // A null image fails the loop condition at once and leaves 0; textures 256 and 128 wide give
  // 384.
  for (int i = 0; image && i < image->TextureCount(); ++i) sum += image->Texture(i)->Width();
  return sum;
}

int Tgfximagelist::textureheightsum(int id) {
  TGfxImage* image = g.imagelist ? g.imagelist->Items(id) : nullptr;
  int sum = 0;
  // Two textures 256 high give 512, not the larger height.
  for (int i = 0; image && i < image->TextureCount(); ++i) sum += image->Texture(i)->Height();
  return sum;
}

void Tgfximagelist::remove(int id) {
  if (g.imagelist) g.imagelist->Remove(id);
}

}  // namespace vm
