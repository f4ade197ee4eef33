// TStringList: the ordered list of texts that records and globals hold
// (scripts, sound-name lists, inventories, queues, the console log).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vm {

// Positions are 0-based; an index outside the list raises the list-index
// error. Lists are values: assigning one copies its lines. Removing the
// first line takes constant time (amortized), since the queues of the
// script runners are read and consumed from the front.
class TStringList {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines) : lines_(lines) {}

  int Count() const { return static_cast<int>(lines_.size() - head_); }
  bool empty() const { return Count() == 0; }

  std::string& operator[](int i);
  const std::string& operator[](int i) const;

  int Add(std::string line);             // appends; returns the new line's index
  void Insert(int i, std::string line);  // 0 <= i <= Count
  void Delete(int i);
  void Clear() {
    lines_.clear();
    head_ = 0;
  }
  // First index whose text equals s without regard to ASCII case, or -1.
  int IndexOf(std::string_view s) const;

  auto begin() { return lines_.begin() + static_cast<std::ptrdiff_t>(head_); }
  auto end() { return lines_.end(); }
  auto begin() const { return lines_.cbegin() + static_cast<std::ptrdiff_t>(head_); }
  auto end() const { return lines_.cend(); }
  std::vector<std::string>& lines() {
    compact();
    return lines_;
  }
  const std::vector<std::string>& lines() const {
    compact();
    return lines_;
  }

  friend bool operator==(const TStringList& a, const TStringList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // Drops the lines already removed from the front.
  void compact() const;

  // lines_[0 .. head_ - 1] are removed lines, kept until a compaction.
  mutable std::vector<std::string> lines_;
  mutable std::size_t head_ = 0;
};

}  // namespace vm
