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
// error. Lists are values: assigning one copies its lines. Deleting the first
// line costs O(1) (amortised), so a queue consumed from its front stays linear.
class TStringList {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines) : lines_(lines) {}
  TStringList(const TStringList& other) : lines_(other.begin(), other.end()) {}
  TStringList(TStringList&& other) noexcept : lines_(std::move(other.lines_)), head_(other.head_) {
    other.lines_.clear();
    other.head_ = 0;
  }
  TStringList& operator=(const TStringList& other) {
    if (this != &other) {
      lines_.assign(other.begin(), other.end());
      head_ = 0;
    }
    return *this;
  }
  TStringList& operator=(TStringList&& other) noexcept {
    if (this == &other) return *this;
    lines_ = std::move(other.lines_);
    head_ = other.head_;
    other.lines_.clear();
    other.head_ = 0;
    return *this;
  }

  int Count() const { return static_cast<int>(lines_.size() - head_); }
  bool empty() const { return lines_.size() == head_; }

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

  using iterator = std::vector<std::string>::iterator;
  using const_iterator = std::vector<std::string>::const_iterator;
  iterator begin() { return lines_.begin() + static_cast<std::ptrdiff_t>(head_); }
  iterator end() { return lines_.end(); }
  const_iterator begin() const { return lines_.cbegin() + static_cast<std::ptrdiff_t>(head_); }
  const_iterator end() const { return lines_.cend(); }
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
  // Drops the deleted lines still held at the front.
  void compact() const {
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  mutable std::vector<std::string> lines_;
  mutable std::size_t head_ = 0;  // lines before it are deleted
};

}  // namespace vm
