// Fuzz target: the field helpers over statement and data lines: fields,
// arguments, the byte replacements, comment removal and the brace tables.
#include <algorithm>
#include <string>

#include "fuzzing.h"
#include "state/helper.h"
#include "state/mainvars.h"

using namespace vm;

namespace {

bool within(const std::string& part, std::string_view whole) { return whole.find(part) != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Tinput in(data, size);
  const std::string_view head = in.part();
  const int n = head.empty() ? 1 : static_cast<signed char>(head[0]);
  const std::string_view line = in.rest();

  const std::string field = getfield(line, n);
  fuzz::check(within(field, line) && field.find(';') == std::string::npos);
  if (n <= 0) fuzz::check(field.empty());
  const std::string args = getargs(line);
  fuzz::check(within(args, line));
  for (const auto& [out, gone] : {std::pair{commatodot(line), ','}, std::pair{commatodot2(line), ','},
                                  std::pair{unescapesemicolon(line), '\xAF'}}) {
    fuzz::check(out.size() == line.size() && out.find(gone) == std::string::npos);
  }

  // The lines as a script: comments go, the lines stay.
  resetglobals();
  TStringList& script = g.scripts[1].skript;
  fuzz::Tinput lines(data, size);
  while (!lines.rest().empty()) script.Add(std::string(lines.part()));
  const int count = script.Count();
  stripcomments(2, 1);
  fuzz::check(script.Count() == count);

  // Every "{" of a block text after position 1, up to the capacity, with
  // its "}" after it (or past the end).
  bracetable(1, line);
  const int len = static_cast<int>(line.size());
  int opens = 0;
  for (int p = 2; p <= len; ++p) opens += line[static_cast<std::size_t>(p - 1)] == '{';
  int entries = 0;
  for (const Rloopjump& j : std::as_const(g).loop1jumps) {
    if (j.position == 0) break;
    ++entries;
    fuzz::check(j.position >= 2 && j.position < j.target && j.target <= len + 1);
  }
  fuzz::check(entries == std::min(opens, decltype(g.loop1jumps)::capacity));
  mainbracetable(1);
  for (const Rmainjump& j : std::as_const(g).mainjumps) {
    if (j.column == 0) break;
    fuzz::check(j.line >= 0 && j.line < script.Count() && j.targetline >= j.line && j.targetline < script.Count());
  }
  return 0;
}
