// The member reader of the game loader and the owner indexes of one load.
#include "loader/loader_local.h"

#include "core/convert.h"
#include "state/globals.h"

namespace vm {

// ---- member reader ----------------------------------------------------------------
Tmember Tmember::open(const std::filesystem::path& folder, const std::string& name) {
  const auto path = folder / name;
  if (!fileexists(path)) raiseerror(Errorkind::io, name + " is missing from data/game.dat");
  return Tmember(name, TTextReader::open(path));
}

void Tmember::raise(Errorkind kind, const std::string& what) const {
  raiseerror(kind, name_ + ", line " + std::to_string(lineno()) + ": " + what);
}

void Tmember::fail(const std::string& what) const { raise(Errorkind::data, what); }

void Tmember::checkhigh(int index, int high, const char* what) const {
  if (index > high) fail("more than " + std::to_string(high) + " " + what);
}

std::string_view Tmember::awaiting(std::string_view marker) {
  if (eof()) raise(Errorkind::data, "the file ends before the line \"" + std::string(marker) + "\"");
  return line();
}

namespace {
// The text a conversion error quotes: a broken line may be as long as the
// whole member, so only its start is shown.
std::string quoted(std::string_view text) {
  constexpr std::size_t shown = 40;
  return "\"" + std::string(text.substr(0, shown)) + (text.size() > shown ? "...\"" : "\"");
}
}  // namespace

int Tmember::integer(std::string_view text) const {
  // Most numbers of the game data are a few plain digits: read those
  // directly (nine digits always fit), the rest by the general conversion.
  const std::size_t sign = !text.empty() && text.front() == '-' ? 1 : 0;
  if (text.size() > sign && text.size() - sign <= 9) {
    int v = 0;
    std::size_t p = sign;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) v = v * 10 + (text[p] - '0');
    if (p == text.size()) return sign ? -v : v;
  }
  int v = 0;
  if (!tryint(text, v)) raise(Errorkind::convert, quoted(text) + " is not an integer");
  return v;
}

bool Tmember::boolean(std::string_view text) const {
  bool v = false;
  if (!trybool(text, v)) raise(Errorkind::convert, quoted(text) + " is not a truth value");
  return v;
}

double Tmember::real(std::string_view text) const {
  double v = 0;
  if (!tryreal(text, v)) raise(Errorkind::convert, quoted(text) + " is not a number");
  return v;
}

// ---- owner indexes -------------------------------------------------------------------
const Tnameindex& Tloadcontext::rooms() {
  if (!rooms_) {
    rooms_.emplace();
    rooms_->build(g.rooms, [](const Rroom& r) -> const std::string& { return r.name; });
  }
  return *rooms_;
}

const Tnameindex& Tloadcontext::items() {
  if (!items_) {
    items_.emplace();
    items_->build(g.items, [](const RItem& i) -> const std::string& { return i.name; });
  }
  return *items_;
}

const Tnameindex& Tloadcontext::roomchars() {
  if (!roomchars_) {
    roomchars_.emplace();
    roomchars_->build(g.roomchars, [](const Rroomchar& r) -> const std::string& { return r.instance; });
  }
  return *roomchars_;
}

const Tnameindex& Tloadcontext::scripts() {
  if (!scripts_) {
    scripts_.emplace();
    scripts_->build(g.scripts, [](const Rcutscene& s) -> const std::string& { return s.name; });
  }
  return *scripts_;
}

const Tnameindex& Tloadcontext::roomobjects(int room) {
  auto [it, fresh] = roomobjects_.try_emplace(room);
  if (fresh) {
    // Through a const reference: free slots of unallocated chunks read as
    // empty instances without being allocated.
    const Rroomobjects& objekt = g.rooms[room].objekt;
    it->second.build(objekt, [](const Rroomobj& o) -> const std::string& { return o.instance; });
  }
  return it->second;
}

}  // namespace vm
