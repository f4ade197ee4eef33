// The statement being executed and the kinds of its arguments: raw, text,
// number, seconds, translated and character.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "script/script_local.h"
#include "core/convert.h"
#include "state/expressions.h"
#include "state/fields.h"
#include "state/lookups.h"
#include "state/globals.h"

namespace vm {

namespace {

std::vector<std::string>& sparetexts() {
  static std::vector<std::string> spare;
  return spare;
}

}  // namespace

std::string taketext() {
  std::vector<std::string>& spare = sparetexts();
  if (spare.empty()) return {};
  std::string t = std::move(spare.back());
  spare.pop_back();
  return t;
}

void givetext(std::string& t) noexcept {
  try {
    sparetexts().push_back(std::move(t));
  } catch (...) {
    // No room to keep it: it is freed with its owner.
  }
}

Tstatement::Tstatement(const std::string& text, Rstatementstore& store)
    : text_(text), owned_(false), lower_(store.lower), args_(argsof(text)) {}

Tstatement::Tstatement(const std::string& text)
    : text_(text), own_{taketext()}, owned_(true), lower_(own_.lower), args_(argsof(text)) {}

Tstatement::~Tstatement() {
  if (!owned_) return;
  givetext(own_.lower);
}

const std::string& Tstatement::lower() const {
  if (!lowered_) {
    lowercase(text_, lower_);
    lowered_ = true;
  }
  return lower_;
}

// The fields of getfield, split in one pass: a field skips the one ";" that
// ended the field before it (so a text beginning with ";" has the text after
// it as its first field); trimmed, one leading and one trailing quote removed.
void Tstatement::split() const {
  const std::string_view line = args_;
  const std::size_t len = line.size();
  std::size_t p = 0;
  count_ = 0;
  while (p < len) {
    std::size_t start = p;
    if (line[p] == ';') ++start;
    p = start;
    while (p < len && line[p] != ';') ++p;
    // Trimmed of blanks in place (trimblanks).
    std::size_t from = start, to = p;
    while (from < to && line[from] == ' ') ++from;
    while (to > from && line[to - 1] == ' ') --to;
    if (from < to && line[from] == '"') ++from;
    if (from < to && line[to - 1] == '"') --to;
    const Rfield field{static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from)};
    if (static_cast<std::size_t>(count_) < inlinefields) {
      fields_[static_cast<std::size_t>(count_)] = field;
    } else {
      more_.push_back(field);
    }
    ++count_;
  }
}

bool Tstatement::startswith(std::string_view prefix) const {
  if (text_.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (lowerchar(text_[k]) != prefix[k]) return false;
  }
  return true;
}

std::string_view Tstatement::rawview(int n) const {
  if (count_ < 0) split();
  if (n < 1 || n > count_) return {};
  const auto k = static_cast<std::size_t>(n - 1);
  const Rfield f = k < inlinefields ? fields_[k] : more_[k - inlinefields];
  return args_.substr(f.at, f.size);
}

std::string Tstatement::text(int n) const {
  const std::string_view raw = rawview(n);
  // Most arguments hold no placeholder: they are taken as they stand.
  if (std::find(raw.begin(), raw.end(), '[') == raw.end()) return std::string(raw);
  return substitutevars(raw, false);
}

std::string Tstatement::name(int n) const {
  std::string s = text(n);
  for (char& c : s) c = lowerchar(c);
  return s;
}

int Tstatement::number(int n) const { return evalinteger(rawview(n)); }

int Tstatement::seconds(int n) const { return secondstosteps(substitutevars(n == 0 ? args_ : rawview(n), true)); }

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
