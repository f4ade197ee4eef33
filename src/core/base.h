// The building blocks of the game state: the engine's basic types, the one
// engine error, and the 1-based fixed-capacity tables with checked access.
//
// Sections: basic types - engine error - Table - LazyTable
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace vm {

// ---- basic types ----------------------------------------------------------
// Widths as the game data and save files know them.
using Integer = std::int32_t;
using Cardinal = std::uint32_t;
using Word = std::uint16_t;
using Byte = std::uint8_t;
using ShortInt = std::int8_t;
using Int64 = std::int64_t;
using Single = float;
using Double = double;
using Boolean = bool;
using TColor = std::uint32_t;  // $00BBGGRR where game data gives it

struct TPoint {
  Integer x = 0, y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};
struct TPoint2 {
  Single x = 0, y = 0;
  friend bool operator==(const TPoint2&, const TPoint2&) = default;
};
struct TRect {
  Integer left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};
// A quad of four corners, clockwise from the top left for a rectangle.
using TPoint4 = std::array<TPoint2, 4>;

// ---- engine error ---------------------------------------------------------
// The one exception type of the engine. It stands for the run-time errors
// that the game data, save files and scripts can cause; it is caught at three
// boundaries only: one script statement, the game loader, and the save
// writer and reader. The graphics framework never throws.
enum class Errorkind {
  io,         // a file or folder operation failed
  convert,    // a text did not convert to a number or a truth value
  listindex,  // an index outside a list or table
  data,       // game data or a save file that breaks its format
};

class TEngineError : public std::runtime_error {
 public:
  TEngineError(Errorkind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Errorkind kind() const { return kind_; }

 private:
  Errorkind kind_;
};

[[noreturn]] void raiseerror(Errorkind kind, const std::string& message);
[[noreturn]] void raiseindex(int index, int low, int high);

// ---- Table -----------------------------------------------------------------
// A fixed-capacity table indexed Lo..Hi (1-based unless a table says
// otherwise). Capacities are limits of the engine and never change; an index
// outside the range raises the list-index error instead of touching memory.
template <class T, int Lo, int Hi>
class Table {
 public:
  static_assert(Hi >= Lo);
  static constexpr int low = Lo;
  static constexpr int high = Hi;
  static constexpr int capacity = Hi - Lo + 1;

  static constexpr bool inrange(int i) { return i >= Lo && i <= Hi; }

  T& operator[](int i) {
    if (!inrange(i)) raiseindex(i, Lo, Hi);
    return items_[static_cast<std::size_t>(i - Lo)];
  }
  const T& operator[](int i) const {
    if (!inrange(i)) raiseindex(i, Lo, Hi);
    return items_[static_cast<std::size_t>(i - Lo)];
  }

  void fill(const T& value) { items_.fill(value); }
  T* begin() { return items_.data(); }
  T* end() { return items_.data() + capacity; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + capacity; }

 private:
  std::array<T, capacity> items_{};
};

// ---- LazyTable -------------------------------------------------------------
// A Table whose storage is allocated in chunks on the first write, for the
// large per-record arrays (animation frames, room objects, walk maps) of
// which a game uses a small part. Reading through a const reference never
// allocates: an entry of an absent chunk reads as a default-constructed T.
// Reading through a non-const reference allocates like a write would.
template <class T, int Lo, int Hi, int Chunk = Hi - Lo + 1>
class LazyTable {
 public:
  static_assert(Hi >= Lo && Chunk > 0);
  static constexpr int low = Lo;
  static constexpr int high = Hi;
  static constexpr int capacity = Hi - Lo + 1;
  static constexpr int chunksize = Chunk;
  static constexpr int chunks = (capacity + Chunk - 1) / Chunk;

  static constexpr bool inrange(int i) { return i >= Lo && i <= Hi; }

  LazyTable() = default;
  LazyTable(const LazyTable& other) { *this = other; }
  LazyTable(LazyTable&&) noexcept = default;
  LazyTable& operator=(LazyTable&&) noexcept = default;
  LazyTable& operator=(const LazyTable& other) {
    if (this == &other) return *this;
    for (int c = 0; c < chunks; ++c) {
      if (other.chunk_[c]) {
        chunk_[c] = std::make_unique<std::array<T, Chunk>>(*other.chunk_[c]);
      } else {
        chunk_[c].reset();
      }
    }
    return *this;
  }

  T& operator[](int i) {
    if (!inrange(i)) raiseindex(i, Lo, Hi);
    const int k = i - Lo;
    auto& c = chunk_[k / Chunk];
    if (!c) c = std::make_unique<std::array<T, Chunk>>();
    return (*c)[static_cast<std::size_t>(k % Chunk)];
  }
  const T& operator[](int i) const {
    if (!inrange(i)) raiseindex(i, Lo, Hi);
    const int k = i - Lo;
    const auto& c = chunk_[k / Chunk];
    if (!c) return empty();
    return (*c)[static_cast<std::size_t>(k % Chunk)];
  }

  // Whether the chunk that holds entry i has storage.
  bool allocated(int i) const { return inrange(i) && chunk_[(i - Lo) / Chunk] != nullptr; }
  // Drops all storage: every entry reads as a default T again.
  void clear() {
    for (auto& c : chunk_) c.reset();
  }

 private:
  static const T& empty() {
    static const T value{};
    return value;
  }
  std::array<std::unique_ptr<std::array<T, Chunk>>, chunks> chunk_{};
};

}  // namespace vm
