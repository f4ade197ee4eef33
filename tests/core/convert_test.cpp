// Rounding, numbers to text and back, and the text rules of case and blanks.
#include "core/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base.h"

namespace vm {
namespace {

// Pins the conversions to exact results, mostly with tables of inputs and expected outputs.
// Numbers are covered first, from rounding to parsing, then the case and order rules of text. Bad
// text must raise TEngineError, while values too large for the target saturate when rounding or
// become infinite when parsing a real. The order tests also tie compareic, sameic and searchbyname
// together, since a sorted search works only if all three agree on which names are equal.
TEST(Rounding, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double x;
    int rounded;
    int truncated;
  } cases[] = {{0.5, 0, 0},    {1.5, 2, 1},    {2.5, 2, 2},    {-0.5, 0, 0},
               {-1.5, -2, -1}, {-2.5, -2, -2}, {2.4999, 2, 2}, {12.5, 12, 12}};
  for (const auto& c : cases) {
    EXPECT_EQ(roundint(c.x), c.rounded) << c.x;
    EXPECT_EQ(truncint(c.x), c.truncated) << c.x;
  }
}

TEST(Rounding, NonFiniteAndHugeValuesNeverLeaveTheIntegerRange) {
  EXPECT_EQ(roundint(std::nan("")), 0);
  EXPECT_EQ(truncint(std::nan("")), 0);
  EXPECT_EQ(roundint(std::numeric_limits<double>::infinity()), std::numeric_limits<int>::max());
  EXPECT_EQ(roundint(-std::numeric_limits<double>::infinity()), std::numeric_limits<int>::min());
  EXPECT_EQ(truncint(1e300), std::numeric_limits<int>::max());
  // In thousandths these are 3499.5 and 62.5. The even neighbours are 3500 and 62, giving 3.5 and
  // 0.062.
  EXPECT_DOUBLE_EQ(roundto(3.4995, 3), 3.5);
  EXPECT_DOUBLE_EQ(roundto(0.0625, 3), 0.062);
}

TEST(Realform, ShortestFormWithFifteenDigits) {
  // Fifteen digits hide the binary error of 0.1 + 0.2. Plain notation reaches down to 0.0001 and
  // up to 15 integer digits; 1E-5 and 1E15 are the first values on either side to take an
  // exponent.
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0, "0"},           {2.5, "2.5"},
               {-3, "-3"},         {0.1 + 0.2, "0.3"},
               {1e-5, "1E-5"},     {0.0001, "0.0001"},
               {1.5e-7, "1.5E-7"}, {123456789012345.0, "123456789012345"},
               {1e15, "1E15"},     {1e20, "1E20"},
               {100, "100"},       {0.017453292519943295, "0.0174532925199433"},
               {-0.25, "-0.25"},   {1234.5678, "1234.5678"}};
  for (const auto& c : cases) EXPECT_EQ(realform(c.v), c.text) << c.v;
}

TEST(Conversion, IntegersRealsAndTruthValues) {
  EXPECT_EQ(strtoint("42"), 42);
  EXPECT_EQ(strtoint("  -7"), -7);
  EXPECT_EQ(strtoint("+3"), 3);
  EXPECT_EQ(strtoint("$FF"), 255);
  // Eight hex digits fill all 32 bits and are taken as a signed pattern, so the result is -1 and
  // not an overflow.
  EXPECT_EQ(strtoint("$FFFFFFFF"), -1);
  EXPECT_DOUBLE_EQ(strtoreal(" 1.5 "), 1.5);
  EXPECT_DOUBLE_EQ(strtoreal("-2e3"), -2000);
  // Beyond the range of a double a text still names a number.
  EXPECT_EQ(strtoreal("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(strtoreal("-1e400"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(strtoreal("1e-400"), 0.0);
  EXPECT_TRUE(strtobool("-1"));
  EXPECT_TRUE(strtobool("TRUE"));
  EXPECT_FALSE(strtobool("0"));
  EXPECT_FALSE(strtobool("false"));
}

TEST(Conversion, TextsThatAreNoNumberRaiseTheConversionError) {
  // Leading blanks are accepted above, but the trailing one in "1 " is not. 2147483648 is one more
  // than the largest int, and "$" has no digits after it.
  for (const char* bad : {"", " ", "1 ", "abc", "1.5", "2147483648", "--1", "$"}) {
    try {
      strtoint(bad);
      ADD_FAILURE() << "no error for '" << bad << "'";
    } catch (const TEngineError& e) {
      EXPECT_EQ(e.kind(), Errorkind::convert);
    }
  }
  EXPECT_THROW(strtoreal("1,5"), TEngineError);
  EXPECT_THROW(strtoreal("x"), TEngineError);
  EXPECT_THROW(strtobool("yes"), TEngineError);
}

TEST(Text, CaseTouchesAsciiLettersOnly) {
  EXPECT_EQ(lowercase("DoOR \xC4\xD6"), "door \xC4\xD6");
  EXPECT_EQ(uppercase("abc\xE4"), "ABC\xE4");
  EXPECT_TRUE(sameic("Hall", "hALL"));
  EXPECT_FALSE(sameic("\xC4", "\xE4"));
  // Only spaces are trimmed: the last space goes, and the tab before it stays and ends the
  // trimming.
  EXPECT_EQ(trimblanks("  a b \t "), "a b \t");
  EXPECT_EQ(trimblanks("   "), "");
}

// Letters fold to upper case, so "_" (between "Z" and "a") sorts after them.
TEST(Text, NameOrderFoldsLettersToUpperCase) {
  struct Case {
    const char *a, *b;
    int order;
  };
  for (const Case& c : {Case{"Hall", "hALL", 0}, Case{"a", "_", -1}, Case{"Z_", "za", 1}, Case{"ab", "ABC", -1},
                        Case{"\xC4", "\xE4", -1}, Case{"", "", 0}}) {
    EXPECT_EQ(compareic(c.a, c.b), c.order) << c.a << " " << c.b;
    // Swapping the arguments must flip the sign exactly, or a sort and a search could disagree.
    EXPECT_EQ(compareic(c.b, c.a), -c.order) << c.a << " " << c.b;
    EXPECT_EQ(sameic(c.a, c.b), c.order == 0) << c.a << " " << c.b;
  }
  // The list must already be in compareic order. "GAMMA" comes before "g_" because "A" is 65 and
  // "_" is 95.
  const std::vector<std::string> sorted{"alpha", "Beta", "beta2", "GAMMA", "g_"};
  auto self = [](const std::string& s) -> const std::string& { return s; };
  for (std::size_t i = 0; i < sorted.size(); ++i)
    EXPECT_EQ(searchbyname(sorted, uppercase(sorted[i]), self), static_cast<int>(i));
  EXPECT_EQ(searchbyname(sorted, "delta", self), -1);
  EXPECT_EQ(searchbyname(std::vector<std::string>{}, "a", self), -1);
}

}  // namespace
}  // namespace vm
