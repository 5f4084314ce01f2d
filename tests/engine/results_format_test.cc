// The result file, byte for byte.
#include "engine/output/results_format.h"

#include <gtest/gtest.h>

#include "tests/engine/reference_measures.h"

namespace pm::engine {
namespace {

// The sign has to be settled after rounding: -0.0000004 becomes 0.000000, but -0.0000006 keeps its
// minus as -0.000001. 0.9999996 checks the carry into the integer part, and zero decimals leave no
// decimal point.
TEST(FormatFixed, RoundsToTheFieldsDecimalsWithoutANegativeZero) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } const cases[] = {
      {0.0, 6, "0.000000"},
      {1.0, 6, "1.000000"},
      {0.1234564, 6, "0.123456"},
      {0.1234566, 6, "0.123457"},
      {0.9999996, 6, "1.000000"},
      {15.689361, 6, "15.689361"},
      {0.0742953184, 9, "0.074295318"},
      {-0.25, 6, "-0.250000"},
      {-1e-17, 6, "0.000000"},
      {-0.0000004, 6, "0.000000"},
      {-0.0000006, 6, "-0.000001"},
      {-1e-12, 9, "0.000000000"},
      {-0.0, 6, "0.000000"},
      {12345.0, 0, "12345"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value << " with " << c.decimals;
  }
}

// The fields are set by hand and need not agree with each other, since only their formatting is
// checked: nine decimals for DIV_STAR, six for the other fractions, plain integers for SUM and
// NSUB.
TEST(FormatResults, WritesTwelveValuesPerLineWithCrLf) {
  ColumnMeasures a;
  a.div_star = 0.0742953184;
  a.div = 0.0557214888;
  a.true_diversity = 1.0860952;
  a.rao = 0.0792700981;
  a.simpson = 0.62;
  a.shannon = 1.0296530140;
  a.variety = 0.75;
  a.dispar = 0.1238255297;
  a.gini = 0.4;
  a.n_gini = 0.2;
  a.sum = 10;
  a.nsub = 3;
  ColumnMeasures b;  // all zero, as a column of one category can give
  b.true_diversity = 1.0;
  b.rao = -1e-17;
  // The largest 64-bit value; printed by way of a double it would end in 616 instead of 615.
  b.sum = 18446744073709551615u;
  b.nsub = 1;
  const ColumnMeasures both[] = {a, b};
  EXPECT_EQ(FormatResults(both),
            "0.074295318,0.055721,1.086095,0.079270,0.620000,1.029653,0.750000,0.123826,0.400000,"
            "0.200000,10,3\r\n"
            "0.000000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
            "0.000000,18446744073709551615,1\r\n");
  EXPECT_EQ(FormatResults({}), "");
}

// Follows the third column, 1, 0, 2, 0, by hand: only rows 1 and 3 count, their cosine is 2 /
// sqrt(26 * 20), so DISPAR is 0.912294. RAO is 2 * (1/3) * (2/3) * 0.912294 = 0.405464, and TRUE
// is 1 / (1 - 0.405464) = 1.681984.
TEST(FormatResults, WorkedExampleFile) {
  const testing::CountMatrix m = testing::MatrixFromRows({{5, 0, 1}, {3, 2, 0}, {0, 4, 2}, {2, 0, 0}});
  EXPECT_EQ(FormatResults(testing::FastMeasures(m)),
            "0.297181272,0.055721,1.086095,0.079270,0.620000,1.029653,0.750000,0.123826,0.400000,"
            "0.200000,10,3\r\n"
            "0.839768436,0.104971,1.288557,0.223938,0.444444,0.636514,0.500000,0.503861,0.583333,"
            "0.166667,6,2\r\n"
            "1.520490330,0.190061,1.681984,0.405464,0.444444,0.636514,0.500000,0.912294,0.583333,"
            "0.166667,3,2\r\n");
}

// The form of plurimet-console's plurimet.csv: header, quoted label, the
// values as in results2.txt, the vertex number; no line end after the last
// line. A quote in a label is doubled.
TEST(FormatCsv, WritesTheFrontEndsResultFile) {
  const testing::CountMatrix m = testing::MatrixFromRows({{5, 0, 1}, {3, 2, 0}, {0, 4, 2}, {2, 0, 0}});
  // The comma in the second label must stay inside the quotes or the line would gain a field. The
  // empty label is still written as a pair of quotes, which keeps all lines at 14 fields.
  const std::vector<std::string> labels = {"v1", "Journal of \"Q\", B", ""};
  EXPECT_EQ(FormatCsv(testing::FastMeasures(m), labels),
            "\"LABEL\",\"DIV_STAR\",\"DIV\",\"TRUE\",\"RAO\",\"SIMPSON\",\"SHANNON\",\"VARIETY\","
            "\"DISPAR\",\"GINI\",\"N_GINI\",\"SUM\",\"NSUB\",\"VERTEXNR\"\r\n"
            "\"v1\",0.297181272,0.055721,1.086095,0.079270,0.620000,1.029653,0.750000,0.123826,0.400000,"
            "0.200000,10,3,1\r\n"
            "\"Journal of \"\"Q\"\", B\",0.839768436,0.104971,1.288557,0.223938,0.444444,0.636514,0.500000,"
            "0.503861,0.583333,0.166667,6,2,2\r\n"
            "\"\",1.520490330,0.190061,1.681984,0.405464,0.444444,0.636514,0.500000,0.912294,0.583333,"
            "0.166667,3,2,3");
  // Default labels count from 1, in step with VERTEXNR.
  EXPECT_EQ(DefaultLabels(3), (std::vector<std::string>{"v1", "v2", "v3"}));
}

}  // namespace
}  // namespace pm::engine
