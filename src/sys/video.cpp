// The installed video layer, and the null layer in its place until the host
// installs the real one.
#include "sys/video.h"

#include <atomic>

namespace vm::video {

namespace {
std::atomic<Tvideolayer*> installed{nullptr};
}  // namespace

Tvideolayer& videolayer() {
  static Tnullvideo null;
  Tvideolayer* layer = installed.load();
  return layer ? *layer : null;
}

void setvideolayer(Tvideolayer* layer) { installed.store(layer); }

}  // namespace vm::video
