// Members game.004 (the translations: the game's own language and up to ten
// others) and game.005 (the digit line of the media-archive password).
#include <array>

#include "loader/loader.h"
#include "loader/loader_local.h"
#include "state/fields.h"
#include "state/globals.h"
#include "state/settings.h"
#include "sys/zip.h"

namespace vm {

std::array<TStringList*, 9> langlists(RLang& l) {
  return {&l.speech,  &l.voicespeech, &l.offspeech, &l.voiceoffspeech, &l.showinfo,
          &l.textout, &l.setstring,   &l.row,       &l.kommandos};
}

namespace {

// One run: entries up to a line beginning with "*/*" (returned, the marker
// of the run) or the end of the file (nothing returned).
std::optional<std::string> readrun(Tmember& m, TStringList& list) {
  while (!m.eof()) {
    std::string line(m.line());
    if (startswith(line, "*/*")) return line;
    list.Add(std::move(line));
  }
  return std::nullopt;
}

// The nine runs of a language; the marker that ended the ninth, or nothing
// at the end of the file (a file that ends early leaves the later runs
// empty).
std::optional<std::string> readlanguage(Tmember& m, RLang& l) {
  std::optional<std::string> marker;
  for (TStringList* list : langlists(l)) {
    marker = readrun(m, *list);
    if (!marker) return std::nullopt;
  }
  return marker;
}

// New entries are marked "*NEU*" in the lists the game shows as text.
void unmark(RLang& l) {
  for (TStringList* list : {&l.speech, &l.offspeech, &l.showinfo, &l.textout, &l.setstring, &l.row}) {
    for (auto& entry : *list) {
      if (startswith(entry, "*NEU*")) entry.erase(0, 5);
    }
  }
}

}  // namespace

void readgame004(Tmember& m) {
  m.skip(1);
  std::optional<std::string> marker = readlanguage(m, g.baselang);
  int k = 0;
  while (marker && !m.eof()) {
    m.checkcapacity(++k, g.langs, "languages");
    RLang& lang = g.langs[k];
    lang.name = textfrom(getfield(*marker, 1), 4);
    marker = readlanguage(m, lang);
  }
  unmark(g.baselang);
  for (RLang& lang : g.langs) {
    if (!lang.name.empty()) unmark(lang);
  }
}

// A digit line that stands for no password leaves the media archives
// unprotected, with a notice in the console.
void readgame005(Tmember& m) {
  const auto password = passwordfromdigits(m.line());
  if (password) {
    zipmaster().Password = *password;
  } else {
    consolenotice("game.005 holds no valid password; the media archives are read without one.");
  }
}

}  // namespace vm
