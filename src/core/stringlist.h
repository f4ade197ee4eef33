// TStringList: the ordered list of texts that records and globals hold
// (scripts, sound-name lists, inventories, queues, the console log).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vm {

// Positions are 0-based; an index outside the list raises the list-index
// error. Lists are values: assigning one copies its lines.
class TStringList {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines) : lines_(lines) {}

  int Count() const { return static_cast<int>(lines_.size()); }
  bool empty() const { return lines_.empty(); }

  std::string& operator[](int i);
  const std::string& operator[](int i) const;

  int Add(std::string line);             // appends; returns the new line's index
  void Insert(int i, std::string line);  // 0 <= i <= Count
  void Delete(int i);
  void Clear() { lines_.clear(); }
  // First index whose text equals s without regard to ASCII case, or -1.
  int IndexOf(std::string_view s) const;

  auto begin() { return lines_.begin(); }
  auto end() { return lines_.end(); }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }
  std::vector<std::string>& lines() { return lines_; }
  const std::vector<std::string>& lines() const { return lines_; }

  friend bool operator==(const TStringList&, const TStringList&) = default;

 private:
  std::vector<std::string> lines_;
};

}  // namespace vm
