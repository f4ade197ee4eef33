// Name lookups in the tables, picture names and the image table, quads and
// colours for the canvas, "|#" language references, and the sound helpers
// (extraction of an owner's sounds ahead of use, effect presets).
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/convert.h"
#include "core/codepage.h"
#include "core/files.h"
#include "core/utf8conversion.h"
#include "state/globals.h"
#include "state/lookups.h"
#include "state/names.h"
#include "sys/host.h"
#include "sys/imagelist.h"
#include "sys/zip.h"

namespace vm {

// ---- name lookups -----------------------------------------------------------------------

int roomindex(std::string_view name) { return findfirst(std::as_const(g.rooms), &Rroom::name, name); }
int objectindex(std::string_view name) { return findfirst(std::as_const(g.objects), &Robj::name, name); }
int characterindex(std::string_view name) { return findfirst(std::as_const(g.characters), &Rcharacter::name, name); }
int scriptindex(std::string_view name) { return g.scriptnameindex.first(g.scripts, name); }
int variableindex(std::string_view name) { return g.gameintindex.first(g.gameints, name); }
// Scripts and the step see the first 127 room characters only.
int roomcharindex(std::string_view instance) {
  return findfirst(std::as_const(g.roomchars), &Rroomchar::instance, instance, 1, 127);
}

// ---- pictures and the image table -------------------------------------------------------

std::string imagefilename(std::string_view name) {
  // The name in lower case, compared exactly: a pool entry written with
  // capitals is never found.
  char buffer[256];
  std::string heap;
  std::string_view lower;
  if (name.size() <= sizeof buffer) {
    for (std::size_t k = 0; k < name.size(); ++k) buffer[k] = lowerchar(name[k]);
    lower = std::string_view(buffer, name.size());
  } else {
    heap = lowercase(name);
    lower = heap;
  }
  const Rmediaspeicher& pool = g.imagepool;
  const int i = findfirst(pool.name, std::identity{}, lower);
  return i == -1 ? "-1" : pool.name[i] + "." + pool.endung[i];
}

int freeimageslot() {
  for (int slot = 1; slot <= g.imagetable.high; ++slot) {
    if (g.imagetable[slot].id == -1) return slot;
  }
  return -1;
}

int registerimage(const std::string& key, const std::filesystem::path& file) {
  // With no free slot nothing is loaded: no slot could hold the picture, and
  // a caller that asks again every frame would fill the image list.
  const int slot = freeimageslot();
  if (slot == -1) return -1;
  Rimg& img = g.imagetable[slot];
  img.name = key;
  img.id = imagelist().addfromfile(file, key, true);
  if (img.id == -1) {
    img.name.clear();
    return -1;
  }
  // A picture may be split over several textures; the sums are its size.
  img.width = texturewidthsum(img.id);
  img.height = textureheightsum(img.id);
  return slot;
}

int texturewidthsum(int id) { return imagelist().texturewidthsum(id); }
int textureheightsum(int id) { return imagelist().textureheightsum(id); }

// ---- picture batches -----------------------------------------------------------------

namespace {

std::string picturekey(std::string_view prefix, std::string_view name) {
  std::string key;
  key.reserve(prefix.size() + 1 + name.size());
  key.append(prefix).append("_").append(name);
  return key;
}

void releaseslot(Rimg& img) {
  img.name.clear();
  imagelist().remove(img.id);
  img.id = -1;
}

}  // namespace

int pictureslot(std::string_view prefix, std::string_view name) {
  const std::string key = picturekey(prefix, name);
  for (int slot = 1; slot <= g.imagetable.high; ++slot) {
    const Rimg& img = std::as_const(g.imagetable)[slot];
    if (img.id != -1 && img.name == key) return slot;
  }
  return -1;
}

void registerpictures(std::string_view prefix, const std::vector<std::string>& names) {
  if (std::all_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); })) {
    zipmaster().FSpecArgs.Clear();  // as a call that finds nothing to extract leaves it
    return;
  }
  // One pass over the image table: what is loaded, and where the free slots
  // are. Read through a const reference: a read does not make the state's
  // reset rebuild the whole table.
  std::unordered_set<std::string> loaded;
  std::vector<int> freeslots;
  for (int slot = g.imagetable.high; slot >= 1; --slot) {
    const Rimg& img = std::as_const(g.imagetable)[slot];
    if (img.id == -1) {
      freeslots.push_back(slot);  // the lowest free slot last, taken first
    } else if (!img.name.empty()) {
      loaded.insert(img.name);
    }
  }
  struct Rwanted {
    std::string key;
    std::string file;
  };
  // The media table's member names, read once: a name is looked up in lower
  // case and compared exactly, as imagefilename does, without a scan each.
  std::unordered_map<std::string, std::string> members;
  const Rmediaspeicher& pool = std::as_const(g.imagepool);
  for (int i = 1; i <= pool.name.high; ++i) {
    if (!pool.name.allocated(i)) {
      i += pool.name.chunksize - 1 - (i - 1) % pool.name.chunksize;
      continue;
    }
    if (!pool.name[i].empty()) members.emplace(pool.name[i], pool.name[i] + "." + pool.endung[i]);
  }
  std::vector<Rwanted> wanted;
  std::unordered_set<std::string> seen;
  Tzipcomponent& zip = zipmaster();
  zip.FSpecArgs.Clear();
  std::unordered_set<std::string> requested;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    std::string key = picturekey(prefix, name);
    if (loaded.count(key) || !seen.insert(key).second) continue;
    const auto member = members.find(lowercase(name));
    if (member == members.end() || !plainname(member->second)) continue;
    const std::string& file = member->second;
    if (!fileexists(datafile(g.tempfolder, file)) && requested.insert(file).second) zip.FSpecArgs.Add(file);
    wanted.push_back({std::move(key), file});
  }
  if (!zip.FSpecArgs.empty()) {
    zip.ZipFileName = g.appfolder / "data" / "gfx.dat";
    zip.List();
    zip.ExtrBaseDir = g.tempfolder;
    zip.ExtrOptions = ExtrOverWrite;
    zip.Extract();
  }
  for (Rwanted& w : wanted) {
    // With no free slot nothing more is loaded (as registerimage does).
    if (freeslots.empty()) break;
    Rimg& img = g.imagetable[freeslots.back()];
    img.id = imagelist().addfromfile(datafile(g.tempfolder, w.file), w.key, true);
    if (img.id == -1) continue;  // missing or unreadable: the slot stays free
    freeslots.pop_back();
    img.name = std::move(w.key);
    img.width = imagelist().texturewidthsum(img.id);
    img.height = imagelist().textureheightsum(img.id);
  }
}

void releasepictures(std::string_view prefix) {
  // Read first: writing reaches only the slots released, so the state's
  // reset rebuilds those and not the whole table. Slots past the last one
  // the state wrote to are new, without a name: a prefix never matches them.
  const int last = prefix.empty() ? g.imagetable.high : std::as_const(g.imagetable).lasttouched();
  for (int slot = 1; slot <= last; ++slot) {
    const Rimg& img = std::as_const(g.imagetable)[slot];
    if (img.id != -1 && img.name.size() >= prefix.size() && img.name.compare(0, prefix.size(), prefix) == 0)
      releaseslot(g.imagetable[slot]);
  }
}

void releasepictures(std::string_view prefix, const std::vector<std::string>& names) {
  std::unordered_set<std::string> keys;
  for (const std::string& n : names) {
    if (!n.empty()) keys.insert(picturekey(prefix, n));
  }
  if (keys.empty()) return;
  // Every key has a name, which slots past the last one written lack.
  const int last = std::as_const(g.imagetable).lasttouched();
  for (int slot = 1; slot <= last; ++slot) {
    const Rimg& img = std::as_const(g.imagetable)[slot];
    if (img.id != -1 && keys.count(img.name)) releaseslot(g.imagetable[slot]);
  }
}

// ---- quads and colours --------------------------------------------------------------------

namespace {
TPoint2 pt(double x, double y) { return TPoint2{static_cast<Single>(x), static_cast<Single>(y)}; }
}  // namespace

TPoint4 quadfromrect(double x1, double y1, double x2, double y2) {
  return {pt(x1, y1), pt(x2, y1), pt(x2, y2), pt(x1, y2)};
}

TPoint4 quadfrombounds(double left, double top, double width, double height) {
  return {pt(left, top), pt(left + width, top), pt(left + width, top + height), pt(left, top + height)};
}

TPoint4 quadfromboundsmirrored(double left, double top, double width, double height) {
  return {pt(left + width, top), pt(left, top), pt(left, top + height), pt(left + width, top + height)};
}

Cardinal swaprb(Cardinal color) { return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu); }

// ---- language references ----------------------------------------------------------------------

namespace {

const RLang* currentlanguage() {
  if (g.langindex == 0) return &g.baselang;
  return g.langs.inrange(g.langindex) ? &g.langs[g.langindex] : nullptr;
}

// Entry n of the list for the reference "|#" + five digits at the start of
// the text; the whole text is replaced. A reference that is not five digits
// or lies outside the list leaves the text as it is.
std::string translated(const std::string& text, const TStringList* list) {
  if (text.size() < 7 || text[0] != '|' || text[1] != '#') return text;
  if (!list) return text;
  int n = 0;
  for (std::size_t k = 2; k < 7; ++k) {
    if (text[k] < '0' || text[k] > '9') return text;
    n = n * 10 + (text[k] - '0');
  }
  return n < list->Count() ? (*list)[n] : text;
}

}  // namespace

std::string translaterow(const std::string& text, std::string_view kind) {
  const RLang* lang = currentlanguage();
  return translated(text, lang && kind == "row" ? &lang->row : nullptr);
}

std::string translatetext(const std::string& text, std::string_view kind) {
  const RLang* lang = currentlanguage();
  const TStringList* list = nullptr;
  if (lang) {
    if (kind == "speech")
      list = &lang->speech;
    else if (kind == "voicespeech")
      list = &lang->voicespeech;
    else if (kind == "offspeech")
      list = &lang->offspeech;
    else if (kind == "voiceoffspeech")
      list = &lang->voiceoffspeech;
    else if (kind == "showinfo")
      list = &lang->showinfo;
    else if (kind == "textout")
      list = &lang->textout;
    else if (kind == "setstring")
      list = &lang->setstring;
  }
  return translated(text, list);
}

void retranslatewords() {
  const TStringList& base = g.baselang.kommandos;
  const RLang* lang = currentlanguage();
  auto translate = [&](const std::string& orig, std::string& shown) {
    for (int i = 0; i < base.Count(); ++i) {
      if (!sameic(base[i], orig)) continue;
      if (lang && i < lang->kommandos.Count()) shown = lang->kommandos[i];
      return;
    }
  };
  translate(g.walkwordorig, g.walkword);
  translate(g.linkwordorig, g.linkword);
  translate(g.givewordorig, g.giveword);
  for (Rcommand& c : g.commandtable) {
    if (!c.origtext.empty()) translate(c.origtext, c.text);
  }
}

// ---- sounds -------------------------------------------------------------------------------------

namespace {

// The sound names an owner's script may play; nullptr for an unknown kind or
// an owner outside its table.
const TStringList* soundlist(std::string_view kind, int index, int objnum) {
  const auto& cg = std::as_const(g);
  if (kind == "cut") return cg.scripts.inrange(index) ? &cg.scripts[index].exlist : nullptr;
  if (kind == "roo") return cg.rooms.inrange(index) ? &cg.rooms[index].exlist : nullptr;
  if (kind == "obj") {
    if (!cg.rooms.inrange(index) || !Rroomobjects::inrange(objnum)) return nullptr;
    return &cg.rooms[index].objekt[objnum].exlist;  // const: reading never allocates
  }
  if (kind == "cha") return cg.roomchars.inrange(index) ? &cg.roomchars[index].exlist : nullptr;
  return nullptr;
}

// The member of sfx.dat that holds the sound: the name and the pool's
// extension in lower case, or the bare name when the pool lacks it.
std::string soundmember(const std::string& name) {
  const Rmediaspeicher& pool = g.soundpool;
  const int i = findfirst(pool.name, std::identity{}, name, 1, g.soundcount);
  return i == -1 ? name : name + "." + lowercase(pool.endung[i]);
}

}  // namespace

Tzipcomponent& soundarchive(bool listed) {
  Tzipcomponent& zip = zipmaster();
  // Every function and cutscene start asks for the archive: its name is
  // built again only when the game folder changed, and a setting the
  // component holds already is left as it is.
  static std::filesystem::path folder;
  static std::filesystem::path archive;
  if (archive.empty() || folder.native() != g.appfolder.native()) {
    folder = g.appfolder;
    archive = folder / "data" / "sfx.dat";
  }
  if (zip.ZipFileName.native() != archive.native()) zip.ZipFileName = archive;
  if (listed) zip.List();
  if (zip.ExtrBaseDir.native() != g.tempfolder.native()) zip.ExtrBaseDir = g.tempfolder;
  zip.ExtrOptions = ExtrOverWrite;
  zip.FSpecArgs.Clear();
  return zip;
}

void requestsounds(Tzipcomponent& zip, const TStringList& names) {
  for (const std::string& name : names) {
    if (g.extractedsounds.IndexOf(name) != -1) continue;
    std::string member = soundmember(name);
    // A name that is no plain file name, or that the zip component would
    // read as a pattern, names no sound file.
    if (!plainname(member) || member.find_first_of("*?") != std::string::npos) continue;
    if (zip.FSpecArgs.IndexOf(member) != -1) continue;
    zip.FSpecArgs.Add(std::move(member));
    g.extractedsounds.Add(name);
  }
}

void preextractsounds(std::string_view kind, int index, int objnum) {
  const TStringList* names = soundlist(kind, index, objnum);
  if (!names || names->empty()) {
    // Nothing to request: the component is left as a call that extracts
    // nothing leaves it, without listing the archive (a file-system lookup
    // for every function and cutscene a script starts).
    soundarchive(false);
    return;
  }
  Tzipcomponent& zip = soundarchive();
  requestsounds(zip, *names);
  // A member the archive lacks is simply not written; the sound is then
  // missing when played.
  if (!zip.FSpecArgs.empty()) zip.Extract();
}

namespace {

// Reads the effect's parameters into the work area (kept when the effect
// cannot be read or is of another kind), overwrites what the preset sets,
// and writes the work area back.
template <class P, class Set>
void applyparams(audio::handle fx, P& work, Set set) {
  audio::Taudiolayer& layer = audio::audiolayer();
  audio::Tfxparams params = work;
  if (layer.fxgetparameters(fx, params) && std::holds_alternative<P>(params)) work = std::get<P>(params);
  set(work);
  layer.fxsetparameters(fx, audio::Tfxparams(work));
}

}  // namespace

void applydsp(audio::handle fx, int n) {
  if (!g.dspeffects.inrange(n)) return;
  const Rdsp& preset = g.dspeffects[n];
  if (preset.typ < 1 || preset.typ > 5) return;
  const auto& w = preset.werte[preset.typ];  // row k belongs to effect type k
  switch (preset.typ) {
    case 1:
      applyparams(fx, g.freeverbparams, [&](audio::Tfreeverbparams& p) {
        p.fDryMix = w[1], p.fWetMix = w[2], p.fRoomSize = w[3], p.fDamp = w[4], p.fWidth = w[5];
      });
      break;
    case 2:
      applyparams(fx, g.echoparams, [&](audio::Techoparams& p) {
        p.fDryMix = w[1], p.fWetMix = w[2], p.fFeedback = w[3], p.fDelay = w[4];
      });
      break;
    case 3:
      applyparams(fx, g.chorusparams, [&](audio::Tchorusparams& p) {
        p.fDryMix = w[1], p.fWetMix = w[2], p.fFeedback = w[3], p.fMinSweep = w[4], p.fMaxSweep = w[5], p.fRate = w[6];
      });
      break;
    case 4:
      applyparams(fx, g.distortionparams, [&](audio::Tdistortionparams& p) {
        p.fDryMix = w[1], p.fWetMix = w[2], p.fFeedback = w[3], p.fVolume = w[4], p.fDrive = w[5];
      });
      break;
    case 5:
      applyparams(fx, g.phaserparams, [&](audio::Tphaserparams& p) {
        p.fDryMix = w[1], p.fWetMix = w[2], p.fFeedback = w[3], p.fRate = w[4], p.fRange = w[5];
      });
      break;
  }
}

// ---- paths --------------------------------------------------------------------------------------

int positioncell(double pos, double cellsize) {
  constexpr double limit = 1e8;
  const double c = std::clamp(static_cast<double>(truncint(pos / cellsize)), -limit, limit);
  return static_cast<int>(c) + 1;
}

std::string folderofpath(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

// ---- cursors and their commands ----------------------------------------------------------
int cursorcommandentry(int k) {
  if (k < 1 || k > 10) return -1;
  const int c = g.mousedata.commands[k];
  return c > 2 && c - 2 <= decltype(g.commandtable)::high ? c - 2 : -1;
}

std::string slotcommand(int k) {
  const int e = cursorcommandentry(k);
  return e == -1 ? std::string() : g.commandtable[e].id;
}

// ---- text measures ----------------------------------------------------------------------
namespace {

const Rfont& gamefont(int font) {
  return g.fontlist[font >= g.fontlist.low && font <= g.fontlist.high ? font : 1];
}

}  // namespace

int gettextwidth(std::string_view text, int font) {
  if (font == 100) return host().systemtextwidth(std::string(text));
  const Rfont& f = gamefont(font);
  int width = 0;
  for (const char16_t unit : toutf16(text)) {
    const int b = std::max<int>(charsetbyte(f.charsetname, unit), f.charwidths.low);
    width += f.charwidths[b] + f.spacing;
  }
  return width;
}

int fontheight(int font) { return gamefont(font).patheight; }

}  // namespace vm
