// The precomputed field shapes against the general conversions, value by
// value: every integer written and every text read must give the same bytes
// (and the same overflow) and the same number as NumberToFieldText and
// FieldTextToNumber, for every shape up to 20 characters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "table/number_text.h"
#include "table/numeric_field.h"

namespace pm::table {
namespace {

std::vector<std::int64_t> Integers() {
  std::vector<std::int64_t> values;
  for (std::int64_t v = -1100; v <= 1100; ++v) values.push_back(v);
  std::int64_t power = 1;
  for (int i = 0; i < 19; ++i) {  // each side of every power of ten
    for (std::int64_t v : {power - 1, power, power + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
    if (i < 18) power *= 10;
  }
  values.push_back(std::numeric_limits<std::int64_t>::max());
  values.push_back(std::numeric_limits<std::int64_t>::min());
  std::mt19937_64 random(17);
  for (int i = 0; i < 2000; ++i) {
    const int digits = static_cast<int>(random() % 19);
    std::int64_t v = 0;
    for (int d = 0; d < digits; ++d) v = v * 10 + static_cast<std::int64_t>(random() % 10);
    values.push_back(random() % 2 ? -v : v);
  }
  return values;
}

// Field texts of a shape: the texts the conversion writes, and texts with
// the characters a foreign or damaged file may hold in any place.
std::vector<std::string> Texts(int length, int decimals, std::mt19937_64& random) {
  std::vector<std::string> texts;
  char out[32];
  for (std::int64_t v : {0, 1, -1, 7, 42, -42, 999, 12345, -99999}) {
    if (NumberToFieldText(Number::Int(v), length, decimals, out)) texts.emplace_back(out, length);
  }
  for (int i = 0; i < 300; ++i) {
    const double x = static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) /
                     static_cast<double>(1 + random() % 1000);
    NumberToFieldText(Number::Float(x, decimals), length, decimals, out);
    texts.emplace_back(out, length);
  }
  static const char kAlphabet[] = "      -+.0123456789*\tx";
  for (int i = 0; i < 600; ++i) {
    std::string text(static_cast<std::size_t>(length), ' ');
    // Mostly blanks on the left and digits on the right, with some noise.
    const int start = static_cast<int>(random() % static_cast<unsigned>(length + 1));
    for (int p = start; p < length; ++p) text[static_cast<std::size_t>(p)] = static_cast<char>('0' + random() % 10);
    if (decimals > 0 && decimals < length && random() % 4 != 0) text[static_cast<std::size_t>(length - decimals - 1)] = '.';
    if (start > 0 && random() % 3 == 0) text[static_cast<std::size_t>(start - 1)] = '-';
    const int noise = static_cast<int>(random() % 3);
    for (int n = 0; n < noise; ++n) {
      text[random() % static_cast<unsigned>(length)] = kAlphabet[random() % (sizeof kAlphabet - 1)];
    }
    texts.push_back(text);
  }
  // Integer parts right-aligned before the point, as the whole-count path
  // writes them, and the near misses it must hand on: a lone or doubled
  // minus, blanks or a minus among the digits, digits reaching past the last
  // 8 integer positions, a minus directly before the point.
  const int positions = decimals > 0 ? length - decimals - 1 : length;
  for (const char* integer : {"0", "-0", "-", "--1", "-1", "1-", "1 2", "- 1", "9", "-9", "10", "-99999999",
                              "99999999", "12345678", "-1234567", "123456789", "-123456789", "1234567890123456",
                              "-123456789012345", " 1234567", "+1", "1.", "00000042"}) {
    const std::string part(integer);
    if (positions < 1 || part.size() > static_cast<std::size_t>(positions)) continue;
    std::string text(static_cast<std::size_t>(positions) - part.size(), ' ');
    text += part;
    if (decimals > 0) text += '.' + std::string(static_cast<std::size_t>(length - positions - 1), '0');
    texts.push_back(text);
    if (decimals > 0) texts.push_back(text.substr(0, text.size() - 1) + "5");
  }
  texts.emplace_back(static_cast<std::size_t>(length), ' ');
  texts.emplace_back(static_cast<std::size_t>(length), '*');
  return texts;
}

void ExpectSameNumber(const Number& expected, const Number& got, const std::string& text) {
  EXPECT_EQ(expected.is_integer, got.is_integer) << '"' << text << '"';
  EXPECT_EQ(expected.integer, got.integer) << '"' << text << '"';
  EXPECT_EQ(expected.decimals, got.decimals) << '"' << text << '"';
  // Bit for bit: a negative zero must stay one.
  EXPECT_EQ(0, std::memcmp(&expected.floating, &got.floating, sizeof(double))) << '"' << text << '"';
}

TEST(NumericFieldShape, WritesTheBytesOfTheGeneralConversion) {
  const std::vector<std::int64_t> values = Integers();
  for (int length = 0; length <= 20; ++length) {
    for (int decimals = -1; decimals <= length; ++decimals) {
      const NumericFieldShape shape(length, decimals);
      for (std::int64_t v : values) {
        // Guard bytes around the field: the shape writes exactly its length.
        char expected[40], got[40];
        std::memset(expected, '#', sizeof expected);
        std::memset(got, '#', sizeof got);
        const bool expected_ok = NumberToFieldText(Number::Int(v), length, decimals, expected + 8);
        const bool got_ok = shape.WriteInteger(v, got + 8);
        ASSERT_EQ(expected_ok, got_ok) << v << " N(" << length << "," << decimals << ")";
        ASSERT_EQ(std::string(expected, sizeof expected), std::string(got, sizeof got))
            << v << " N(" << length << "," << decimals << ")";
      }
      char expected[40], got[40];
      const Number x = Number::Float(-12.345678, 6);
      EXPECT_EQ(NumberToFieldText(x, length, decimals, expected), shape.Write(x, got));
      EXPECT_EQ(std::string(expected, static_cast<std::size_t>(length)), std::string(got, static_cast<std::size_t>(length)));
    }
  }
}

TEST(NumericFieldShape, ReadsTheNumberOfTheGeneralConversion) {
  std::mt19937_64 random(1017);
  long compared = 0;
  for (int length = 1; length <= 20; ++length) {
    for (int decimals = -1; decimals <= length; ++decimals) {
      const NumericFieldShape shape(length, decimals);
      for (const std::string& text : Texts(length, decimals < 0 ? 0 : decimals, random)) {
        // The text sits at the end of a record, as the last field does.
        const std::string record = "*" + text;
        ExpectSameNumber(FieldTextToNumber(text, decimals), shape.Read(record.data() + 1), text);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 100000);
}

}  // namespace
}  // namespace pm::table
