// The string list's checked access and its case-blind search.
#include "core/stringlist.h"

#include "core/base.h"
#include "core/convert.h"

namespace vm {

std::string& TStringList::operator[](int i) {
  if (i < 0 || i >= Count()) raiseerror(Errorkind::listindex, "List index out of bounds (" + inttostr(i) + ")");
  return lines_[head_ + static_cast<std::size_t>(i)];
}

const std::string& TStringList::operator[](int i) const {
  if (i < 0 || i >= Count()) raiseerror(Errorkind::listindex, "List index out of bounds (" + inttostr(i) + ")");
  return lines_[head_ + static_cast<std::size_t>(i)];
}

int TStringList::Add(std::string line) {
  lines_.push_back(std::move(line));
  return Count() - 1;
}

void TStringList::Insert(int i, std::string line) {
  if (i < 0 || i > Count()) raiseerror(Errorkind::listindex, "List index out of bounds (" + inttostr(i) + ")");
  lines_.insert(begin() + i, std::move(line));
}

void TStringList::Delete(int i) {
  if (i < 0 || i >= Count()) raiseerror(Errorkind::listindex, "List index out of bounds (" + inttostr(i) + ")");
  if (i > 0) {
    lines_.erase(begin() + i);
    return;
  }
  // The first line: only the front moves on; the dead lines are dropped
  // once they are as many as the live ones.
  std::string().swap(lines_[head_]);
  ++head_;
  if (head_ == lines_.size()) {
    Clear();
  } else if (head_ >= 64 && head_ * 2 >= lines_.size()) {
    compact();
  }
}

int TStringList::IndexOf(std::string_view s) const {
  // Lines of another length, or another last letter, are passed over
  // without a call (lists of names that share their first letters).
  const auto first = begin();
  for (auto it = first; it != end(); ++it) {
    if (it->size() != s.size()) continue;
    if (!s.empty() && lowerchar(it->back()) != lowerchar(s.back())) continue;
    if (sameic(*it, s)) return static_cast<int>(it - first);
  }
  return -1;
}

}  // namespace vm
