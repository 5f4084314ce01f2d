// The triples input: the matrix it yields, the order and labels of the
// columns, and what it refuses.
#include "engine/readers/triple_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/engine/reference_measures.h"

namespace pm::engine::testing {
namespace {

// Keeps the rows as a dense matrix.
class MatrixSink final : public RowSink {
 public:
  void Row(std::span<const RowEntry> nonzeros, std::size_t columns) override {
    matrix.cols = columns;
    ++matrix.rows;
    matrix.cells.resize(matrix.rows * columns, 0);
    for (const RowEntry& e : nonzeros) matrix.at(matrix.rows - 1, e.column) = e.count;
  }
  CountMatrix matrix;
};

// Feeds the text in chunks of `chunk` bytes; fails the test on an error.
CountMatrix Read(const std::string& text, TripleParser& parser, std::size_t chunk = 7) {
  MatrixSink sink;
  for (std::size_t p = 0; p < text.size(); p += chunk) {
    EXPECT_TRUE(parser.Feed(text.data() + p, std::min(chunk, text.size() - p))) << parser.error().what;
  }
  EXPECT_TRUE(parser.Finish(sink)) << parser.error().what;
  return sink.matrix;
}

TEST(TripleParser, GivesTheMatrixOfTheGridWithItsResults) {
  // A matrix with all-zero rows, written as triples by row and column number,
  // in a scrambled order, with some cells split into two triples that add up
  // and the zero rows listed with a count of 0.
  Random random(21);
  CountMatrix grid{40, 30, std::vector<std::uint32_t>(40 * 30, 0)};
  for (auto& cell : grid.cells) {
    if (random.Chance(0.2)) cell = TailCount(random, 1000);
  }
  for (std::size_t k = 0; k < grid.cols; ++k) grid.at(k, k) += 1;  // no empty column
  for (std::size_t k = 0; k < grid.cols; ++k) grid.at(33, k) = grid.at(38, k) = 0;
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < grid.rows; ++i) {
    for (std::size_t k = 0; k < grid.cols; ++k) {
      const std::uint32_t x = grid.at(i, k);
      const std::string key = std::to_string(i + 1) + "," + std::to_string(k + 1) + ",";
      if (x >= 2 && random.Chance(0.5)) {
        lines.push_back(key + std::to_string(x / 2));
        lines.push_back(key + std::to_string(x - x / 2));
      } else if (x != 0) {
        lines.push_back(key + std::to_string(x));
      }
    }
  }
  lines.push_back("34,1,0");
  lines.push_back("39,5,0");
  for (std::size_t i = lines.size() - 1; i > 0; --i) std::swap(lines[i], lines[random.Below(static_cast<std::uint32_t>(i + 1))]);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";

  TripleParser parser;
  const CountMatrix got = Read(text, parser);
  EXPECT_EQ(got.rows, grid.rows);
  EXPECT_EQ(got.cols, grid.cols);
  EXPECT_EQ(got.cells, grid.cells);
  EXPECT_EQ(parser.column_keys().front(), "1");
  EXPECT_EQ(parser.column_keys().back(), "30");

  // And so the same measures, to the last bit.
  const std::vector<ColumnMeasures> a = FastMeasures(got);
  const std::vector<ColumnMeasures> b = FastMeasures(grid);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(SameBits(a[k], b[k])) << k;
}

TEST(TripleParser, OrdersColumnsByNumberOrFirstAppearance) {
  TripleParser numbers;
  const CountMatrix m = Read("a,10,1\na,9,2\nb,100,3\na,09,4", numbers);
  EXPECT_EQ(numbers.column_keys(), (std::vector<std::string>{"09", "9", "10", "100"}));  // equal numbers by text
  EXPECT_EQ(m.cells, (std::vector<std::uint32_t>{4, 2, 1, 0, 0, 0, 0, 3}));

  // Names: quoted keys may hold commas and doubled quotes; blanks around
  // fields go; a byte order mark at the start and a final 0x1A are ignored.
  TripleParser names;
  const CountMatrix n = Read(
      "\xEF\xBB\xBFPhysics, \"Nature, London\" , 5\n"
      "Biology,\"The \"\"Q\"\" Journal\",2\r\n"
      "Physics,12,1\n"
      "Biology,\"Nature, London\",3\n\x1A",
      names, 5);
  EXPECT_EQ(names.column_keys(), (std::vector<std::string>{"Nature, London", "The \"Q\" Journal", "12"}));
  EXPECT_EQ(n.rows, 2u);
  EXPECT_EQ(n.cells, (std::vector<std::uint32_t>{5, 0, 1, 3, 2, 0}));
}

// Number keys are looked up by value while they are few digits and not far
// beyond the keys seen; others by text. A key is the same column whichever
// way it is found, and other texts of the same number stay other columns.
TEST(TripleParser, FindsAKeyAgainWhicheverWayItWasFirstFiled) {
  std::string text = "r,70000,1\nr,1234567890,1\nr,7,1\nr,007,1\n";
  for (int k = 1; k <= 1200; ++k) text += "s," + std::to_string(k + 100) + ",1\n";  // the table grows past 70000
  text += "r,70000,5\nr,1234567890,6\nr,007,2\nr,7,3\n";
  TripleParser parser;
  const CountMatrix m = Read(text, parser, 4096);
  ASSERT_EQ(m.cols, 1204u);
  EXPECT_EQ(parser.column_keys()[0], "007");
  EXPECT_EQ(parser.column_keys()[1], "7");
  EXPECT_EQ(parser.column_keys()[1202], "70000");
  EXPECT_EQ(parser.column_keys()[1203], "1234567890");
  EXPECT_EQ(m.at(0, 0), 3u);     // 007
  EXPECT_EQ(m.at(0, 1), 4u);     // 7
  EXPECT_EQ(m.at(0, 1202), 6u);  // 70000
  EXPECT_EQ(m.at(0, 1203), 7u);  // 1234567890
}

TEST(TripleParser, NamesTheLineAndTheFault) {
  struct Case {
    const char* text;
    std::uint64_t line;
    const char* what;
  } const cases[] = {
      {"a,b,1\na,b\n", 2, "the line has 2 fields; a triple has three"},
      {"a,b,1,2\n", 1, "more than three fields"},
      {"a,b,x\n", 1, "field 3: value \"x\" is not a count"},
      {"a,b,-3\n", 1, "field 3: negative count \"-3\""},
      {"a,b,\n", 1, "field 3: the count is empty"},
      {"a,b,4294967296\n", 1, "larger than the largest count accepted, 4294967295"},
      {",b,1\n", 1, "field 1: the row key is empty"},
      {"a, ,1\n", 1, "field 2: the column key is empty"},
      {"a,\"b,1\n", 1, "field 2: the closing double quote is missing"},
      {"a,\"b\"c,1\n", 1, "field 2: text after the closing double quote"},
      {"a,b,1\n\na,c,1\n", 2, "empty line"},
      {"a,b,1\rx,y,2\n", 1, "carriage return (CR) is not followed by a line feed"},
      {"a,b,1\n\x1A" "a,c,1", 2, "0x1A is followed by more data"},
      {"", 1, "the file is empty"},
      {"a,b,4000000000\na,b,300000000\n", 0, "the counts of row \"a\" and column \"b\" add up to more than"},
  };
  for (const Case& c : cases) {
    TripleParser parser;
    MatrixSink sink;
    const bool ok = parser.Feed(c.text, std::strlen(c.text)) && parser.Finish(sink);
    EXPECT_FALSE(ok) << c.text;
    EXPECT_EQ(parser.error().line, c.line) << c.text;
    EXPECT_NE(parser.error().what.find(c.what), std::string::npos) << c.text << ": " << parser.error().what;
  }
  // A line without end is a line too.
  TripleParser parser;
  MatrixSink sink;
  EXPECT_FALSE(parser.Feed("a,b,1\na,b", 9) && parser.Finish(sink));
  EXPECT_EQ(parser.error().line, 2u);
}

}  // namespace
}  // namespace pm::engine::testing
