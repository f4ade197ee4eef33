// The real layers of the platform, installed in place of the null ones.
#include "host/host.h"
#include "platform/audiodecode.h"
#include "platform/folders.h"
#include "platform/instancelock.h"
#include "platform/video.h"
#include "platform/zip.h"
#include "sys/audio.h"
#include "sys/folders.h"
#include "sys/instancelock.h"
#include "sys/video.h"
#include "sys/zip.h"

namespace vm {

void installplatform() {
  static TZipMaster zip;
  static Tdesktopfolders folders;
  static Tfileinstancelock lock;
  setzipmaster(&zip);
  setuserfolders(&folders);
  setinstancelock(&lock);
  audio::headlessaudio().headerreader = audio::readsoundheader;
  static video::Tffmpegvideo video;
  video::setvideolayer(&video);
}

}  // namespace vm
