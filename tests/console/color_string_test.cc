/*
 * Checks how colour texts such as "W+/B" become attribute numbers, first for single pairs and then
 * for pairs picked by index from a comma-separated list with defaults.
 */
#include <gtest/gtest.h>

#include "console/screen.h"

namespace pm::console {
namespace {

TEST(ColorPair, LettersNumbersAndFlags) {
  // The attribute is background times 16 plus foreground, where + adds 8 and * adds 128: "R+/GR*"
  // is 12 + 6 * 16 + 128 = 236. A missing or unknown colour counts as 0, so "X/W" gives 112.
  struct Case {
    const char* pair;
    int attr;
  } cases[] = {
      {"W/N", 7},     {"N/W", 112},  {"W+/R", 79},  {"W+/B", 31},  {"BG/N", 3},   {"RB/N", 5},
      {"GR/N", 6},    {"GR+/N", 14}, {"W/B*", 151}, {"W*/B", 151}, {"N+/N", 8},   {"7/0", 7},
      {"15/1", 31},   {"0/7", 112},  {"w+/b", 31},  {" W / B ", 23}, {"W", 7},    {"/W", 112},
      {"", 0},        {"N/N", 0},    {"R+/GR*", 236}, {"0/9", 144}, {"X/W", 112},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseColorPair(c.pair), c.attr) << c.pair;
}

TEST(ColorString, PairsByIndexWithDefaults) {
  const char* standard = "W/N,N/W,N/N,N/N,N/W";
  const int expected[] = {7, 112, 0, 0, 112};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ColorStringPair(standard, i), expected[i]) << i;
    EXPECT_EQ(ColorStringPair("", i), expected[i]) << i;
  }
  // Missing and empty pairs keep their defaults; present ones are parsed.
  EXPECT_EQ(ColorStringPair("W+/B", 0), 31);
  EXPECT_EQ(ColorStringPair("W+/B", 1), 112);
  EXPECT_EQ(ColorStringPair("W+/B,,GR+/R", 1), 112);
  EXPECT_EQ(ColorStringPair("W+/B,,GR+/R", 2), 78);
  EXPECT_EQ(ColorStringPair("W+/B,,GR+/R", 4), 112);
}

}  // namespace
}  // namespace pm::console
