// Insides of the game loader shared by its files: the member reader whose
// errors name the member and the line, the load's working counters and name
// indexes, and the readers of the six members of game.dat.
//
// Sections: member reader - name indexes - load context - member readers -
// phases - save file texts
#pragma once

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base.h"
#include "core/files.h"
#include "state/names.h"
#include "state/records.h"

namespace vm {

class Tzipcomponent;

// ---- member reader ----------------------------------------------------------------
// One text member of game.dat, read line by line in one pass. Every failure
// raises TEngineError with a text that begins "game.00N, line L: ".
class Tmember {
 public:
  Tmember(std::string name, std::string content) : name_(std::move(name)), reader_(std::move(content)) {}
  Tmember(std::string name, TTextReader reader) : name_(std::move(name)), reader_(std::move(reader)) {}
  // Reads folder / name whole; the input/output error when it is absent.
  static Tmember open(const std::filesystem::path& folder, const std::string& name);

  const std::string& name() const { return name_; }
  bool eof() const { return reader_.eof(); }
  int lineno() const { return reader_.linenumber(); }
  // The next line; an empty text at the end of the file. The view stays
  // valid while the member lives.
  std::string_view line() { return reader_.readview(); }
  // The next line while a marker is still awaited; the data error at the end
  // of the file (the marker is missing).
  std::string_view awaiting(std::string_view marker);
  void skip(int lines) {
    for (int i = 0; i < lines; ++i) line();
  }

  // Conversions of a text of the line read last; the conversion error names
  // the member, the line and the text.
  int integer(std::string_view text) const;
  bool boolean(std::string_view text) const;
  double real(std::string_view text) const;
  int intline() { return integer(line()); }
  bool boolline() { return boolean(line()); }

  // The data error at the line read last.
  [[noreturn]] void fail(const std::string& what) const;
  // The data error when index passes the table's last slot.
  template <class Table>
  void checkcapacity(int index, const Table&, const char* what) const {
    checkhigh(index, Table::high, what);
  }

 private:
  void checkhigh(int index, int high, const char* what) const;
  [[noreturn]] void raise(Errorkind kind, const std::string& what) const;
  std::string name_;
  TTextReader reader_;
};

// The characters from position k (1-based) to the end; empty past the end.
inline std::string_view textfrom(std::string_view s, std::size_t k) {
  return k - 1 < s.size() ? s.substr(k - 1) : std::string_view();
}
// n characters from position k (1-based), fewer at the end.
inline std::string_view textmid(std::string_view s, std::size_t k, std::size_t n) {
  return k - 1 < s.size() ? s.substr(k - 1, n) : std::string_view();
}
inline bool startswith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// ---- load context -----------------------------------------------------------------
// The working state of one load: the data version, the running counts the
// console reports, and the owner indexes of game.003 and game.006.
struct Tloadcontext {
  std::string version = "3.5";  // "3.4" or "3.5"
  int objectsread = 0;          // object definitions of game.002
  int scriptsread = 0;          // cutscene blocks of game.003

  // Owner look-ups of game.003 and game.006 (built on first use, after
  // game.002 has filled the tables; scripts after game.003).
  const Tnameindex& rooms();
  const Tnameindex& items();
  const Tnameindex& roomchars();
  const Tnameindex& scripts();
  const Tnameindex& roomobjects(int room);

 private:
  std::optional<Tnameindex> rooms_, items_, roomchars_, scripts_;
  std::unordered_map<int, Tnameindex> roomobjects_;
};

// ---- member readers -----------------------------------------------------------------
// The data version of game.001's first line ("3.4" or "3.5"), or nothing
// when the engine does not run data of that version.
std::optional<std::string> dataversion(std::string_view firstline);
// Each reader reads the member to its end into the global tables. game.001
// is read from its second line (the first is the version, read by the gate).
void readgame001(Tmember& m, Tloadcontext& c);
void readgame002(Tmember& m, Tloadcontext& c);
void readgame003(Tmember& m, Tloadcontext& c);
void readgame004(Tmember& m);
// The nine lists of a language, in the order of game.004.
std::array<TStringList*, 9> langlists(RLang& l);
void readgame005(Tmember& m);  // sets the zip component's password
void readgame006(Tmember& m, Tloadcontext& c);

// ---- phases ---------------------------------------------------------------------------
// Shows a status text on the loading screen and repaints it.
void loadstatus(const char* text);
// The state every load starts from once the version passed: the console,
// the item names and the language lists.
void resetforload();
// The defaults every new game starts from, in their fixed order.
void setloaddefaults();
// The restart point (save slot 99) and the media that must exist before the
// first room is shown.
void writerestartpoint();
void loadermediasetup();
// The archives taken out whole. removeformermembers removes what a former
// run left of game.001 .. game.006 in the temp game folder; aimall sets the
// component up to take every member of the archive into the folder, and
// listall does so and returns how many members it lists (0: missing, or no
// zip archive). extractedahead waits for the extraction ahead, if one runs,
// and, when it has already taken every member of the archive into the
// folder with the password, gives the members it listed (none: the archive
// could not be read), so that the archive need not be listed again; it is
// given once. The archives the thread opened pass to the engine's zip
// component then.
void removeformermembers(const std::filesystem::path& tempfolder);
void aimall(Tzipcomponent& zip, const std::filesystem::path& archive, const std::filesystem::path& folder);
int listall(Tzipcomponent& zip, const std::filesystem::path& archive, const std::filesystem::path& folder);
std::optional<std::vector<std::string>> extractedahead(const std::filesystem::path& archive,
                                                       const std::filesystem::path& folder,
                                                       const std::string& password);
// A font's data file ("fontdata.00" + N): the page count, the cell measures
// and the widths of the code-page bytes 32..255, one line each; the data
// error, naming the file and line, for a file that ends early or a width
// that is no whole number.
void readfontdata(Tmember& m, Rfont& f);

// ---- save file texts ------------------------------------------------------------
// A free text is one field of a save's line: ";" stands as byte 175 (the
// game data's own escape), a line break as a blank; a text that begins or
// ends with a blank, a double quote or a line break stands in double
// quotes, which the reader takes off after trimming blanks, so that it
// reads back as it was. A line that begins with ";" reads the text after it
// as its first field, so an empty text first on its line is written as "".
constexpr char savesemicolon = '\xAF';
constexpr std::string_view emptyfirstsavefield = "\"\"";
// Whether the text stands in double quotes.
bool savefieldquoted(std::string_view text);
// The text, written into the output, made one field in place.
void escapesavefield(std::span<char> text);
// A text that fills a line of its own: only its line breaks become blanks.
void breakstoblanks(std::span<char> text);
// A field of a read line (quotes and blanks already off) as the text it was.
std::string unescapesavefield(std::string_view field);

}  // namespace vm
