// Members game.003 (scripts), game.004 (translations), game.005 (the digit
// line of the media password) and game.006 (sound-name lists).
#include "core/convert.h"
#include "loader/loader.h"
#include "mkgame/mkgame_local.h"

namespace vm::mkgame {

namespace {

// The block reader drops empty lines and takes a line beginning with "//" for
// the next header, so neither can be part of a body.
void body(Ttext& t, const Tlines& lines, const std::string& owner) {
  for (const auto& l : lines) {
    if (l.empty()) fail("an empty line in the lists of " + owner);
    if (l.rfind("//", 0) == 0) fail("a line beginning with \"//\" in the lists of " + owner);
    t.line(l);
  }
}

std::string padded(int value, int digits, const std::string& owner) {
  std::string s = inttostr(value);
  if (value < 0 || static_cast<int>(s.size()) > digits) {
    fail("walk-map cell " + s + " of " + owner + " does not fit " + std::to_string(digits) + " digits");
  }
  return std::string(static_cast<std::size_t>(digits) - s.size(), '0') + s;
}

// Writes the blocks of game.003 (scripts) or game.006 (sound lists).
void blocks(Ttext& t, const Rgamedesc& game, bool sounds) {
  auto list = [sounds](const Rscriptowner& o) -> const std::optional<Tlines>& { return sounds ? o.sounds : o.script; };
  auto block = [&t](const std::string& head, const Tlines& lines) {
    t.line(head);
    body(t, lines, "\"" + head + "\"");
  };
  for (const auto& r : game.rooms) {
    if (list(r)) block("//Room " + r.name, *list(r));
  }
  for (const auto& s : game.scripts) {
    // In game.003 every cutscene block takes a script slot, so each is written.
    if (!sounds)
      block("//Cutscene " + s.name, s.script ? *s.script : Tlines{});
    else if (s.sounds)
      block("//Cutscene " + s.name, *s.sounds);
  }
  for (const auto& i : game.items) {
    if (list(i)) block("//Item " + i.name, *list(i));
  }
  for (const auto& c : game.roomchars) {
    if (list(c)) block("//Character " + c.instance, *list(c));
  }
  for (const auto& r : game.rooms) {
    for (const auto& o : r.objects) {
      if (list(o)) block("//Object " + o.instance + ";" + r.name, *list(o));
    }
  }
  if (sounds) return;
  for (const auto& r : game.rooms) {
    // The reader compares this room name as written with the lower-cased names.
    const std::string room = lowercase(r.name);
    for (const auto& cs : r.cellscripts) {
      const std::string cell = cs.longform ? "#" + padded(cs.x, 3, room) + padded(cs.y, 3, room)
                                           : padded(cs.x, 2, room) + padded(cs.y, 2, room);
      block("//Walkmap " + cell + room, cs.lines);
    }
  }
}

void runs(Ttext& t, const Rlangdesc& lang, const std::string* next) {
  for (std::size_t k = 0; k < lang.runs.size(); ++k) {
    for (const auto& e : lang.runs[k]) {
      if (e.rfind("*/*", 0) == 0) fail("a translation entry beginning with \"*/*\"");
      t.line(e);
    }
    // The last run ends with the next language's marker, or with the file.
    if (k + 1 < lang.runs.size())
      t.line("*/*");
    else if (next)
      t.line("*/*" + *next);
  }
}

}  // namespace

std::string game003(const Rgamedesc& game) {
  std::size_t size = 1000 + game.scripts.size() * 100 + game.items.size() * 100 + game.roomchars.size() * 100;
  for (const auto& r : game.rooms) size += 200 + r.objects.size() * 100;
  Ttext t;
  t.reserve(size);
  t.line("0");
  t.line("0");
  blocks(t, game, false);
  return std::move(t.bytes());
}

std::string game006(const Rgamedesc& game) {
  Ttext t;
  blocks(t, game, true);
  return std::move(t.bytes());
}

std::string game004(const Rgamedesc& game) {
  Ttext t;
  t.line("0");
  if (!game.languages) return std::move(t.bytes());
  // More than the 10 languages the engine holds are written as given, for
  // the loader's refusal.
  const auto& [base, others] = *game.languages;
  runs(t, base, others.empty() ? nullptr : &others.front().name);
  for (std::size_t k = 0; k < others.size(); ++k) {
    if (others[k].name.find(';') != std::string::npos) fail("a language name holds a \";\"");
    runs(t, others[k], k + 1 < others.size() ? &others[k + 1].name : nullptr);
  }
  return std::move(t.bytes());
}

std::string game005(const Rgamedesc& game) {
  Ttext t;
  const auto digits = game.password ? digitsfrompassword(*game.password) : std::nullopt;
  if (!digits) fail("the password must be 20 characters, none of them the byte 0");
  t.line(*digits);
  return std::move(t.bytes());
}

}  // namespace vm::mkgame
