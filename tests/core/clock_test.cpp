// The random generator's byte draws and the numbers drawn ahead on a thread
// of their own: the very numbers, and the generator left where one call of
// random(n) at a time leaves it, whether a block drawn ahead is taken or
// passed over.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/clock.h"

namespace vm {
namespace {

std::vector<std::uint8_t> singly(int n, std::size_t count) {
  std::vector<std::uint8_t> v(count);
  for (std::uint8_t& x : v) x = static_cast<std::uint8_t>(random(n));
  return v;
}

std::vector<std::uint8_t> bytes(int n, std::size_t count) {
  std::vector<std::uint8_t> v(count, 99);
  randombytes(n, v);
  return v;
}

TEST(Random, BytesAreWhatSingleCallsGive) {
  for (const int n : {1, 2, 255, 256, 0, -3}) {
    SCOPED_TRACE(n);
    randomize(7);
    const auto one = singly(n, 1000);  // past the generator's block of 624
    const int after = random(1 << 30);
    randomize(7);
    EXPECT_EQ(bytes(n, 1000), one);
    EXPECT_EQ(random(1 << 30), after);
  }
}

// Each case draws blocks of 700, 1300 and 700 bytes of 255 after the ahead
// start, with what else it does in between; the numbers and the generator
// after them must be those of a run without the thread.
TEST(Random, AheadGivesTheSameSequence) {
  struct Rcase {
    const char* name;
    std::vector<std::size_t> ahead;  // the blocks announced
    int between;                     // random(10) calls before the second block
    int n;                           // of the draws
  } cases[] = {
      {"every block taken", {700, 1300, 700}, 0, 255},
      {"a number drawn in between", {700, 1300, 700}, 1, 255},
      {"other sizes announced", {700, 700, 1300}, 0, 255},
      {"another range", {700, 1300, 700}, 0, 16},
      {"fewer blocks announced", {700}, 0, 255},
  };
  for (const Rcase& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&c](bool ahead) {
      randomize(99);
      random(5);
      if (ahead) startrandomahead(255, c.ahead);
      std::vector<std::uint8_t> all = bytes(c.n, 700);
      for (int i = 0; i < c.between; ++i) all.push_back(static_cast<std::uint8_t>(random(10)));
      for (const std::size_t size : {1300, 700}) {
        const auto more = bytes(c.n, size);
        all.insert(all.end(), more.begin(), more.end());
      }
      all.push_back(static_cast<std::uint8_t>(random(256)));
      stoprandomahead();
      return all;
    };
    const auto plain = run(false);
    EXPECT_EQ(run(true), plain);
  }
}

// Stopped while the thread still draws: nothing is taken afterwards.
TEST(Random, StoppedAheadIsForgotten) {
  randomize(3);
  const auto plain = singly(255, 5000);
  randomize(3);
  startrandomahead(255, {1 << 20, 5000});
  stoprandomahead();
  EXPECT_EQ(bytes(255, 5000), plain);
}

}  // namespace
}  // namespace vm
