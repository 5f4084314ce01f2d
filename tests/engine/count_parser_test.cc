// The input reader: the line ends and end byte it tolerates, and every kind
// of malformed input with the line and column it names.
#include "engine/readers/count_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pm::engine {
namespace {

// Turns the sparse rows the parser hands out back into full rows, so that a test can compare them
// with a plain table of counts.
class CollectRows final : public RowSink {
 public:
  void Row(std::span<const RowEntry> nonzeros, std::size_t columns) override {
    // Zeros are not among the entries, so the row starts as all zeros at its full width and the
    // entries are written over it. For 1,0,20 the entries are column 0 with 1 and column 2 with
    // 20.
    std::vector<std::uint32_t> row(columns, 0);
    for (const RowEntry& e : nonzeros) row[e.column] = e.count;
    rows.push_back(row);
  }
  std::vector<std::vector<std::uint32_t>> rows;
};

// The rows are those delivered before the parse ended, and the error has meaning when ok is false.
struct Parsed {
  bool ok;
  std::vector<std::vector<std::uint32_t>> rows;
  InputError error;
};

// Whole, or one byte at a time (values and CR LF split across chunks).
Parsed Parse(const std::string& text, bool bytewise) {
  CollectRows sink;
  CountParser parser(sink);
  bool ok = true;
  if (bytewise) {
    // Once a Feed fails, the short circuit keeps further bytes from the parser, so the error read
    // later is the first one.
    for (char c : text) ok = ok && parser.Feed(&c, 1);
  } else {
    ok = parser.Feed(text.data(), text.size());
  }
  // Finish runs only if all input was taken. It is needed because the last value may have no line
  // end after it, and faults such as an empty file show only at the end.
  ok = ok && parser.Finish();
  return {ok, sink.rows, parser.error()};
}

TEST(CountParser, ToleratesTheLineEndsAndEndByteOfTheFormat) {
  // 4294967295 is the largest value of a 32-bit unsigned count; one more is among the malformed
  // inputs below.
  const std::vector<std::vector<std::uint32_t>> want = {{1, 0, 20}, {0, 4294967295u, 7}};
  const char* const texts[] = {
      "1,0,20\r\n0,4294967295,7",          // as the front end writes it
      "1,0,20\r\n0,4294967295,7\r\n",      // with a final line end
      "1,0,20\n0,4294967295,7\n",          // LF only
      "1,0,20\r\n0,4294967295,7\x1A",      // end byte after the last digit
      "1,0,20\r\n0,4294967295,7\r\n\x1A",  // line end and end byte
      "001,0,020\r\n00,4294967295,0007",   // leading zeros
      "0000000001,000000000,000000020\r\n0,4294967295,7",  // 10 and 9 digits before a comma
  };
  for (const char* text : texts) {
    // Both ways of feeding must give equal rows, so the parser has to carry a half-read value or a
    // CR over to the next call.
    for (bool bytewise : {false, true}) {
      const Parsed p = Parse(text, bytewise);
      EXPECT_TRUE(p.ok) << testing::PrintToString(text) << ": " << p.error.what;
      EXPECT_EQ(p.rows, want) << testing::PrintToString(text);
    }
  }
}

TEST(CountParser, KeepsAllZeroRows) {
  const Parsed p = Parse("0,0\r\n1,2\r\n0,0", false);
  ASSERT_TRUE(p.ok);
  // A row without any entry must still reach the sink. If it were dropped, later rows would move
  // up and no longer line up with their categories.
  EXPECT_EQ(p.rows.size(), 3u);
}

struct BadCase {
  const char* text;
  // Lines and columns count from 1. Column 0 marks a fault of the line as a whole, such as an
  // empty line or a stray CR. For a line that ends too early the column is that of the first
  // missing value: 4,5 under three columns gives column 3.
  std::uint64_t line;
  std::uint64_t column;
  const char* message;  // part of the message
};

const BadCase kBadInputs[] = {
    {"", 1, 0, "the file is empty"},
    {"\x1A", 1, 0, "only the end byte"},
    {"\r\n1,2", 1, 0, "first line is empty: the matrix has no columns"},
    {"1,2\r\n\r\n3,4", 2, 0, "empty line"},
    {"1,2\r\n3,*********", 2, 2, "\"*********\" is not a count (asterisks"},
    {"1,-4", 1, 2, "negative count \"-4\""},
    {"1,2.5", 1, 2, "value \"2.5\" is not a count"},
    {"1, 2", 1, 2, "value \" 2\" is not a count"},
    {"1,+2", 1, 2, "value \"+2\" is not a count"},
    {"1,2\r\n3,4e1", 2, 2, "value \"4e1\" is not a count"},
    {"1,\t", 1, 2, "value \"\\x09\" is not a count"},
    {"1,,2", 1, 2, "empty value"},
    {"1,2,", 1, 3, "empty value"},
    {"1,2,3\r\n4,5", 2, 3, "the line ends after 2 values; line 1 has 3"},
    {"1,2,3\r\n4,5\r\n6,7,8", 2, 3, "the line ends after 2 values; line 1 has 3"},
    {"1,2\r\n3,4,5", 2, 3, "more values than line 1, which has 2"},
    {"1,4294967296", 1, 2, "count \"4294967296\" is larger than the largest count"},
    {"1,99999999999999999999999999999", 1, 2, "is larger than"},
    {"1,2,3\r\n999999999,4294967296,5", 2, 2, "count \"4294967296\" is larger than"},
    {"1,2\r3,4", 1, 0, "carriage return (CR) is not followed by a line feed"},
    {"1,2\r", 1, 0, "carriage return (CR) at the end of the file"},
    {"1,2\x1A\r\n3,4", 1, 0, "0x1A is followed by more data"},
    {"1,2\r\n\x1A\x1A", 2, 0, "0x1A is followed by more data"},
};

TEST(CountParser, NamesLineAndColumnOfEveryMalformedInput) {
  for (const BadCase& c : kBadInputs) {
    for (bool bytewise : {false, true}) {
      const Parsed p = Parse(c.text, bytewise);
      const std::string context = testing::PrintToString(c.text) + (bytewise ? " (bytewise)" : "");
      EXPECT_FALSE(p.ok) << context;
      // Line and column are checked in the bytewise run too, so positions must count from the
      // start of the input and not of the chunk.
      EXPECT_EQ(p.error.line, c.line) << context;
      EXPECT_EQ(p.error.column, c.column) << context;
      EXPECT_NE(p.error.what.find(c.message), std::string::npos) << context << ": " << p.error.what;
    }
  }
}

TEST(CountParser, ShowsALongBadValueCut) {
  const Parsed p = Parse("1," + std::string(100, 'x'), false);
  ASSERT_FALSE(p.ok);
  // A bad value is quoted up to 24 characters and then three dots, which keeps the message short
  // whatever the input holds.
  EXPECT_NE(p.error.what.find("\"" + std::string(24, 'x') + "...\""), std::string::npos) << p.error.what;
}

TEST(CountParser, DescribesTheErrorWithFileLineAndColumn) {
  EXPECT_EQ(DescribeInputError("/tmp/f3.txt", {3, 2, "negative count \"-4\""}),
            "/tmp/f3.txt, line 3, column 2: negative count \"-4\"");
  EXPECT_EQ(DescribeInputError("f3.txt", {0, 5, "sums to 0"}), "f3.txt, column 5: sums to 0");
  EXPECT_EQ(DescribeInputError("f3.txt", {2, 0, "empty line"}), "f3.txt, line 2: empty line");
}

}  // namespace
}  // namespace pm::engine
