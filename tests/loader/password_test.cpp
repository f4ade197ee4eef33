/*
 * Checks that a 20-byte password turns into 60 digits and back unchanged, and that malformed digit
 * lines and unusable passwords give an empty result.
 */
#include "loader/loader.h"

#include <gtest/gtest.h>

namespace vm {
namespace {

TEST(Password, DigitGroupsRoundTrip) {
  const std::string password = "Sesame-Open;\xE9\xFF\x01-123.";
  ASSERT_EQ(password.size(), 20u);
  const auto digits = digitsfrompassword(password);
  ASSERT_TRUE(digits);
  EXPECT_EQ(digits->size(), 60u);
  EXPECT_EQ(passwordfromdigits(*digits), password);
  // Only the first 60 characters count.
  EXPECT_EQ(passwordfromdigits(*digits + "trailing"), password);
}

TEST(Password, MalformedLinesGiveNoPassword) {
  const std::string good = *digitsfrompassword("abcdefghijklmnopqrst");
  EXPECT_FALSE(passwordfromdigits(""));
  EXPECT_FALSE(passwordfromdigits(good.substr(0, 59)));
  // Swapping one group leaves the other nineteen valid, so the refusal must come from that group.
  EXPECT_FALSE(passwordfromdigits("999" + good.substr(3)));
  EXPECT_FALSE(passwordfromdigits("0a0" + good.substr(3)));
  EXPECT_FALSE(passwordfromdigits("038" + good.substr(3)));  // group 1 standing for byte 0
  EXPECT_FALSE(digitsfrompassword("short"));
  EXPECT_FALSE(digitsfrompassword(std::string(20, '\0')));
}

}  // namespace
}  // namespace vm
