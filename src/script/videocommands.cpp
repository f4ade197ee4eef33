// Video and image-sequence commands: full-screen picture sequences from the
// image archive, and videos from the video archive through the video layer.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/convert.h"
#include "core/files.h"
#include "script/script_local.h"
#include "state/lookups.h"
#include "sys/imagelist.h"
#include "sys/video.h"
#include "sys/zip.h"

namespace vm {

namespace {

// The pictures of a sequence: the files of the "ani" folder whose names begin
// with the sequence's name, in name order, at most as many as the table holds.
std::vector<std::filesystem::path> sequencefiles(const std::filesystem::path& folder, const std::string& name) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from throwing: the loop just
  // ends. A file whose type can't be read is only skipped, because increment sets ec anew before
  // the next test.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string file = it->path().filename().string();
    // Only the file's side is lowered here, so name must already be in lower case, as
    // cmdplayanimation passes it.
    if (lowercase(file).starts_with(name)) files.push_back(it->path());
  }
  // Text order, not number order: "a10.png" comes before "a2.png", so picture numbers need leading
  // zeros. Sorting before the cut keeps the first names.
  std::sort(files.begin(), files.end());
  if (files.size() > static_cast<std::size_t>(decltype(Rmovie::images)::high))
    files.resize(decltype(Rmovie::images)::high);
  return files;
}

// The video member's file name: the name with the pool's extension.
std::string videofile(const std::string& name) {
  const Rmediaspeicher& pool = g.moviepool;
  for (int i = 1; i <= pool.name.high; ++i) {
    const std::string& n = std::as_const(pool.name)[i];
    // The first empty name ends the table; entries behind a gap are not found.
    if (n.empty()) break;
    if (n == name) {
      std::string ext = std::as_const(pool.endung)[i];
      // The table may hold ".avi" or "avi"; both give "name.avi".
      if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
      return name + "." + ext;
    }
  }
  return {};
}

}  // namespace

// False comes back only when "wait" was asked for and routewait returned true; failures return
// true, so a missing sequence holds nothing up.
bool cmdplayanimation(Tstatement& s) {
  if (skipping()) return true;
  // Must run before the picture table is refilled, or the old sequence's image slots would be
  // overwritten without being released.
  if (g.animation.count > 0) docommand("stopanimation()");
  Rmovie& a = g.animation;
  const std::string name = lowercase(s.raw(1));
  const std::string fpstext = s.raw(2);
  // At least a frame a second: a rate of 0 or less would never advance and
  // its wait would never end.
  const int fps = std::clamp(fpstext.empty() ? 12 : s.number(2), 1, 50);
  a.name = name;
  a.fps = fps;
  a.step = fps / 50.0;
  a.display = {0, 0, g.gamewidth, g.gameheight};
  const std::string a3 = s.raw(3), a6 = s.raw(6);
  if (!a3.empty() && a3 != "wait") a.display.left = s.number(3);
  if (!s.raw(4).empty()) a.display.top = s.number(4);
  if (!s.raw(5).empty()) a.display.right = s.number(5);
  if (!a6.empty() && a6 != "wait") a.display.bottom = s.number(6);

  const std::filesystem::path folder = g.tempfolder / "ani";
  std::vector<std::filesystem::path> files;
  // A name that is no plain file name names no pictures.
  if (!name.empty() && plainname(name) && name.find_first_of("*?") == std::string::npos) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    Tzipcomponent& zip = zipmaster();
    zip.ZipFileName = g.appfolder / "data" / "gfx.dat";
    zip.List();
    zip.ExtrBaseDir = folder;
    zip.ExtrOptions = ExtrOverWrite;
    zip.FSpecArgs.Clear();
    // The name becomes a search pattern here, which is why names holding * or ? were turned away
    // above.
    zip.FSpecArgs.Add(name + "*");
    zip.Extract();
    files = sequencefiles(folder, name);
  }
  a.count = 0;
  for (const auto& file : files) {
    const int slot = registerimage("ani_" + file.filename().string(), file);
    if (slot == -1) continue;
    // Count is also the last filled index, from 1. Files that fail to register leave no gap, and
    // the cut in sequencefiles keeps the index in range.
    ++a.count;
    a.images[a.count] = slot;
  }
  if (a.count == 0) {
    a.name.clear();
    scriptnotice("no pictures for the animation \"" + name + "\"");
    return true;
  }
  bool goon = true;
  // 24 pictures at 12 frames a second: step is 0.24, so the wait is 24 / 0.24 = 100. The lower
  // limit on fps keeps step above zero.
  if (lowercase(a3) == "wait" || lowercase(a6) == "wait") goon = !routewait(roundint(a.count / a.step));
  a.anipos = 1;
  a.anistep = 0.51;
  a.active = true;
  return goon;
}

bool cmdstopanimation(Tstatement&) {
  Rmovie& a = g.animation;
  a.active = false;
  a.name.clear();
  a.count = 0;
  // Walks the whole table, as count is already reset; -1 marks a free entry.
  for (int i = 1; i <= a.images.high; ++i) {
    const int slot = a.images[i];
    if (slot < 0) continue;
    if (g.imagetable.inrange(slot) && slot > 0) {
      Rimg& img = g.imagetable[slot];
      // The picture leaves the image list while its id is still known; the -1 afterwards prevents
      // a second removal.
      if (img.id >= 0) imagelist().remove(img.id);
      img.id = -1;
      img.name.clear();
    }
    a.images[i] = -1;
  }
  return true;
}

bool cmdplayavi(Tstatement& s) {
  if (skipping()) return true;
  if (g.videoremaining > 0) docommand("stopavi()");
  const std::string name = lowercase(s.raw(1));
  // Holds the viewport's left and top corner, not an extent; width and height go into videorect
  // below.
  g.videosize = {g.viewport.left, g.viewport.top};
  const std::string file = videofile(name);
  if (file.empty() || !plainname(file)) {
    scriptnotice("unknown video \"" + name + "\"");
    return true;
  }
  const std::filesystem::path path = datafile(g.tempfolder, file);
  // A copy already extracted is used again. A failed extraction is not tested here but shows when
  // play returns false.
  if (!fileexists(path)) {
    Tzipcomponent& zip = zipmaster();
    zip.ExtrBaseDir = g.tempfolder;
    zip.ZipFileName = g.appfolder / "data" / "movie.dat";
    zip.List();
    zip.ExtrOptions = ExtrOverWrite;
    zip.FSpecArgs.Clear();
    zip.FSpecArgs.Add(file);
    zip.Extract();
  }
  double seconds = 0;
  if (!video::videolayer().play(path, seconds)) {
    // Shows nothing and waits for nothing.
    scriptnotice("the video \"" + name + "\" does not play");
    return true;
  }
  g.videorect = {0, 0, g.viewport.right - g.viewport.left, g.viewport.bottom - g.viewport.top};
  // In seconds, with one added after rounding: 7.4 gives 8. Even a length of 0 gives 1, so the
  // tests for a running video hold.
  g.videoremaining = roundint(seconds) + 1;
  bool goon = true;
  if (lowercase(s.raw(2)) == "true") {
    // Built while the value is still in seconds, before the multiplication below.
    const std::string wait = "wait (" + std::to_string(g.videoremaining) + ")";
    Tstatement w(wait);
    goon = cmdwait(w);
  }
  // From seconds to fiftieths: 8 becomes 400.
  g.videoremaining *= 50;
  return goon;
}

bool cmdstopavi(Tstatement&) {
  if (g.videoremaining <= 0) return true;
  video::videolayer().stop();
  g.videoremaining = 0;
  return true;
}

void closevideo() {
  if (g.videoremaining > 0) docommand("stopavi()");
  // Called regardless, since cmdstopavi leaves the layer alone when no time remains.
  video::videolayer().stop();
}

}  // namespace vm
