// Fuzz target: the video layer's demuxer and decoders on a video held in
// memory (the pictures converted for drawing, the sound resampled). Whatever
// the file holds, opening and decoding end without a fault.
#include "fuzzing.h"
#include "platform/video.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vm::video::decodememory(data, size, 16);
  return 0;
}
