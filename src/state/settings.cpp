// Settings files (lines of key " = " value: config.cfg, strings.sav,
// nums.sav) and the developer console's log.
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "state/globals.h"
#include "state/settings.h"

namespace vm {

namespace {

constexpr std::size_t maxvalue = 9999;  // characters a value reads back at most
constexpr int maxloglines = 100;
constexpr char noticemark = '\xA6';  // "¦": the engine's own notices

// A line belongs to the key when it begins with the key, a blank and "=";
// so a longer key that merely begins with this one never matches.
bool matches(std::string_view line, std::string_view key) {
  return line.size() >= key.size() + 2 && line.compare(0, key.size(), key) == 0 && line[key.size()] == ' ' &&
         line[key.size() + 1] == '=';
}

// A line break inside a key or value would start a line of its own.
std::string oneline(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return s;
}

}  // namespace

std::string readsetting(std::string_view file, const std::filesystem::path& folder, std::string_view key) {
  const fs::path path = datafile(folder, file);
  if (!fileexists(path)) return "-1";
  std::string value = "-1";
  TTextReader reader = TTextReader::open(path);
  while (!reader.eof()) {
    const std::string line = reader.readln();
    // The value starts one character after "=", which is normally a blank.
    if (matches(line, key)) value = line.size() > key.size() + 3 ? line.substr(key.size() + 3, maxvalue) : "";
  }
  return value;
}

int writesetting(std::string_view file, const std::filesystem::path& folder, std::string_view key,
                 std::string_view value) {
  const fs::path path = datafile(folder, file);
  if (path.empty()) raiseerror(Errorkind::io, "Invalid settings file name \"" + std::string(file) + "\"");
  const std::string k = oneline(key);
  const std::string entry = k + " = " + oneline(value);
  std::vector<std::string> lines;
  if (fileexists(path)) {
    TTextReader reader = TTextReader::open(path);
    bool found = false;
    while (!reader.eof()) {
      std::string line = reader.readln();
      if (matches(line, k)) {
        line = entry;
        found = true;
      }
      lines.push_back(std::move(line));
    }
    if (!found) lines.push_back(entry);
  } else {
    lines.push_back(entry);
  }
  // Through a temporary file and a rename: a failed write keeps the old file.
  writetextfile(path, lines);
  return 1;
}

void consoleadd(std::string_view line) {
  TStringList& log = g.console.liste;
  log.Add(std::string(line));
  if (log.Count() > maxloglines) log.Delete(0);
  int typed = 0;
  for (const std::string& l : log) {
    if (l.empty() || l.front() != noticemark) ++typed;
  }
  g.console.maxpos = typed;
}

void consolenotice(std::string_view text) {
  std::string line(1, noticemark);
  line += text;
  consoleadd(line);
}

}  // namespace vm
