// The string list's checked access and its case-blind search.
#include "core/stringlist.h"

#include "core/base.h"
#include "core/convert.h"

namespace vm {

std::string& TStringList::operator[](int i) {
  if (i < 0 || i >= Count()) raiseerror(Errorkind::listindex, "List index out of bounds (" + inttostr(i) + ")");
  return lines_[static_cast<std::size_t>(i)];
}

const std::string& TStringList::operator[](int i) const {
  if (i < 0 || i >= Count()) raiseerror(Errorkind::listindex, "List index out of bounds (" + inttostr(i) + ")");
  return lines_[static_cast<std::size_t>(i)];
}

int TStringList::Add(std::string line) {
  lines_.push_back(std::move(line));
  return Count() - 1;
}

void TStringList::Insert(int i, std::string line) {
  if (i < 0 || i > Count()) raiseerror(Errorkind::listindex, "List index out of bounds (" + inttostr(i) + ")");
  lines_.insert(lines_.begin() + i, std::move(line));
}

void TStringList::Delete(int i) {
  if (i < 0 || i >= Count()) raiseerror(Errorkind::listindex, "List index out of bounds (" + inttostr(i) + ")");
  lines_.erase(lines_.begin() + i);
}

int TStringList::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i) {
    if (sameic(lines_[static_cast<std::size_t>(i)], s)) return i;
  }
  return -1;
}

}  // namespace vm
