// Numeric field text: the conversion cases that pin the digit rules, and a
// property test against an independent reference.
#include "table/number_text.h"
#include "table/number_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pm::table {
namespace {

struct Case {
  Number value;
  int length;
  int decimals;
  const char* expected;  // nullptr: overflow
};

std::string Describe(const Case& c) {
  char buf[96];
  if (c.value.is_integer) {
    std::snprintf(buf, sizeof buf, "int %lld into N(%d,%d)", static_cast<long long>(c.value.integer), c.length,
                  c.decimals);
  } else {
    std::snprintf(buf, sizeof buf, "%.17g into N(%d,%d)", c.value.floating, c.length, c.decimals);
  }
  return buf;
}

void ExpectCase(const Case& c) {
  const std::optional<std::string> got = NumberToFieldText(c.value, c.length, c.decimals);
  std::string raw(static_cast<std::size_t>(c.length), '?');
  const bool ok = NumberToFieldText(c.value, c.length, c.decimals, raw.data());
  if (c.expected == nullptr) {
    EXPECT_FALSE(got.has_value()) << Describe(c) << " gave \"" << *got << "\"";
    EXPECT_FALSE(ok);
    EXPECT_EQ(raw, std::string(static_cast<std::size_t>(c.length), '*')) << Describe(c);
  } else {
    ASSERT_TRUE(got.has_value()) << Describe(c) << " overflowed";
    EXPECT_EQ(*got, c.expected) << Describe(c);
    EXPECT_TRUE(ok);
    EXPECT_EQ(raw, c.expected) << Describe(c);
  }
}

Number F(double v, int d = 0) { return Number::Float(v, d); }
Number I(std::int64_t v) { return Number::Int(v); }

TEST(NumberToFieldText, RoundsHalfAwayFromZeroIntoIntegerFields) {
  const Case cases[] = {
      {F(2.5), 9, 0, "        3"},
      {F(0.5), 9, 0, "        1"},
      {F(-2.5), 9, 0, "       -3"},
      {F(0.4), 9, 0, "        0"},
      {F(123456789.4), 9, 0, "123456789"},
      {F(999999999.5), 9, 0, nullptr},   // the carry runs past position 0
      {F(1000000000), 9, 0, nullptr},
      {I(1000000000), 9, 0, nullptr},
      {F(99.5), 3, 0, "100"},            // a carry into a blank becomes 1
      {F(-99.5), 3, 0, nullptr},         // ... and leaves no room for the sign
      {F(-0.4), 3, 0, "  0"},            // only zeros: no sign
      {F(0.0), 1, 0, "0"},
      {F(-0.0), 1, 0, "0"},
  };
  for (const Case& c : cases) ExpectCase(c);
}

TEST(NumberToFieldText, WritesDecimalsAndPlacesTheSign) {
  const Case cases[] = {
      {I(3), 15, 5, "        3.00000"},
      {F(3.0, 0), 15, 5, "        3.00000"},
      {F(0.15, 2), 5, 1, "  0.2"},      // binary 0.1499999... counts as the half
      {F(8.995, 3), 5, 2, " 9.00"},     // 8.99499999999999921...: a 4 followed by 9s
      {F(9.995, 3), 5, 2, "10.00"},
      {F(-0.5, 1), 5, 2, "-0.50"},      // the leading 0 stays, the sign goes left of it
      {F(-0.001, 3), 5, 2, " 0.00"},    // rounds to zero: no sign
      {F(0.000005, 6), 15, 5, "        0.00001"},
      {F(12.3456789, 7), 8, 6, nullptr},  // one integer position for two digits
      {F(-0.996, 3), 6, 2, " -1.00"},
      {F(-0.5, 1), 4, 2, nullptr},      // "-0.50" needs five positions
      {F(-9.996, 3), 5, 2, nullptr},
      {F(1.0), 2, 1, nullptr},          // no integer position at all
      {I(0), 2, 1, nullptr},
      {I(-7), 6, 2, " -7.00"},
  };
  for (const Case& c : cases) ExpectCase(c);
}

TEST(NumberToFieldText, IntegerValuesAreExact) {
  const Case cases[] = {
      {I(15), 3, 0, " 15"},
      {I(-99), 3, 0, "-99"},
      {I(-100), 3, 0, nullptr},
      {I(1000), 3, 0, nullptr},
      {I(0), 3, 0, "  0"},
      {I(std::numeric_limits<std::int64_t>::min()), 20, 0, "-9223372036854775808"},
      {I(std::numeric_limits<std::int64_t>::min()), 19, 0, nullptr},
      {I(std::numeric_limits<std::int64_t>::max()), 19, 0, "9223372036854775807"},
  };
  for (const Case& c : cases) ExpectCase(c);
}

TEST(NumberToFieldText, KeepsAtMostSixteenSignificantDigits) {
  const Case cases[] = {
      // Digits past the sixteenth significant one are written as zeros; the
      // exact binary value would give ...567168.
      {F(12345678901234567890.0), 20, 0, "12345678901234570000"},
      {F(0.1, 1), 25, 20, "   0.10000000000000000000"},
      {F(1.0 / 3.0, 2), 20, 18, "0.333333333333333300"},
      // 0.66666666666666662966...: the seventeenth digit (2) decides.
      {F(2.0 / 3.0, 2), 20, 18, "0.666666666666666600"},
      {F(2.0 / 3.0, 2), 19, 16, " 0.6666666666666666"},
  };
  for (const Case& c : cases) ExpectCase(c);
}

TEST(NumberToFieldText, NonFiniteValuesAndEmptyWidthsOverflow) {
  const Case cases[] = {
      {F(std::numeric_limits<double>::infinity()), 10, 0, nullptr},
      {F(-std::numeric_limits<double>::infinity()), 10, 2, nullptr},
      {F(std::nan("")), 10, 2, nullptr},
      {F(1e300), 30, 0, nullptr},
  };
  for (const Case& c : cases) ExpectCase(c);
  EXPECT_FALSE(NumberToFieldText(I(1), 0, 0).has_value());
}

TEST(NumberToFieldText, NegativeDecimalsCountAsZero) {
  EXPECT_EQ(NumberToFieldText(F(2.5), 4, -3).value_or("overflow"), "   3");
}

// --- property test ---------------------------------------------------------
//
// Values are decimals with at most 15 significant digits, m / 10^k, so the
// double nearest to each stands for that decimal. Two independent references:
//  - the decimal rounded half away from zero in integer arithmetic;
//  - correctly rounded binary formatting, snprintf "%.*f".
// Away from a tie (the decimal exactly halfway at the last kept digit) all
// three agree. At a tie the field text deliberately follows the decimal the
// double stands for, not the binary value: 0.15 (binary 0.1499999...) gives
// 0.2 and 2.5 gives 3, where snprintf gives 0.1 and 2 (half to even). It
// rounds such a half down only where its digit loop no longer sees the half:
// when no significant digit has been written yet (5e-13 into 12 decimals
// gives 0.000000000000), or when the repeated multiplications by 10 behind
// leading zeros of the fraction have drifted below the half (-7.65e-13 into
// 14 decimals gives -0.00000000000076, and even -5.5e-8, binary
// -5.5000000000000003e-08, gives -0.00000005 in 8 decimals: the loop reads
// 5.4999999999999999|11..., and a 17th digit below 2 ends the run of 9s).
// From the sixteenth significant digit on, the field text shows the double's
// own digits (909.9133056 in 13 decimals is 909.9133055999999), which neither
// reference models; the table cases above pin that range.

__extension__ typedef __int128 Int128;

Int128 Pow10(int n) {
  Int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

std::string RightAligned(std::string text, int length) {
  if (static_cast<int>(text.size()) > length) return std::string(static_cast<std::size_t>(length), '*');
  return std::string(static_cast<std::size_t>(length) - text.size(), ' ') + text;
}

struct DecimalReference {
  std::string text;           // right-aligned, or L asterisks
  bool tie = false;           // exactly halfway at the last kept digit
  std::string down_text;      // for a tie: the decimal rounded towards zero
  int significant = 0;        // significant digits the text shows
};

DecimalReference RoundDecimal(bool negative, std::int64_t m, int k, int length, int decimals) {
  DecimalReference ref;
  Int128 q;
  if (decimals >= k) {
    q = static_cast<Int128>(m) * Pow10(decimals - k);
  } else {
    const Int128 div = Pow10(k - decimals);
    q = m / div;
    const Int128 r = m % div;
    ref.tie = r * 2 == div;
    if (ref.tie) ref.down_text = RoundDecimal(negative, static_cast<std::int64_t>(q), decimals, length, decimals).text;
    if (r * 2 >= div) ++q;
  }
  std::string digits;
  for (Int128 v = q; v > 0; v /= 10) digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
  ref.significant = static_cast<int>(digits.size());
  while (static_cast<int>(digits.size()) < decimals + 1) digits.insert(digits.begin(), '0');
  std::string text = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
  if (decimals > 0) text += "." + digits.substr(digits.size() - static_cast<std::size_t>(decimals));
  if (negative && q != 0) text.insert(text.begin(), '-');
  ref.text = RightAligned(text, length);
  return ref;
}

std::string BinaryReference(double x, int length, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  std::string printed = buf;
  // snprintf keeps the sign of a value that rounds to zero ("-0.00"); the
  // field text writes none.
  if (printed[0] == '-' && printed.find_first_of("123456789") == std::string::npos) printed.erase(0, 1);
  return RightAligned(printed, length);
}

TEST(NumberToFieldText, AgreesWithDecimalAndBinaryRoundingAwayFromTies) {
  std::mt19937_64 rng(20261215);
  int compared = 0;
  int ties = 0;
  int ties_away = 0;
  int ties_away_from_binary = 0;
  for (int i = 0; i < 300000; ++i) {
    const int sig_digits = 1 + static_cast<int>(rng() % 15);
    const std::int64_t m = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(Pow10(sig_digits)));
    const int k = static_cast<int>(rng() % 16);
    const bool negative = rng() % 2 == 0;
    const int length = 1 + static_cast<int>(rng() % 24);
    const int decimals = static_cast<int>(rng() % static_cast<std::uint64_t>(std::min(length, 16)));
    const double x = (negative ? -1.0 : 1.0) * static_cast<double>(m) / static_cast<double>(Pow10(k));

    const DecimalReference ref = RoundDecimal(negative, m, k, length, decimals);
    if (ref.significant > 15) continue;
    ++compared;
    const std::string binary = BinaryReference(x, length, decimals);
    std::string got(static_cast<std::size_t>(length), '?');
    NumberToFieldText(Number::Float(x, k), length, decimals, got.data());
    if (!ref.tie) {
      ASSERT_EQ(got, ref.text) << "m=" << m << " k=" << k << " x=" << x << " N(" << length << "," << decimals << ")";
      ASSERT_EQ(got, binary) << "x=" << x << " N(" << length << "," << decimals << ")";
      continue;
    }
    ++ties;
    ASSERT_TRUE(got == ref.text || got == ref.down_text)
        << "x=" << x << " N(" << length << "," << decimals << ") got \"" << got << "\" decimal \"" << ref.text
        << "\" binary \"" << binary << "\"";
    if (got == ref.text) ++ties_away;
    if (got == ref.text && got != binary) ++ties_away_from_binary;
  }
  std::printf("compared %d, ties %d, rounded away %d, of them against binary rounding %d\n", compared, ties,
              ties_away, ties_away_from_binary);
  EXPECT_GT(compared, 250000);
  EXPECT_GT(ties, 1000);
  EXPECT_GT(ties_away, ties * 9 / 10);
  EXPECT_GT(ties_away_from_binary, ties / 4);
}

TEST(NumberToFieldText, IntegersRoundTripThroughFieldText) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const int decimals = static_cast<int>(rng() % 4);
    // With decimals the digits are read back through a double: exact up to
    // 2^53, so up to 12 integer digits with 3 zero decimals.
    const int digits = 1 + static_cast<int>(rng() % (decimals == 0 ? 18 : 12));
    std::int64_t v = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(Pow10(digits)));
    if (rng() % 2) v = -v;
    const int length = 20 + decimals + (decimals > 0 ? 1 : 0);
    const std::optional<std::string> text = NumberToFieldText(Number::Int(v), length, decimals);
    ASSERT_TRUE(text.has_value());
    const Number back = FieldTextToNumber(*text, decimals);
    if (decimals == 0) {
      ASSERT_TRUE(back.is_integer);
      EXPECT_EQ(back.integer, v);
    } else {
      EXPECT_EQ(back.floating, static_cast<double>(v));
      EXPECT_EQ(back.decimals, decimals);
    }
  }
}

// --- field text to number --------------------------------------------------

TEST(FieldTextToNumber, ReadsFieldTexts) {
  struct R {
    const char* text;
    int decimals;
    bool is_integer;
    double value;
  };
  const R cases[] = {
      {"        3.00000", 5, false, 3.0},
      {"         ", 0, true, 0},
      {"         ", 2, false, 0},
      {"*********", 0, true, 0},
      {"  -12", 0, true, -12},
      {"  +12", 0, true, 12},
      {"\t\r\n 5", 0, true, 5},
      {"  1.5", 0, false, 1.5},    // a point makes a floating value with 0 decimals
      {"     7", 2, false, 7},     // decimals of the field decide
      {"1.2.3", 0, false, 1.2},    // a second point ends the number
      {"12ab3", 0, true, 12},
      {"-0.50", 2, false, -0.5},
      {"- 5", 0, true, 0},         // a blank after the sign ends the digits
      {"12345678901234567890", 0, false, 12345678901234567890.0},
  };
  for (const R& c : cases) {
    const Number n = FieldTextToNumber(c.text, c.decimals);
    EXPECT_EQ(n.is_integer, c.is_integer) << c.text;
    EXPECT_EQ(n.AsDouble(), c.value) << c.text;
    if (!c.is_integer) {
      EXPECT_EQ(n.decimals, c.decimals) << c.text;
    }
  }
}

TEST(FieldTextToNumber, LargestIntegersStayExact) {
  const Number max = FieldTextToNumber("9223372036854775807", 0);
  ASSERT_TRUE(max.is_integer);
  EXPECT_EQ(max.integer, std::numeric_limits<std::int64_t>::max());
  const Number over = FieldTextToNumber("9223372036854775808", 0);
  EXPECT_FALSE(over.is_integer);
  EXPECT_EQ(over.floating, 9223372036854775808.0);
  const Number neg = FieldTextToNumber("-9223372036854775807", 0);
  ASSERT_TRUE(neg.is_integer);
  EXPECT_EQ(neg.integer, -std::numeric_limits<std::int64_t>::max());
}

TEST(NumberScan, GivesTheNumberOfTheWholeTextFedInPieces) {
  // Texts of every shape the conversion meets, fed in pieces of 1 to 7
  // bytes: the same number (kind, value bits, decimals) as the conversion of
  // the whole text.
  std::vector<std::string> texts = {
      "", "   ", " \t\r\n 12", "-", "+4", "-.5", "1.5E-3", "12abc", "abc", "1..2", "1.2.3", "0014",
      "9223372036854775807", "9223372036854775808", "-9223372036854775807", "123456789012345678901234",
      "0000000000000123456", "2000000001", "  -0.000001", "1 2", "*****", "7,8", "00000000000000000002.5",
      "0." + std::string(300, '0') + "6", "1" + std::string(320, '0'), "-1" + std::string(400, '9') + ".5",
      std::string(500, '0') + "42.125x"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, 13);
  const char alphabet[] = "0123456789.-+ e";
  for (int i = 0; i < 2000; ++i) {
    std::string t;
    for (int n = pick(rng) * 3; n > 0; --n) t += alphabet[pick(rng)];
    texts.push_back(t);
  }
  for (const std::string& text : texts) {
    for (const int decimals : {0, 5}) {
      NumberScan scan;
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = std::min<std::size_t>(text.size() - at, 1 + at % 7);
        scan.Feed(std::string_view(text).substr(at, n));
        at += n;
      }
      const Number got = scan.Value(decimals);
      const Number want = FieldTextToNumber(text, decimals);
      EXPECT_EQ(got.is_integer, want.is_integer) << text;
      EXPECT_EQ(got.integer, want.integer) << text;
      EXPECT_EQ(std::memcmp(&got.floating, &want.floating, sizeof(double)), 0) << text;
      EXPECT_EQ(got.decimals, want.decimals) << text;
    }
  }
}

TEST(TextToFieldText, CutsOrPadsToTheLength) {
  EXPECT_EQ(TextToFieldText(std::string(60, 'x') + "tail", 50), std::string(50, 'x'));
  EXPECT_EQ(TextToFieldText("v1", 10), "v1        ");
  EXPECT_EQ(TextToFieldText("", 3), "   ");
  EXPECT_EQ(TextToFieldText(std::string("a\0b", 3), 4), std::string("a\0b ", 4));
}

}  // namespace
}  // namespace pm::table
