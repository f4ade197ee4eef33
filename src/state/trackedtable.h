// TrackedTable: the form of the game state's tables of records that makes a
// fresh state cheap. The entries live in storage of their own that outlives
// the table: the table remembers which entries it handed out for writing,
// and when it goes it rebuilds exactly those as fresh entries and leaves the
// storage, fresh again, to the next table of its kind. Destroying the state
// and building it in place (resetglobals) so costs what the state touched
// since the last reset, not the megabytes it spans.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "state/base.h"

namespace vm {

// Indexed Lo..Hi like Table, with the same checks. Entries keep their
// addresses for the life of the table. Non-const access (operator[],
// begin, end, fill) counts as writing: the entries it reaches are rebuilt
// when the table goes. Access through a const reference is free.
template <class T, int Lo, int Hi>
class TrackedTable {
  using Items = Table<T, Lo, Hi>;

 public:
  static constexpr int low = Lo;
  static constexpr int high = Hi;
  static constexpr int capacity = Items::capacity;

  static constexpr bool inrange(int i) { return Items::inrange(i); }

  TrackedTable() : items_(takestorage()) {}
  TrackedTable(const TrackedTable&) = delete;
  TrackedTable& operator=(const TrackedTable&) = delete;
  ~TrackedTable() {
    rebuildtouched();
    givestorage(items_);
  }

  T& operator[](int i) {
    T& entry = (*items_)[i];
    const auto k = static_cast<std::size_t>(i - Lo);
    touched_[k / 64] |= std::uint64_t{1} << (k % 64);
    return entry;
  }
  const T& operator[](int i) const { return std::as_const(*items_)[i]; }

  void fill(const T& value) {
    touchall();
    items_->fill(value);
  }
  T* begin() {
    touchall();
    return items_->begin();
  }
  T* end() {
    touchall();
    return items_->end();
  }
  const T* begin() const { return std::as_const(*items_).begin(); }
  const T* end() const { return std::as_const(*items_).end(); }

  // Whether entry i was handed out for writing since the table was built.
  bool touched(int i) const {
    const auto k = static_cast<std::size_t>(i - Lo);
    return inrange(i) && (touched_[k / 64] >> (k % 64) & 1) != 0;
  }

 private:
  static constexpr std::size_t words = (static_cast<std::size_t>(capacity) + 63) / 64;

  void touchall() { touched_.fill(~std::uint64_t{0}); }

  void rebuildtouched() noexcept {
    T* const first = items_->begin();
    for (std::size_t w = 0; w < words; ++w) {
      for (std::uint64_t bits = touched_[w]; bits != 0; bits &= bits - 1) {
        const std::size_t k = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
        if (k >= static_cast<std::size_t>(capacity)) break;
        std::destroy_at(first + k);
        ::new (static_cast<void*>(first + k)) T();  // value-initialized, as a new table's entries are
      }
    }
  }

  // Fresh storage left by tables that went, for the next ones.
  struct Tspare {
    std::mutex lock;
    std::vector<std::unique_ptr<Items>> items;
  };
  static Tspare& spare() {
    static Tspare s;
    return s;
  }
  static Items* takestorage() {
    Tspare& s = spare();
    {
      const std::lock_guard hold(s.lock);
      if (!s.items.empty()) {
        Items* items = s.items.back().release();
        s.items.pop_back();
        return items;
      }
    }
    return new Items();
  }
  static void givestorage(Items* items) noexcept {
    Tspare& s = spare();
    try {
      const std::lock_guard hold(s.lock);
      s.items.emplace_back(items);
    } catch (...) {
      delete items;  // no room to keep it: the next table builds its own
    }
  }

  Items* items_;
  std::array<std::uint64_t, words> touched_{};
};

}  // namespace vm
