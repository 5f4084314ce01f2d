// Field text derived from digits against the conversion through a number,
// value by value: the derived path must give the same bytes (and the same
// overflow) for every text it takes, on generated matrices, on hand-picked
// boundaries, exhaustively on small values, on the fuzz corpora, and through
// the transfers and the delimited import that use it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/process_end.h"
#include "table/number_text.h"
#include "table/transfer.h"
#include "tests/process/scripted_reporter.h"
#include "tests/textio/temp_dir.h"
#include "textio/delimited.h"

namespace pm::table {
namespace {

struct Shape {
  int length;
  int decimals;
};

// Target shapes: the run's (N(15,5), N(9,0)), narrower and wider ones, the
// 16-character bound of the floating route, and fields too small for much.
const Shape kShapes[] = {{15, 5}, {9, 0}, {12, 2}, {8, 6},  {5, 1},  {16, 10}, {16, 0}, {17, 5}, {3, 0},
                         {4, 2},  {2, 1}, {1, 0},  {10, 9}, {20, 0}, {6, 3},   {7, 0},  {15, 0}, {11, 4}};
// Source decimals: what a source field's text is read with (0 for the
// delimited import).
const int kFromDecimals[] = {0, 1, 2, 5, 9};

// Field text to number digit by digit in one loop, as the store read every
// field before its reading got a fast form for texts of up to 18 digits.
Number ReadOneDigitAtATime(std::string_view text, int decimals) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  bool point = false;
  bool as_double = false;
  int fraction_digits = 0;
  int digits = 0;
  std::int64_t integer = 0;
  double floating = 0.0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (point) break;
      point = true;
      continue;
    }
    const unsigned digit = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
    if (digit > 9) break;
    if (point) ++fraction_digits;
    if (++digits <= 18) {
      integer = integer * 10 + digit;
    } else if (!as_double && integer <= (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
      integer = integer * 10 + digit;
    } else {
      if (!as_double) floating = static_cast<double>(integer);
      as_double = true;
      floating = floating * 10 + digit;
    }
  }
  if (decimals < 0) decimals = 0;
  if (!point && !as_double) {
    const std::int64_t signed_value = negative ? -integer : integer;
    return decimals == 0 ? Number::Int(signed_value) : Number::Float(static_cast<double>(signed_value), decimals);
  }
  double value = as_double ? floating : static_cast<double>(integer);
  if (negative) value = -value;
  if (fraction_digits > 0) value /= std::pow(10.0, fraction_digits);
  return Number::Float(value, decimals);
}

bool SameNumber(const Number& a, const Number& b) {
  return a.is_integer == b.is_integer && a.integer == b.integer && a.decimals == b.decimals &&
         std::memcmp(&a.floating, &b.floating, sizeof(double)) == 0;
}

// The conversion through a number: the bytes and whether it overflowed.
std::string ThroughNumber(std::string_view text, int from_decimals, Shape to, bool* overflow) {
  std::string out(static_cast<std::size_t>(to.length), '#');
  *overflow = !NumberToFieldText(FieldTextToNumber(text, from_decimals), to.length, to.decimals, out.data());
  return out;
}

// Compares one text in every shape; counts the texts the derived path took.
class Comparison {
 public:
  void Check(std::string_view text, int from_decimals, Shape to) {
    ASSERT_TRUE(SameNumber(FieldTextToNumber(text, from_decimals), ReadOneDigitAtATime(text, from_decimals)))
        << "text [" << text << "] read with " << from_decimals << " decimals";
    std::string derived(static_cast<std::size_t>(to.length), '#');
    const DerivedText result = DeriveFieldText(text, from_decimals, to.length, to.decimals, derived.data());
    ++checked_;
    if (result == DerivedText::kNotDerived) {
      ASSERT_EQ(derived, std::string(static_cast<std::size_t>(to.length), '#')) << "left untouched";
      return;
    }
    ++derived_;
    bool overflow = false;
    const std::string expected = ThroughNumber(text, from_decimals, to, &overflow);
    ASSERT_EQ(derived, expected) << "text [" << text << "] read with " << from_decimals << " decimals into N("
                                 << to.length << "," << to.decimals << ")";
    ASSERT_EQ(result == DerivedText::kOverflow, overflow) << "text [" << text << "]";
  }
  void CheckAllShapes(std::string_view text) {
    for (int d : kFromDecimals) {
      for (Shape s : kShapes) {
        Check(text, d, s);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
  long checked() const { return checked_; }
  long derived() const { return derived_; }

 private:
  long checked_ = 0;
  long derived_ = 0;
};

// The field text a table holds for value in N(length, decimals).
std::string FieldText(const Number& value, int length, int decimals) {
  std::string out(static_cast<std::size_t>(length), ' ');
  NumberToFieldText(value, length, decimals, out.data());
  return out;
}

// Random matrix values of the kinds a user's file holds: counts, decimals of
// one to six places, negatives, values at the edges of N(15,5) and N(9,0).
std::string RandomValueText(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> kind(0, 7);
  std::uniform_int_distribution<std::int64_t> count(0, 2000);
  std::uniform_int_distribution<std::int64_t> wide(0, 999999999999999LL);
  std::uniform_int_distribution<int> places(0, 6);
  std::uniform_int_distribution<int> digit(0, 9);
  std::string s;
  switch (kind(rng)) {
    case 0:
    case 1:
      return std::to_string(count(rng));
    case 2: {  // a fraction of up to six places
      s = std::to_string(count(rng)) + ".";
      const int n = places(rng);
      for (int i = 0; i < n; ++i) s += static_cast<char>('0' + digit(rng));
      return s;
    }
    case 3: {  // up to 15 digits with a point somewhere
      s = std::to_string(wide(rng));
      const auto at = static_cast<std::size_t>(places(rng));
      if (at < s.size()) s.insert(s.size() - at, ".");
      return s;
    }
    case 4: {  // nines that carry, and halves
      const char* tails[] = {"9.99999", "99999999.999995", "999999999.6", "0.5", "2.5", "-2.5", "0.15",
                             "8.995",   "0.000005",        "-0.001",      "1.45", "-0.5", "4.4999999"};
      return tails[static_cast<std::size_t>(count(rng)) % (sizeof(tails) / sizeof(tails[0]))];
    }
    case 5:
      return "-" + std::to_string(count(rng)) + "." + std::to_string(count(rng));
    case 6:
      return std::to_string(wide(rng) * 1000 + count(rng));  // up to 18 digits
    default: {
      s = "0.";
      const int zeros = places(rng);
      s += std::string(static_cast<std::size_t>(zeros), '0');
      s += std::to_string(count(rng));
      return s;
    }
  }
}

TEST(DerivedText, GeneratedMatrixAsFieldTextsAndAsDelimitedTexts) {
  std::mt19937_64 rng(17);
  Comparison c;
  for (int i = 0; i < 200000; ++i) {
    const std::string text = RandomValueText(rng);
    // As read from a delimited line (cut to the field's length there).
    for (Shape s : kShapes) {
      c.Check(std::string_view(text).substr(0, static_cast<std::size_t>(s.length)), 0, s);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    // As stored in the import table, then moved into the other shapes.
    const Number value = FieldTextToNumber(text, 0);
    for (int d : {5, 0, 2}) {
      const std::string stored = FieldText(value, 15, d);
      for (Shape s : kShapes) {
        c.Check(stored, d, s);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
      }
    }
  }
  // The derived path must carry the bulk, or it is not the path in use.
  EXPECT_GT(c.derived(), c.checked() * 3 / 5) << c.derived() << " of " << c.checked();
}

TEST(DerivedText, BoundariesAndOddTexts) {
  Comparison c;
  const char* texts[] = {
      "",        " ",         "-",       "+",        ".",          "-.",         "0",          "-0",
      "-0.000",  "+4",        "1.5E-3",  "12abc",    "abc",        "-.5",        ".5",         "5.",
      "1.2.3",   " \t 7",     "\r\n-3",  "  007.5",  "***",        "**5",        "1 2",        "0.5",
      "1.5",     "2.5",       "-2.5",    "0.05",     "0.15",       "0.25",       "8.995",      "0.45",
      "9.5",     "99.5",      "999.5",   "9.95",     "-9.95",      "0.0049",     "0.005",      "0.00499",
      "1234567890",           "123456789.4",         "999999999.5",            "999999999.49999",
      "-99999999.5",          "99999999999999.9",    "999999999999999",        "9999999999999999",
      "123456789012345678",   "1234567890123456789", "9223372036854775807",    "9223372036854775808",
      "-9223372036854775808", "0.000000000000001",   "0.0000000000000005",     "0.123456789012345",
      "0.1234567890123456",   "4.4999999999999",     "4.49999999999999999",    "1e308",
      "100000000000000.5",    "12345678901234.5",    "1.000000000000001",      "-0.0000001",
      "000000000000000000000001.5",                  "   -12",                 "3.00000",
      // Whole counts as a field with decimals holds them, and near misses.
      "       12.00000", "      -12.00000", "        0.00000", "       -0.00000", "      012.00000",
      "123456789.00000", "-12345678.00000", "999999999.00000", "       12.00001", "       12.0000 ",
      "      1 2.00000", "     +12.00000", "12.00000", "-1.0", "0.0", "1.00000000", "  7.00"};
  for (const char* t : texts) {
    c.CheckAllShapes(t);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
  }
}

TEST(DerivedText, EverySmallValueWithUpToFiveDecimals) {
  Comparison c;
  for (int places = 0; places <= 5; ++places) {
    for (int m = -30000; m <= 30000; ++m) {
      std::string digits = std::to_string(m < 0 ? -m : m);
      if (places > 0) {
        if (digits.size() <= static_cast<std::size_t>(places)) {
          digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
        }
        digits.insert(digits.size() - static_cast<std::size_t>(places), ".");
      }
      const std::string text = (m < 0 ? "-" : "") + digits;
      for (Shape s : {Shape{9, 0}, Shape{15, 5}, Shape{5, 1}, Shape{6, 2}, Shape{4, 3}, Shape{3, 0}, Shape{7, 4}}) {
        c.Check(text, places, s);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
      }
    }
  }
}

TEST(DerivedText, FuzzCorporaCutIntoFieldTexts) {
  namespace fs = std::filesystem;
  Comparison c;
  long files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(PM_TESTS_DIR)) {
    if (!entry.is_regular_file() || entry.path().string().find("fuzz_corpus") == std::string::npos) continue;
    ++files;
    const std::string bytes = pm::testing::ReadBytes(entry.path().string());
    // Every window of up to 17 bytes, and every comma-separated piece.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      for (std::size_t n = 0; n <= 17 && at + n <= bytes.size(); ++n) {
        c.CheckAllShapes(std::string_view(bytes).substr(at, n));
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << entry.path();
      }
    }
  }
  EXPECT_GT(files, 10) << "the corpora were not found under " << PM_TESTS_DIR;
  EXPECT_GT(c.derived(), 0);
}

// Whole transfers on a generated matrix: the appended integer matrix and the
// imported table hold, field by field, the conversion through a number.
class DerivedTransferTest : public ::testing::Test {
 protected:
  pm::testing::TempWorkDir dir;
  pm::testing::ScriptedReporter reporter;
  Failures failures{&reporter};
  platform::Env& env = platform::DefaultEnv();
  WorkAreas areas{env, failures};
  Transfers transfers{areas, failures};
  textio::Delimited delimited{env, areas, transfers, failures};

  static constexpr int kFields = 40;
  static constexpr int kLines = 3000;

  FieldList Fields(Shape s) {
    FieldList fields;
    for (int i = 1; i <= kFields; ++i) fields.push_back({"V" + std::to_string(i), 'N', s.length, s.decimals});
    return fields;
  }
  std::string Field(int position) {
    const FieldDesc f = areas.DBSTRUCT()[static_cast<std::size_t>(position)];
    return std::string(
        areas.RecordBytes().substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.length)));
  }
};

TEST_F(DerivedTransferTest, ImportThenAppendMatchValueByValue) {
  std::mt19937_64 rng(4711);
  std::vector<std::vector<std::string>> values(kLines);
  std::string file;
  for (auto& line : values) {
    for (int f = 0; f < kFields; ++f) {
      std::string v = RandomValueText(rng);
      if (v.size() > 15) v.resize(15);  // the import takes at most 15 characters
      if (v.empty() || v == "-") v = "0";
      line.push_back(v);
      file += v + (f + 1 < kFields ? "," : "\r\n");
    }
  }
  pm::testing::WriteBytes("bigmat.txt", file + "\x1A");
  ASSERT_TRUE(transfers.DBCREATE("TEMP2", Fields({15, 5}), false));
  ASSERT_TRUE(delimited.SYS_DBDELIM(false, "bigmat", std::string(",")));
  ASSERT_EQ(areas.RECCOUNT(), kLines);
  bool overflow = false;
  for (int r = 1; r <= kLines; ++r) {
    areas.DBGOTO(r);
    for (int f = 0; f < kFields; ++f) {
      const std::string& v = values[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(f)];
      ASSERT_EQ(Field(f), ThroughNumber(v, 0, {15, 5}, &overflow)) << "line " << r << " value " << v;
    }
  }
  areas.DBCLOSEAREA();

  // Narrowing into the integer matrix, every overflow answered with default.
  ASSERT_TRUE(transfers.DBCREATE("mtrx_rel", Fields({9, 0}), false));
  reporter.answers.assign(static_cast<std::size_t>(kLines) * kFields, false);
  ASSERT_TRUE(transfers.SYS_DBAPP("TEMP2"));
  std::size_t widths = 0;
  for (int r = 1; r <= kLines; ++r) {
    areas.DBGOTO(r);
    for (int f = 0; f < kFields; ++f) {
      const std::string& v = values[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(f)];
      const std::string stored = ThroughNumber(v, 0, {15, 5}, &overflow);
      const bool from_asterisks = overflow;
      const std::string expected =
          from_asterisks ? std::string(9, '*') : ThroughNumber(stored, 5, {9, 0}, &overflow);
      if (!from_asterisks && overflow) ++widths;
      ASSERT_EQ(Field(f), expected) << "line " << r << " value " << v;
    }
  }
  EXPECT_EQ(reporter.seen.size(), widths) << "one data width error per value that does not fit";
  EXPECT_GT(widths, 0u);
}

}  // namespace
}  // namespace pm::table
