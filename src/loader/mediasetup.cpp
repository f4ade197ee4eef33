// The loader's last phase: what must be at hand before the first room is
// shown, taken out of the media archives once (music, the game fonts, the
// built-in menu's layout, the cursor, menu-room and item pictures, the item
// sounds) and the walk-sound streams of the room characters.
//
// Sections: archives and folders - fonts - menu layout - menu rooms - items -
// walk sounds - the phase
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/convert.h"
#include "core/files.h"
#include "loader/loader.h"
#include "loader/loader_local.h"
#include "state/fields.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "state/names.h"
#include "state/settings.h"
#include "sys/imagelist.h"
#include "sys/zip.h"

namespace vm {

namespace {

// ---- archives and folders ---------------------------------------------------------------
// A subfolder of the temp game folder, created when missing.
fs::path tempsubfolder(const char* name) {
  const fs::path folder = g.tempfolder / name;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) raiseerror(Errorkind::io, std::string("the folder \"") + name + "\" cannot be made in the temp game folder");
  return folder;
}

// What an archive held when all its members were taken out.
struct Rextracted {
  bool readable = false;             // false: missing, or no zip archive
  std::vector<std::string> members;  // the stored names
  // Whether a member of that base name was listed (the zip component
  // extracts flat and without regard to ASCII case).
  bool holds(std::string_view name) const {
    return std::any_of(members.begin(), members.end(), [name](const std::string& m) {
      const auto cut = m.find_last_of("/\\");
      return sameic(cut == std::string::npos ? std::string_view(m) : std::string_view(m).substr(cut + 1), name);
    });
  }
};

// Every member of an archive into a folder; one taken out ahead is not
// listed again.
Rextracted extractall(const fs::path& archive, const fs::path& folder) {
  Tzipcomponent& zip = zipmaster();
  Rextracted x;
  if (auto ahead = extractedahead(archive, folder, zip.Password)) {
    aimall(zip, archive, folder);
    x.members = std::move(*ahead);
    x.readable = !x.members.empty();
    return x;
  }
  x.readable = listall(zip, archive, folder) > 0;
  if (!x.readable) return x;
  x.members = zip.Members();
  zip.Extract();
  return x;
}

fs::path mediaarchive(const char* name) { return g.appfolder / "data" / name; }

// ---- fonts ------------------------------------------------------------------------------
// Font n's files carry "00" and then n in decimal: font.009, font.0010.
std::string fontfile(const char* stem, int n) { return stem + ("00" + std::to_string(n)); }

constexpr int fontdatalines = 229;  // 5 measures, then the widths of bytes 32..255

// Why font n's data file is absent after the extraction, for the loader's
// message: which archive lacks which member, or could not give it.
[[noreturn]] void fontdatamissing(int n, const Rextracted& fonts, const Rextracted* nested) {
  const std::string data = fontfile("fontdata.", n), nestedname = fontfile("font.", n);
  const std::string unreadable = " (protected with another password, or damaged)";
  if (!fonts.readable) {
    raiseerror(Errorkind::io, "data/fonts.dat is missing or no readable zip archive, so " + data + " of font " +
                                  std::to_string(n) + " cannot be read");
  }
  if (!nested) {
    if (fonts.holds(nestedname))
      raiseerror(Errorkind::io, nestedname + " cannot be taken out of data/fonts.dat" + unreadable);
    raiseerror(Errorkind::io, nestedname + " is missing from data/fonts.dat");
  }
  const std::string where = nestedname + " in data/fonts.dat";
  if (!nested->readable) raiseerror(Errorkind::io, where + " is no readable zip archive");
  if (nested->holds(data)) raiseerror(Errorkind::io, data + " cannot be taken out of " + where + unreadable);
  raiseerror(Errorkind::io, data + " is missing from " + where);
}

// The pages are pictures stored as "fontN.pnB"; the image list takes
// pictures by their extension, so each is loaded as "fontN.png" and then
// given its name back. A page that is absent, or does not load, keeps -1.
void loadfontpages(const fs::path& folder, int n, Rfont& f) {
  const std::string stem = "font" + std::to_string(n);
  const fs::path loadname = folder / (stem + ".png");
  for (int b = 1; b <= f.bmpcount; ++b) {
    const fs::path page = folder / (stem + ".pn" + std::to_string(b));
    std::error_code ec;
    fs::rename(page, loadname, ec);
    f.images[b] = ec ? -1 : imagelist().addfromfile(loadname, "fon_" + std::to_string(b), true);
    fs::rename(loadname, page, ec);
  }
}

void loadfonts() {
  const fs::path folder = tempsubfolder("fonts");
  const Rextracted fonts = extractall(mediaarchive("fonts.dat"), folder);
  for (int n = 1; n <= g.fontcount; ++n) {
    const std::string data = fontfile("fontdata.", n);
    std::optional<Rextracted> nested;
    if (const fs::path p = folder / fontfile("font.", n); fileexists(p)) nested = extractall(p, folder);
    const fs::path datapath = folder / data;
    if (!fileexists(datapath)) fontdatamissing(n, fonts, nested ? &*nested : nullptr);
    Tmember m(data, TTextReader::open(datapath));
    Rfont& f = g.fontlist[n];
    readfontdata(m, f);
    // A font has room for 30 pages; the rest of a longer font is not drawn.
    if (f.bmpcount > f.images.high) {
      consolenotice(data + ": " + std::to_string(f.bmpcount) + " pages, only the first " +
                    std::to_string(f.images.high) + " are used.");
      f.bmpcount = f.images.high;
    }
    loadfontpages(folder, n, f);
  }
  consolenotice("Gamefonts loaded (" + std::to_string(g.fontcount) + ").");
}

// ---- menu layout ---------------------------------------------------------------------------
// The built-in save/load menu: a box centred on the game picture, as wide as
// its two columns of text and as high as 12 rows of the first game font.
void layoutmenu() {
  g.menuwidth1 = gettextwidth("OAOAO", 1);
  g.menuwidth2 = gettextwidth("AOAOAOAOAOAOAOA", 1);
  g.menuspacing = roundint(g.gameheight * 0.0416666666);
  const int w = roundint((g.menuwidth1 + g.menuwidth2 + 3 * g.menuspacing) / 2.0);
  const int h = roundint((12 * fontheight(1) + 3 * g.menuspacing) / 2.0);
  g.menuleft = g.gamewidth / 2 - w;
  g.menutop = g.gameheight / 2 - h;
  g.menuright = g.gamewidth / 2 + w;
  g.menubottom = g.gameheight / 2 + h;
}

// ---- menu rooms ----------------------------------------------------------------------------
// The definition of a room object with an instance name, or nullptr (a free
// slot, or a definition name that matched none).
const Robj* objectdefinition(const Rroomobj& o) {
  if (o.instance.empty() || !g.objects.inrange(o.sourcenum)) return nullptr;
  return &std::as_const(g.objects)[o.sourcenum];
}

// Calls f(room object, its definition) for every room object of the room
// that has an instance name and a definition.
template <class F>
void forroomobjects(const Rroom& room, F f) {
  forallocated(room.objekt, [&f](const Rroomobj& o) {
    if (const Robj* def = objectdefinition(o)) f(o, *def);
  });
}

template <class F>
void forframes(const Robj& def, F f) {
  forallocated(def.frame, f);
}

// Both pictures of every frame of the room's object definitions.
std::vector<std::string> objectpictures(const Rroom& room) {
  std::vector<std::string> names;
  forroomobjects(room, [&names](const Rroomobj&, const Robj& def) {
    forframes(def, [&names](const Rframe& fr) {
      names.push_back(fr.image1);
      names.push_back(fr.image2);
    });
  });
  return names;
}

// The text-scene background and the cursors.
void loadtextsceneandcursors() {
  if (g.textmode.use_bgimage) registerpictures("tbg", {g.textmode.bgimage});
  const Rmouse& mouse = std::as_const(g).mousedata;
  registerpictures("mou", std::vector<std::string>(mouse.frame.begin(), mouse.frame.end()));
}

// A taskbar room name that names no room keeps taskbarroom as it was and
// loads nothing.
void loadtaskbarroom() {
  if (!g.taskbaron) return;
  const int r = roomindex(g.taskbarroomname);
  if (r == -1) return;
  g.taskbarroom = r;
  const Rroom& room = std::as_const(g.rooms)[r];
  std::vector<std::string> names = objectpictures(room);
  names.push_back(room.mainimage);
  registerpictures("tas", names);
}

// The coin room's extent: its main picture (or the 2 x 2 box around the
// coin offset without one, or when it does not load), widened by every
// object that shows a picture, never left of or above (0, 0).
TRect coinextent(const Rroom& room) {
  TRect r{g.coinoffsetx - 1, g.coinoffsety - 1, g.coinoffsetx + 1, g.coinoffsety + 1};
  const int s = room.mainimage.empty() ? -1 : pictureslot("coi", room.mainimage);
  if (s != -1) {
    const Rimg& img = std::as_const(g.imagetable)[s];
    r = TRect{0, 0, img.width, img.height};
  }
  forroomobjects(room, [&r](const Rroomobj& o, const Robj& def) {
    const double x = o.position.x, y = o.position.y, w = def.width, h = def.height;
    forframes(def, [&](const Rframe& fr) {
      if (fr.image1.empty() && fr.image2.empty()) return;
      if (r.left > x) r.left = roundint(x);
      if (r.top > y) r.top = roundint(y);
      if (r.right < x + w) r.right = roundint(x + w);
      if (r.bottom < y + h) r.bottom = roundint(y + h);
    });
  });
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  return r;
}

// A coin room name that names no room turns the coin off.
void loadcoinroom() {
  g.coinpos = TPoint{0, 0};
  if (!g.usecoin) return;
  g.coinroomidx = roomindex(lowercase(g.coinroomname));
  if (g.coinroomidx == -1) {
    g.usecoin = false;
    return;
  }
  const Rroom& room = std::as_const(g.rooms)[g.coinroomidx];
  std::vector<std::string> names = objectpictures(room);
  names.push_back(room.mainimage);
  registerpictures("coi", names);
  g.coinrect = coinextent(room);
}

// The always-present room's object pictures (its main picture is not
// drawn). A name that names no room keeps anyroom as it was.
void loadanyroom() {
  if (g.anyroomname.empty()) return;
  const int r = roomindex(g.anyroomname);
  if (r == -1) return;
  g.anyroom = r;
  registerpictures("any", objectpictures(std::as_const(g.rooms)[r]));
}

// ---- items -------------------------------------------------------------------------------
// Every item's pictures, then every item's sounds in one batch of their own
// (a batch is collected on the one zip component, which the pictures use
// too).
void loaditems() {
  const auto& items = std::as_const(g.items);
  std::vector<std::string> names;
  for (const RItem& it : items) {
    if (it.name.empty()) continue;
    // Frame j of state k: the picture at the odd entry (k - 1) x 50 + 2j - 1.
    for (int i = it.frame.low; i <= it.frame.high; i += 2) {
      if (it.frame.allocated(i)) names.push_back(it.frame[i]);
    }
  }
  registerpictures("ite", names);

  Tzipcomponent& zip = soundarchive();
  for (const RItem& it : items) {
    if (!it.name.empty()) requestsounds(zip, it.exlist);
  }
  if (!zip.FSpecArgs.empty()) zip.Extract();
}

// ---- walk sounds ------------------------------------------------------------------------
// One stream per room character with a walk sound, made but not played.
// A sound the pool lacks, or whose file is not in data/sfx.dat, leaves the
// walk sound off: there is no stream to play.
void loadwalksound(int j) {
  Rroomchar& c = g.roomchars[j];
  c.walksound_on = false;
  const std::string n = lowercase(c.walksound_name);
  const int k = findfirst(std::as_const(g.soundpool).name, std::identity{}, n);
  if (k == -1) return;
  const std::string file = n + "." + lowercase(std::as_const(g.soundpool).endung[k]);
  const fs::path path = datafile(g.tempfolder, file);
  if (path.empty()) return;  // no plain file name
  if (!fileexists(path)) {
    Tzipcomponent& zip = soundarchive();
    zip.FSpecArgs.Add(file);
    g.extractedsounds.Add(n);
    zip.Extract();
    if (!fileexists(path)) return;
  }
  audio::Taudiolayer& layer = audio::audiolayer();
  if (c.walksound != 0) layer.streamfree(c.walksound);
  if (c.walksound_decode != 0) layer.streamfree(c.walksound_decode);
  c.walksound = 0;
  c.walksound_decode = 0;
  c.walksound_dsp = 0;
  if (walksoundmaker) walksoundmaker(j, path);
}

void loadwalksounds() {
  const int count = std::min(g.roomcharcount, decltype(g.roomchars)::high);
  for (int j = 1; j <= count; ++j) {
    if (!std::as_const(g.roomchars)[j].walksound_name.empty()) loadwalksound(j);
  }
}

Tmediahooks& mediahooks() {
  static Tmediahooks h;
  return h;
}

// The next line of a font's data file; the data error once the file ends.
std::string_view fontline(Tmember& m) {
  if (m.eof()) {
    m.fail("the file ends here, before its " + std::to_string(fontdatalines) + " lines");
  }
  return m.line();
}

}  // namespace

void readfontdata(Tmember& m, Rfont& f) {
  f.bmpcount = m.integer(fontline(m));
  f.patwidth = m.integer(fontline(m));
  f.patheight = m.integer(fontline(m));
  f.rowcount = m.integer(fontline(m));
  f.colcount = m.integer(fontline(m));
  for (int b = f.charwidths.low; b <= f.charwidths.high; ++b) {
    const std::string_view line = fontline(m);
    f.charwidths[b] = m.integer(getfield(line, 1));
    const std::string second = getfield(line, 2);
    f.charwidths2[b] = second.empty() ? f.charwidths[b] : m.integer(second);
  }
}


void setmediahooks(Tmediahooks hooks) { mediahooks() = std::move(hooks); }
const Tmediahooks& installedmediahooks() { return mediahooks(); }

// ---- the phase -------------------------------------------------------------------------------
void loadermediasetup() {
  loadstatus("Extracting Musicfiles...");
  extractall(mediaarchive("music.dat"), tempsubfolder("music"));

  loadstatus("Loading Fonts...");
  loadfonts();

  loadstatus("Loading mouseicons...");
  layoutmenu();
  loadtextsceneandcursors();

  loadstatus("Loading menu images...");
  loadtaskbarroom();

  loadstatus("Loading menu images......");
  loadcoinroom();

  // The text-scene background was taken out with the cursors; only the
  // always-present room is left.
  loadstatus("Loading menu images.........");
  loadanyroom();

  loadstatus("Loading item images...");
  loaditems();

  loadstatus("Creating specialeffect textures...");
  if (mediahooks().effecttextures) mediahooks().effecttextures();

  loadstatus("Loading Walksounds...");
  loadwalksounds();
}

}  // namespace vm
