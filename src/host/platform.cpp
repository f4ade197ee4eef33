// The platform's media layers, which a program adds to the layers of its
// engine: videos over FFmpeg and the headers of real sound files.
#include "host/host.h"
#include "platform/audiodecode.h"
#include "platform/video.h"

namespace vm {

Rplatformmedia platformmedia() {
  static video::Tffmpegvideo video;
  return {&video, audio::readsoundheader};
}

}  // namespace vm
