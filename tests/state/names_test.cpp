// The one name lookup: the scan's answers (first match, exact, a range cut
// to the table, lazily stored tables read without allocating), and the
// indexes that must give the scan's answers for every name.
#include "state/names.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/base.h"

namespace vm {
namespace {

struct Rnamed {
  std::string name;
};

const std::vector<std::string> alphabet = {"", "a", "b", "ab", "B", "a "};

TEST(Names, ScanFindsTheFirstExactMatchWithinTheRange) {
  Table<Rnamed, 1, 6> t;
  const char* names[] = {"hall", "cellar", "Hall", "hall", "", "attic"};
  for (int i = 1; i <= 6; ++i) t[i].name = names[i - 1];
  struct Rcase {
    const char* name;
    int low, high, found, last;
  };
  const Rcase cases[] = {
      {"hall", 1, 6, 1, 4}, {"hall", 2, 6, 4, 4},   {"Hall", 1, 6, 3, 3},    {"hal", 1, 6, -1, -1},
      {"", 1, 6, 5, 5},     {"attic", 1, 5, -1, 6}, {"attic", -9, 99, 6, 6}, {"cellar", 3, 2, -1, 2},
  };
  for (const Rcase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.low) + ".." + std::to_string(c.high));
    EXPECT_EQ(findfirst(t, &Rnamed::name, c.name, c.low, c.high), c.found);
    EXPECT_EQ(findlast(t, &Rnamed::name, c.name), c.last);
  }
}

TEST(Names, LazyTablesAreScannedWithoutAllocating) {
  LazyTable<std::string, 1, 1000, 100> t;
  t[250] = "x";
  t[730] = "";
  const auto& ct = t;
  EXPECT_EQ(findfirst(ct, std::identity{}, "x"), 250);
  EXPECT_EQ(findfirst(ct, std::identity{}, ""), 1);
  EXPECT_EQ(findfirst(ct, std::identity{}, "", 250, 1000), 251);
  EXPECT_EQ(findfirst(ct, std::identity{}, "", 350, 1000), 350);  // inside a chunk without storage
  EXPECT_EQ(findfirst(ct, std::identity{}, "y"), -1);
  for (int i = 1; i <= 1000; i += 100) EXPECT_EQ(t.allocated(i), i == 201 || i == 701) << i;
}

// Random tables over a small alphabet, so names repeat and free slots
// appear everywhere: every index answers as the scan does.
TEST(Names, IndexesGiveTheScansAnswers) {
  std::mt19937 random(1);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 50; ++round) {
    Table<Rnamed, 1, 40> t;
    for (auto& e : t) e.name = alphabet[pick(random)];
    Tnameindex index;
    index.build(t, &Rnamed::name);
    for (const std::string& n : alphabet) {
      EXPECT_EQ(index.first(n), findfirst(t, &Rnamed::name, n)) << n;
      EXPECT_EQ(index.last(n), findlast(t, &Rnamed::name, n)) << n;
    }
    EXPECT_EQ(index.first("zz"), -1);

    // Filled from the first slot on, the growing index answers as the scan
    // of the table filled so far (the rest of it free), also once full.
    Table<Rnamed, 1, 40> filling;
    Tgrowingindex growing(filling);
    for (int next = 1; next <= 41; ++next) {
      for (const std::string& n : alphabet) ASSERT_EQ(growing.find(n, next), findfirst(filling, &Rnamed::name, n)) << n;
      if (next <= 40) {
        const std::string name = alphabet[1 + pick(random) % (alphabet.size() - 1)];  // filled slots have names
        filling[next].name = name;
        growing.add(name, next);
      }
    }
  }
}

}  // namespace
}  // namespace vm
