// The statement being executed and the kinds of its arguments: raw, text,
// number, seconds, translated and character.
#include <cstdint>
#include <limits>

#include "script/scriptlocal.h"
#include "state/convert.h"
#include "state/helper.h"
#include "state/mainvars.h"

namespace vm {

namespace {

// The fields of getfield, split in one pass: a field skips the one ";" that
// ended the field before it (so a text beginning with ";" has the text after
// it as its first field); trimmed, one leading and one trailing quote removed.
void splitfields(std::string_view line, std::vector<std::string>& out) {
  const std::size_t len = line.size();
  std::size_t p = 0;
  while (p < len) {
    std::size_t start = p;
    if (line[p] == ';') ++start;
    p = start;
    while (p < len && line[p] != ';') ++p;
    std::string_view field = trimblanks(line.substr(start, p - start));
    if (!field.empty() && field.front() == '"') field.remove_prefix(1);
    if (!field.empty() && field.back() == '"') field.remove_suffix(1);
    out.emplace_back(field);
  }
}

}  // namespace

Tstatement::Tstatement(const std::string& text) : text_(text), lower_(lowercase(text)), args_(getargs(text)) {}

bool Tstatement::startswith(std::string_view prefix) const {
  return lower_.size() >= prefix.size() && std::string_view(lower_).substr(0, prefix.size()) == prefix;
}

std::string Tstatement::raw(int n) const {
  if (!split_) {
    splitfields(args_, fields_);
    split_ = true;
  }
  if (n < 1 || n > static_cast<int>(fields_.size())) return {};
  return fields_[static_cast<std::size_t>(n - 1)];
}

std::string Tstatement::text(int n) const { return substitutevars(raw(n), false); }

std::string Tstatement::name(int n) const { return lowercase(text(n)); }

int Tstatement::number(int n) const { return strictint(evalexpression(raw(n))); }

int Tstatement::seconds(int n) const { return secondstosteps(substitutevars(n == 0 ? args_ : raw(n), true)); }

std::string Tstatement::translated(int n, std::string_view kind) const {
  return substitutevars(translatetext(raw(n), kind), false);
}

std::string Tstatement::character(int n) const {
  std::string c = name(n);
  if (c != "self") return c;
  if (g.selfchar == -1) return g.focuschar;
  return g.roomchars[g.selfchar].instance;
}

int strictint(std::string_view text) { return strtoint(text); }

int secondstosteps(std::string_view text) {
  // Thousandths of a second, counted exactly, so that halves round to even.
  const auto p = text.find_last_of(".,");
  std::int64_t ms = 0;
  if (p == std::string_view::npos) {
    ms = std::int64_t{strictint(text)} * 1000;
  } else {
    ms = std::int64_t{strictint(text.substr(0, p))} * 1000;
    std::int64_t weight = 100;
    for (std::size_t k = p + 1; k <= p + 3 && k < text.size(); ++k, weight /= 10) {
      const char d = text[k];
      if (d < '0' || d > '9')
        raiseerror(Errorkind::convert, "'" + std::string(1, d) + "' is not a valid integer value");
      ms += (d - '0') * weight;
    }
  }
  // steps = round(ms / 20), halves to even; a negative time waits nothing.
  if (ms <= 0) return 0;
  std::int64_t steps = ms / 20;
  const std::int64_t rest = ms % 20;
  if (rest > 10 || (rest == 10 && steps % 2 == 1)) ++steps;
  if (steps > std::numeric_limits<int>::max()) {
    raiseerror(Errorkind::convert, "'" + std::string(text.substr(0, 40)) + "' is too long a time");
  }
  return static_cast<int>(steps);
}

}  // namespace vm
