// VAL, STR and SPACE on tables of cases.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "console/val_str.h"

namespace pm::console {
namespace {

// Checks the conversions between text and Number in both directions, mostly from tables whose text
// labels each failure. VAL reads the number at the start of a text and yields either an exact
// 64-bit integer or a double with its count of decimals. STR lays a Number out right-aligned in a
// given or default width, and the round-trip test feeds its output back to VAL.
struct IntCase {
  const char* text;
  std::int64_t value;
};

// Leading white space is skipped, then a sign and digits are read up to the first other character,
// so "0x1F" stops at the "x" and gives 0.
TEST(FormVal, WholeNumbersAreExactIntegers) {
  const IntCase cases[] = {
      {"  12abc", 12},
      {"-7", -7},
      {"+42", 42},
      {"1e3", 1},  // no exponent: reading stops at "e"
      {"- 5", 0},  // a blank after the sign ends the reading before any digit
      {"", 0},
      {"          ", 0},
      {"abc", 0},
      {"-", 0},
      {"\t\r\n 8", 8},
      {"0x1F", 0},
      {"1,000", 1},
      {"000000000000000000000000000017", 17},  // leading zeros do not make it long
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"1023", 1023},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Number n = VAL(c.text);
    EXPECT_TRUE(n.is_integer);
    EXPECT_EQ(n.integer, c.value);
  }
}

struct FloatCase {
  const char* text;
  double value;
  int decimals;
};

// The integer range is exact at both ends: -9223372036854775808 is still an integer in the table
// above, one less becomes a double here.
TEST(FormVal, PointOrBeyond64BitsGivesDouble) {
  const FloatCase cases[] = {
      {"3.7", 3.7, 1},
      {".5", 0.5, 1},
      {"1.2.3", 1.2, 1},       // the second point ends the reading
      {"-.25", -0.25, 2},
      {"1023.5", 1023.5, 1},
      {"5.", 5.0, 0},          // a point without decimals still makes a double
      {"-0.0", 0.0, 1},
      {"9223372036854775808", 9223372036854775808.0, 0},    // 2^63: one beyond int64
      {"-9223372036854775809", -9223372036854775809.0, 0},
      {"123456789012345678901234567890", 1.2345678901234568e29, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Number n = VAL(c.text);
    EXPECT_FALSE(n.is_integer);
    EXPECT_DOUBLE_EQ(n.floating, c.value);
    EXPECT_EQ(n.decimals, c.decimals);
  }
  // EXPECT_DOUBLE_EQ treats -0.0 and 0.0 as equal, so the missing sign needs its own check.
  EXPECT_FALSE(std::signbit(VAL("-0.0").floating));
}

// 1e400 is beyond the range of a double and becomes infinity; 1e-401 becomes zero, yet its
// decimals still count all 400 zeros and the final 1.
TEST(FormVal, HugeDigitRunsDoNotFail) {
  const std::string big = "1" + std::string(400, '0');
  EXPECT_TRUE(std::isinf(VAL(big).floating));
  EXPECT_LT(VAL("-" + big).floating, 0);
  const Number tiny = VAL("0." + std::string(400, '0') + "1");
  EXPECT_EQ(tiny.floating, 0.0);
  EXPECT_EQ(tiny.decimals, 401);
}

struct StrCase {
  Number n;
  const char* text;
};

// The default width is 10 up to 999999999 in magnitude and 20 beyond. Decimals add themselves and
// the point: 3.7 takes 10 + 1 + 1 = 12. 1e20 needs 21 characters, so 20 asterisks appear.
TEST(FormStr, OneArgumentWidths) {
  const StrCase cases[] = {
      {Number::Int(3), "         3"},
      {Number::Int(-7), "        -7"},
      {Number::Int(0), "         0"},
      {Number::Int(999999999), " 999999999"},
      {Number::Int(-999999999), "-999999999"},
      {Number::Int(1000000000), "          1000000000"},
      {Number::Int(-1000000000), "         -1000000000"},
      {Number::Int(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Number::Float(3.7, 1), "         3.7"},
      {Number::Float(-0.25, 2), "        -0.25"},
      {Number::Float(1e19, 0), "10000000000000000000"},
      {Number::Float(1e20, 0), "********************"},
      // a double keeps 16 significant digits, as a numeric field does
      {VAL("9223372036854775808"), " 9223372036854776000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(STR(c.n), c.text);
  }
}

// 1.005 is stored slightly below its decimal value, yet must give 1.01, so rounding the raw binary
// value would fail. A result too wide fills the width with asterisks; -123 just fits in 4.
TEST(FormStr, WidthAndDecimalsRoundHalfAwayFromZero) {
  struct Case {
    Number n;
    int width;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {Number::Float(2.5, 1), 5, 0, "    3"},
      {Number::Float(-2.5, 1), 5, 0, "   -3"},
      {Number::Float(0.125, 3), 6, 2, "  0.13"},
      {Number::Float(1.005, 3), 6, 2, "  1.01"},
      {Number::Float(9.999, 3), 6, 2, " 10.00"},
      {Number::Float(-0.004, 3), 6, 2, "  0.00"},  // rounds to zero: no sign
      {Number::Float(0.001, 3), 6, 1, "   0.0"},
      {Number::Int(42), 6, 2, " 42.00"},
      {Number::Int(12345), 4, 0, "****"},
      {Number::Int(-123), 4, 0, "-123"},
      {Number::Float(std::numeric_limits<double>::infinity(), 0), 3, 0, "***"},
      {Number::Int(5), 0, 0, "         5"},  // a width below 1 counts as omitted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(STR(c.n, c.width, c.decimals), c.text);
  }
}

TEST(FormStr, RoundTripsThroughVal) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating point
  // would show here.
  const std::int64_t values[] = {0, 1, -1, 1023, -999999999, 1000000000, 9007199254740993,
                                 std::numeric_limits<std::int64_t>::max()};
  for (std::int64_t v : values) {
    SCOPED_TRACE(v);
    const Number back = VAL(STR(Number::Int(v)));
    EXPECT_TRUE(back.is_integer);
    EXPECT_EQ(back.integer, v);
  }
}

TEST(FormSpace, Blanks) {
  EXPECT_EQ(SPACE(8), "        ");
  EXPECT_EQ(SPACE(10).size(), 10u);
  EXPECT_EQ(SPACE(0), "");
  EXPECT_EQ(SPACE(-3), "");
}

}  // namespace
}  // namespace pm::console
