// The playing video over the game picture: its newest picture is uploaded to
// a texture of its size and stretched over the viewport.
#include <algorithm>
#include <cstring>
#include <memory>

#include "render/render.h"
#include "render/render_local.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "sys/video.h"

namespace vm {

namespace {

// Kept between frames and made anew only when the picture's size changes; null means there is
// nothing to draw.
std::unique_ptr<TGfxLockableTexture> videotexture;
video::Tpicture videopicture;

bool uploadvideopicture() {
  if (!videotexture || videotexture->Width() != videopicture.width || videotexture->Height() != videopicture.height) {
    videotexture = GfxFactory().CreateLockableTexture();
    if (!videotexture) return false;
    videotexture->SetWidth(videopicture.width);
    videotexture->SetHeight(videopicture.height);
    videotexture->SetFormat(apf_A8R8G8B8);
    videotexture->SetDynamicTexture(true);
    // A texture that failed to initialize is dropped, so drawvideo skips it and the next new
    // picture tries again.
    if (!videotexture->Initialize()) {
      videotexture.reset();
      return false;
    }
  }
  void* bits = nullptr;
  int pitch = 0;
  videotexture->Lock(TRect{0, 0, videopicture.width, videopicture.height}, bits, pitch);
  if (bits == nullptr) return false;
  // Four bytes a pixel. The source rows lie close together while the texture's rows are pitch
  // bytes apart, so they are copied one by one.
  const std::size_t row = static_cast<std::size_t>(videopicture.width) * 4;
  for (int y = 0; y < videopicture.height; ++y)
    std::memcpy(static_cast<std::uint8_t*>(bits) + static_cast<std::ptrdiff_t>(y) * pitch,
                videopicture.pixels.data() + y * row, row);
  videotexture->Unlock();
  return true;
}

}  // namespace

void drawvideo() {
  TGfxCanvas* canvas = g.rendercanvas;
  video::Tvideolayer& layer = video::videolayer();
  if (g.videoremaining <= 0 || !layer.playing()) {
    releasevideopicture();
    return;
  }
  layer.keeppictures(true);
  // Without a new picture the last texture stays and is drawn again. This comes before the canvas
  // test, so pictures are taken even when nothing can be drawn.
  if (layer.picture(videopicture) && !uploadvideopicture()) releasevideopicture();
  if (canvas == nullptr || !videotexture) return;
  const TRect& v = g.viewport;
  canvas->UseTexturePx(videotexture.get(), quadfrombounds(0, 0, videopicture.width, videopicture.height));
  canvas->TexMap(quadfromrect(v.left, v.top, v.right, v.bottom), MakeColor4(opaquewhite), beNormal);
}

// Texture and picture go together, because drawvideo takes the texture's source size from the
// picture.
void releasevideopicture() {
  videotexture.reset();
  videopicture = {};
}

}  // namespace vm
