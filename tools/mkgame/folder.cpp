// Writing the game folder: game.nfo, game.dat, the media archives with their
// generated pictures and sounds (protected members encrypted), the nested
// font archives, and the system font, hole and loading pictures.
#include "core/base.h"
#include "core/convert.h"
#include "core/files.h"
#include "mkgame/mkgame_local.h"
#include "platform/zip.h"

namespace vm::mkgame {

namespace {

// A member waiting to be written; protect decides at write time whether the password or an empty
// string goes to the zip writer.
struct Rmember {
  std::string name, bytes;
  bool protect = false;
};

// The members of one archive, in the order written; a name given twice keeps
// its first content.
class Tarchive {
 public:
  // Only a reference to the description is kept, so the description must outlive the archive.
  // Members collect in memory until write() or bytes() runs.
  Tarchive(std::string name, const Rgamedesc& game) : name_(std::move(name)), game_(game) {}

  // game.dat stays unencrypted under "protect all": the loader reads it
  // before it knows the password.
  void add(const std::string& member, std::string bytes) {
    // The omit list is keyed by archive and member, joined by a slash. It is tested first, so an
    // omitted name is not recorded in names_; a repeated name is dropped without an error.
    if (game_.raw.omit.count(name_ + "/" + member) || !names_.insert(member).second) return;
    // A bare member name protects that member in whichever archive it appears, while the form with
    // the archive name in front reaches one archive only. Both also work for game.dat, which is
    // exempt only from protectall.
    const bool protect = game_.protect.count(member) || game_.protect.count(name_ + "/" + member) ||
                         (game_.protectall && name_ != "game.dat");
    members_.push_back({member, std::move(bytes), protect});
  }
  // Raw members go in as given, duplicates and all.
  void addraw() {
    // This bypasses the omit list, the name set and the protect lists: a raw member carries its
    // own protect flag.
    for (const auto& m : game_.raw.members) {
      if (m.archive == name_) members_.push_back({m.name, m.bytes, m.protect});
    }
  }
  void write(const fs::path& file) {
    TZipWriter zip(file);
    for (auto& m : members_) {
      // The password is optional, so this test has to stand before the dereference on the next
      // line.
      if (m.protect && !game_.password) fail("member " + m.name + " of " + name_ + " is protected without a password");
      // The contents are moved out, so writing uses the archive up. After the clear below a second
      // write() would produce an archive without members, while names_ still remembers the old
      // names.
      zip.add(m.name, std::move(m.bytes), m.protect ? *game_.password : std::string());
    }
    members_.clear();
    if (!zip.close()) raiseerror(Errorkind::io, "mkgame: cannot write the archive " + file.string());
  }
  // The zip writer works on a path, so a nested archive takes a detour through a scratch file.
  // Removing it afterwards lets the next font use the same path.
  std::string bytes(const fs::path& scratch) {
    write(scratch);
    std::string b = readfilebytes(scratch);
    fs::remove(scratch);
    return b;
  }

 private:
  std::string name_;
  const Rgamedesc& game_;
  std::vector<Rmember> members_;
  std::set<std::string> names_;
};

std::string membername(const std::string& poolname, const std::string& fileline, bool movie) {
  return poolname + "." + poolextension(fileline, movie);
}

void pictures(Tarchive& gfx, const Rgamedesc& game) {
  std::map<std::string, std::pair<int, int>> sizes;
  // emplace keeps the first size when several references name the same picture.
  for (const auto& r : picturerefs(game)) sizes.emplace(r.name, std::make_pair(r.width, r.height));
  for (const auto& [name, file] : game.images) {
    // A missing picture gets no archive member, but game001() still lists it in the image pool, so
    // the game refers to a file that is not there.
    if (game.missing.count(name)) continue;
    const auto d = game.pictures.find(name);
    static const Rpicturedesc plain;
    const Rpicturedesc& desc = d != game.pictures.end() ? d->second : plain;
    // Ready-made bytes go in unchanged, without a look at the referenced size.
    if (desc.bytes) {
      gfx.add(membername(name, file, false), *desc.bytes);
      continue;
    }
    // The size comes from the first reference, if there is one. Otherwise an svg drawing is passed
    // 0 by 0 and anything else becomes 16 by 16.
    const auto s = sizes.find(name);
    // A drawing nothing names keeps its own size.
    const auto [w, h] = s != sizes.end() ? s->second : desc.svg ? std::make_pair(0, 0) : std::make_pair(16, 16);
    gfx.add(membername(name, file, false), picturepng(desc, w, h, name));
  }
}

// Serves both the sound and the music pool. Descriptions for both come from soundfiles, and a name
// without one gets the game's default tone.
void sounds(Tarchive& archive, const Rgamedesc& game, const std::vector<std::pair<std::string, std::string>>& pool) {
  for (const auto& [name, file] : pool) {
    if (game.missing.count(name)) continue;
    const auto d = game.soundfiles.find(name);
    const Rsounddesc& desc = d != game.soundfiles.end() ? d->second : game.tone;
    archive.add(membername(name, file, false), soundbytes(desc));
  }
}

void movies(Tarchive& archive, const Rgamedesc& game) {
  for (const auto& [name, file] : game.movies) {
    if (game.missing.count(name)) continue;
    const auto d = game.moviefiles.find(name);
    // A movie without given content becomes a short text line naming it, so the member exists but
    // holds no video.
    archive.add(membername(name, file, true), d != game.moviefiles.end() ? d->second : "no video: " + name + "\r\n");
  }
}

void fonts(Tarchive& archive, const Rgamedesc& game, const std::map<std::string, std::string>& texts,
           const fs::path& scratch) {
  // Font numbers start at 1 in archive and member names, while the vector starts at 0. The first
  // sheet of font 2 is therefore font2.pn1.
  for (std::size_t i = 1; i <= game.fonts.size(); ++i) {
    const int n = static_cast<int>(i);
    const Rfontdesc& font = game.fonts[i - 1];
    Tarchive nested(fontarchivename(n), game);
    if (const auto t = texts.find(fontdataname(n)); t != texts.end()) nested.add(fontdataname(n), t->second);
    for (int b = 1; b <= fontsheets(font); ++b) {
      nested.add("font" + std::to_string(n) + ".pn" + std::to_string(b), glyphsheet(font, b));
    }
    // Raw members aimed at the nested archive must join before bytes() writes it out on the next
    // line.
    nested.addraw();
    // The nested archive is itself an ordinary member here, so under protectall both its contents
    // and the archive as a whole are encrypted.
    archive.add(fontarchivename(n), nested.bytes(scratch));
  }
}

// Tells writegame() which raw archive names fonts() has already served, so that they do not also
// become files in the data folder.
bool nestedfontarchive(const std::string& name, const Rgamedesc& game) {
  for (std::size_t n = 1; n <= game.fonts.size(); ++n) {
    if (name == fontarchivename(static_cast<int>(n))) return true;
  }
  return false;
}

}  // namespace

void writegame(const Rgamedesc& game, const fs::path& outdir) {
  const fs::path data = outdir / "data";
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) raiseerror(Errorkind::io, "mkgame: cannot create " + data.string() + ": " + ec.message());
  // What an earlier build left must not survive into this one.
  const std::set<std::string> archives = {"game.dat", "gfx.dat", "sfx.dat", "music.dat", "fonts.dat", "movie.dat"};
  for (const char* f : {"game.nfo", "game.dat", "gfx.dat", "sfx.dat", "music.dat", "fonts.dat", "movie.dat", "font.png",
                        "font.xml", "hole.png", "loading.png"}) {
    // The error code is overwritten and not looked at, so a file that was not there does not stop
    // the build.
    fs::remove(data / f, ec);
  }

  const auto texts = textmembers(game);
  const auto omitted = [&](const std::string& file) { return game.raw.omit.count(file) > 0; };
  // Returns a pointer into texts, or null when no such member was generated; callers test it
  // before use.
  const auto text = [&](const std::string& name) -> const std::string* {
    const auto it = texts.find(name);
    return it == texts.end() ? nullptr : &it->second;
  };
  if (!omitted("game.nfo") && text("game.nfo")) writefilebytes(data / "game.nfo", *text("game.nfo"));
  if (!omitted("font.xml") && text("font.xml")) writefilebytes(data / "font.xml", *text("font.xml"));
  if (!omitted("font.png")) writefilebytes(data / "font.png", systemfontpng(game));
  if (!omitted("hole.png")) writefilebytes(data / "hole.png", holepng());
  if (game.loading && !omitted("loading.png")) {
    const Rpicturedesc& l = *game.loading;
    writefilebytes(data / "loading.png", l.bytes ? *l.bytes : picturepng(l, game.width, game.height, "loading"));
  }

  const fs::path scratch = data / ".mkgame-scratch.zip";
  std::map<std::string, Tarchive> out;
  // All six archives exist from the start, so one that receives no members is still written unless
  // it is omitted.
  for (const auto& a : archives) out.emplace(a, Tarchive(a, game));
  for (int k = 1; k <= 6; ++k) {
    const std::string member = "game.00" + std::to_string(k);
    if (text(member)) out.at("game.dat").add(member, *text(member));
  }
  pictures(out.at("gfx.dat"), game);
  sounds(out.at("sfx.dat"), game, game.sounds);
  sounds(out.at("music.dat"), game, game.music);
  movies(out.at("movie.dat"), game);
  fonts(out.at("fonts.dat"), game, texts, scratch);
  // A raw member may name an archive outside the standard six; it is created here so that the loop
  // below fills and writes it.
  for (const auto& m : game.raw.members) {
    if (!out.count(m.archive) && !nestedfontarchive(m.archive, game)) out.emplace(m.archive, Tarchive(m.archive, game));
  }
  for (auto& [name, archive] : out) {
    // Raw members come after the generated ones, so they end up last in the archive even when they
    // repeat a name.
    archive.addraw();
    if (!omitted(name)) archive.write(data / name);
  }
}

}  // namespace vm::mkgame
