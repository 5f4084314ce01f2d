// The bindings' interface: the same values as the engine, the category
// route's pieces giving one process's bits for any split, and its errors.
#include "engine/plurimet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/engine/reference_measures.h"

namespace pm::engine::testing {
namespace {

// A matrix in compressed sparse column form, owning its arrays.
struct Csc {
  // This is the number of rows of the matrix, not the number of distinct values in category, so a
  // category with no counts in the chosen columns still counts.
  std::size_t categories = 0;
  // The leading 0 makes unit k's entries run from start[k] up to, but not including, start[k + 1],
  // so the array holds one more element than there are units.
  std::vector<std::uint64_t> start{0};
  std::vector<std::uint32_t> category;
  std::vector<std::uint32_t> count;
  // The view refers to this object's vectors. Calls such as Measure(CscOf(m).View(), ...) work
  // because the temporary Csc lives until the end of the full expression; a view kept beyond that
  // statement needs a named Csc.
  SparseCounts View() const { return {categories, start, category, count}; }
};

// Takes the units of the half-open range [first_unit, end_unit), clamped to the matrix, so the
// default end means up to the last column. Units are renumbered from 0 in the result, but
// categories keep their row numbers and their full count, which lets parts of one matrix be
// joined. A first column of counts 3, 0, 4 gives category 0, 2, count 3, 4 and start 0, 2.
Csc CscOf(const CountMatrix& m, std::size_t first_unit = 0, std::size_t end_unit = SIZE_MAX) {
  Csc out;
  out.categories = m.rows;
  for (std::size_t k = first_unit; k < std::min(end_unit, m.cols); ++k) {
    for (std::size_t i = 0; i < m.rows; ++i) {
      if (m.at(i, k) != 0) {
        out.category.push_back(static_cast<std::uint32_t>(i));
        out.count.push_back(m.at(i, k));
      }
    }
    // Pushed once per unit even when the unit has no counts; the offset then repeats, and later
    // units keep their place.
    out.start.push_back(out.category.size());
  }
  return out;
}

Options RouteOptions(MeasureRoute route, unsigned threads = 0) {
  Options options;
  options.route = route;
  options.threads = threads;
  return options;
}

// The sizes are asserted first because memcmp reads as many bytes as got holds. Comparing bytes is
// stricter than ==: it tells 0.0 from -0.0 and accepts a NaN with the same bits. A failed ASSERT
// returns from this helper alone, so the calling test goes on.
void ExpectSameBits(const Results& got, const Results& want, const std::string& context) {
  ASSERT_EQ(got.columns, want.columns) << context;
  ASSERT_EQ(got.values.size(), want.values.size()) << context;
  EXPECT_EQ(std::memcmp(got.values.data(), want.values.data(), got.values.size() * sizeof(double)), 0) << context;
}

// Built on first use and then shared by the tests. Its shape matters to them: the cuts at 700 and
// 1999 need its 2000 units, and one expected error message names its 30 categories.
const CountMatrix& Paper() {
  static const CountMatrix m = RandomMatrix(30, 2000, 0.08, 40, 31);
  return m;
}

TEST(PlurimetApi, GivesTheEnginesValuesFromEveryForm) {
  const CountMatrix m = RandomMatrix(25, 40, 0.3, 50, 32);
  const Results sparse = Measure(CscOf(m).View(), RouteOptions(MeasureRoute::kRows));
  const std::vector<ColumnMeasures> want = FastMeasures(m);
  ASSERT_EQ(sparse.units, m.cols);
  ASSERT_EQ(sparse.columns.size(), 12u);
  EXPECT_EQ(sparse.columns[0], "DIV_STAR");
  for (std::size_t k = 0; k < m.cols; ++k) {
    const std::vector<double> values = Values(want[k]);
    // EXPECT_EQ on doubles demands exact equality, with no tolerance, so both paths must round
    // alike.
    for (std::size_t f = 0; f < 12; ++f) EXPECT_EQ(sparse.At(k, f), values[f]) << "unit " << k << ", " << f;
  }
  // Dense by rows and by columns: the same bits.
  std::vector<std::uint32_t> by_columns(m.rows * m.cols);
  for (std::size_t i = 0; i < m.rows; ++i) {
    // Unit k's counts lie together here, so cell (i, k) goes to k * rows + i; in row order it
    // would be i * cols + k.
    for (std::size_t k = 0; k < m.cols; ++k) by_columns[k * m.rows + i] = m.at(i, k);
  }
  const Options rows = RouteOptions(MeasureRoute::kRows);
  ExpectSameBits(MeasureDense(m.cells, m.rows, m.cols, false, rows), sparse, "dense by rows");
  ExpectSameBits(MeasureDense(by_columns, m.rows, m.cols, true, rows), sparse, "dense by columns");
  // Triples, keys given as numbers in another order.
  std::vector<std::string> categories, units;
  std::vector<std::uint32_t> counts;
  // The test k-- > 0 walks the unsigned index down to 0 without wrapping. The units thus arrive as
  // 40, 39, ..., 1, while the results are expected in the order 1 to 40.
  for (std::size_t k = m.cols; k-- > 0;) {
    for (std::size_t i = 0; i < m.rows; ++i) {
      if (m.at(i, k) == 0) continue;
      categories.push_back(std::to_string(i + 1));
      units.push_back(std::to_string(k + 1));
      counts.push_back(m.at(i, k));
    }
  }
  std::vector<std::string> keys;
  ExpectSameBits(MeasureTriples(categories, units, counts, rows, &keys), sparse, "triples");
  // The keys come back in numeric order. Sorted as text, "9" would be last instead of "40", and
  // the values would stand against the wrong units.
  EXPECT_EQ(keys.front(), "1");
  EXPECT_EQ(keys.back(), std::to_string(m.cols));
}

// Parts of any split, their G added in any order (through their words), give
// the bits of one process on the category route, for 1 and 2 threads.
TEST(PlurimetApi, GramPartsGiveOneProcesssBits) {
  const CountMatrix& m = Paper();
  const Results whole = Measure(CscOf(m).View(), RouteOptions(MeasureRoute::kCategories, 1));
  // The cuts 1 and 1999 leave a part of a single unit at one end or the other; 700 splits the
  // matrix unevenly.
  for (const std::size_t cut : {std::size_t{1}, std::size_t{700}, std::size_t{1999}}) {
    const Csc first = CscOf(m, 0, cut);
    const Csc second = CscOf(m, cut);
    // The second part's G is the starting point and the first part's is added to it, the reverse
    // of the unit order. The first part also makes the round trip through Words and FromWords, as
    // it would between processes.
    CategoryGram total = CategoryGram::Of(second.View());
    total.Add(CategoryGram::FromWords(m.rows, CategoryGram::Of(first.View()).Words()));
    for (const unsigned threads : {1u, 2u}) {
      // Each part is measured against the G of the whole matrix, not its own: the measures of a
      // unit on this route depend on all units.
      Results joined = MeasureWithGram(total, first.View(), RouteOptions(MeasureRoute::kAuto, threads));
      const Results rest = MeasureWithGram(total, second.View(), RouteOptions(MeasureRoute::kAuto, threads));
      // Values are stored unit after unit, so appending the second part's values to the first's
      // restores the order of the whole matrix.
      joined.values.insert(joined.values.end(), rest.values.begin(), rest.values.end());
      joined.units += rest.units;
      ExpectSameBits(joined, whole, "cut at " + std::to_string(cut) + ", threads " + std::to_string(threads));
    }
  }
}

// The extra columns and the user's similarities in memory: the values of the
// engine reading the same matrix from a file.
TEST(PlurimetApi, ComputesTheExtraColumnsWithTheUsersSimilarities) {
  const CountMatrix m = RandomMatrix(4, 12, 0.6, 9, 33);
  // The fields are the names, the two category indexes of each pair, and the pair's value. Read
  // across, they give (a, b) 0.5, (b, c) 0.25 and (a, d) 0.001, the same three pairs as the text
  // parsed below.
  Similarities s{{"a", "b", "c", "d"}, {0, 1, 0}, {1, 2, 3}, {0.5, 0.25, 1e-3}, false};
  SimilarityMatrix matrix;
  ASSERT_EQ(ParseSimilarityMatrix("a,b,0.5\nb,c,0.25\na,d,1e-3\n", "s", MatrixKind::kSimilarity, &matrix), "");
  DiversityOptions options;
  options.orders = {0, 2};
  options.alpha = 0.5;
  const DiversityValues want = FastDiversity(m, options, &matrix);
  Options given;
  given.similarities = s;
  given.alpha = 0.5;
  given.orders = {0, 2};
  const Results got = Measure(CscOf(m).View(), given);
  // The extra columns follow the twelve fixed ones, so extra column c is found at index 12 + c.
  ASSERT_EQ(got.columns.size(), 12 + want.extra.names.size());
  for (std::size_t c = 0; c < want.extra.names.size(); ++c) {
    EXPECT_EQ(got.columns[12 + c], want.extra.names[c]);
    for (std::size_t k = 0; k < m.cols; ++k) {
      // The engine's extra values are laid out unit by unit: with n extra columns, column c of
      // unit k is at k * n + c.
      EXPECT_EQ(got.At(k, 12 + c), want.extra.values[k * want.extra.names.size() + c]) << want.extra.names[c];
    }
  }
  // Column 3 is RAO, one of the twelve that depend on the similarities. This shows that the given
  // matrix reaches the fixed columns as well as the extra ones.
  for (std::size_t k = 0; k < m.cols; ++k) EXPECT_EQ(got.At(k, 3), want.twelve[k].rao);
}

TEST(PlurimetApi, CategoryRowsGiveTheSameBitsAsTheWholeMatrix) {
  const CountMatrix m = RandomMatrix(25, 40, 0.3, 50, 33);
  for (const MeasureRoute route : {MeasureRoute::kRows, MeasureRoute::kCategories}) {
    Options options;
    options.route = route;
    options.orders = {2};
    // The number of units must be known at the start, since the rows arrive one category at a time
    // and need not mention each unit.
    CategoryRows rows(m.cols, options);
    std::vector<UnitCount> row;
    for (std::size_t i = 0; i < m.rows; ++i) {
      row.clear();
      for (std::size_t k = 0; k < m.cols; ++k) {
        if (m.at(i, k) != 0) row.push_back({static_cast<std::uint32_t>(k), m.at(i, k)});
      }
      // The call carries no category number, so the order of the calls is what identifies the
      // category. A category without counts is still passed, as an empty row.
      rows.Row(row);
    }
    const Results got = rows.Finish();
    ExpectSameBits(got, Measure(CscOf(m).View(), options), "by rows");
    // Column 10 is SUM, the unit's total count, which Finish also gives as integers in sums.
    for (std::size_t k = 0; k < m.cols; ++k) EXPECT_EQ(static_cast<double>(got.sums[k]), got.At(k, 10));
  }
}

// Pairs that name the categories out of their order, and a category in no
// pair: each value stays with its pair.
TEST(PlurimetApi, SimilaritiesStayWithTheirCategoriesInAnyOrder) {
  const CountMatrix m = RandomMatrix(4, 6, 0.9, 9, 34);
  Options given;
  // Read across, the pairs are (y, z) 0.25 and (w, x) 0.5. The swapped form below gives (x, w) 0.5
  // and (z, y) 0.25. Indexes and values must be reordered together, or the two values would change
  // places.
  given.similarities = Similarities{{"w", "x", "y", "z"}, {2, 0}, {3, 1}, {0.25, 0.5}, false};
  Options swapped;  // the same matrix, its pairs the other way and in the other order
  swapped.similarities = Similarities{{"w", "x", "y", "z"}, {1, 3}, {0, 2}, {0.5, 0.25}, false};
  ExpectSameBits(Measure(CscOf(m).View(), given), Measure(CscOf(m).View(), swapped), "swapped pairs");
  // RAO of unit k: the sum over ordered pairs of (1 - s_ij) p_i p_j.
  const Results got = Measure(CscOf(m).View(), given);
  // The same matrix written out: 1 on the diagonal, and 0 for pairs that were not given.
  const double s[4][4] = {{1, 0.5, 0, 0}, {0.5, 1, 0, 0}, {0, 0, 1, 0.25}, {0, 0, 0.25, 1}};
  for (std::size_t k = 0; k < m.cols; ++k) {
    double total = 0, rao = 0;
    for (std::size_t i = 0; i < 4; ++i) total += m.at(i, k);
    for (std::size_t i = 0; i < 4; ++i) {
      for (std::size_t j = 0; j < 4; ++j) rao += (1 - s[i][j]) * (m.at(i, k) / total) * (m.at(j, k) / total);
    }
    // A tolerance is needed here because this plain double loop may add and round in another order
    // than the engine.
    EXPECT_NEAR(got.At(k, 3), rao, 1e-12) << "unit " << k;
  }
}

TEST(PlurimetApi, RaisesTheEnginesMessages) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // Three units: the first has one entry, the second has one entry, and the third has none because
  // its offsets are both 2. Different category and count arrays over these offsets produce the
  // different faults.
  const std::vector<std::uint64_t> start{0, 1, 2, 2};
  const std::vector<std::uint32_t> category{0, 5};
  const std::vector<std::uint32_t> count{3, 4};
  const std::vector<std::uint32_t> zero_count{3, 0};
  const std::vector<std::uint32_t> fine_category{0, 1};
  Options bad_similarity;
  bad_similarity.similarities = Similarities{{"a", "b"}, {0}, {1}, {1.5}, false};
  // A pair given twice, after a diagonal pair the engine passes over; the
  // category's name looks like a line of the text the pairs are read from.
  Options pair_twice;
  pair_twice.similarities = Similarities{{"a", "line 5", "c"}, {2, 0, 0}, {2, 1, 1}, {1, 0.5, 0.5}, false};
  Options name_twice;
  name_twice.similarities = Similarities{{"a", "a"}, {0}, {1}, {0.5}, false};
  Options diagonal_not_one;
  diagonal_not_one.similarities = Similarities{{"a", "b"}, {1}, {1}, {0.5}, false};
  Options cancelled_at_once;
  cancelled_at_once.cancelled = [] { return true; };
  Options cancelled_later;
  cancelled_later.route = MeasureRoute::kCategories;
  // The first poll returns false and the later ones true, so the computation gets past its first
  // check before it is stopped. The counter lives in the lambda, which is why it is mutable.
  cancelled_later.cancelled = [calls = 0]() mutable { return ++calls > 1; };
  // The calls capture the locals above by reference and run below in the same scope. Each message
  // is a fragment to be found in the error text. The zero-count case passes just three offsets,
  // hence two units, so that the empty third unit cannot be the one reported.
  const Case cases[] = {
      {"category out of range", [&] { Measure({3, start, category, count}); }, "unit 2: category 5 is not below the 3"},
      {"unit of no counts", [&] { Measure({3, start, fine_category, count}); }, "the counts, unit 3: the column's counts sum to 0"},
      {"zero count only", [&] { Measure({3, {start.data(), 3}, fine_category, zero_count}); }, "unit 2"},
      {"similarity out of range",
       [&] { Measure(CscOf(Paper()).View(), bad_similarity); },
       "the similarities, pair 1, field 3"},
      {"a pair given twice", [&] { Measure(CscOf(Paper()).View(), pair_twice); },
       "the similarities, pair 3: the pair (\"a\", \"line 5\") is given twice (also on pair 2)"},
      {"a category named twice", [&] { Measure(CscOf(Paper()).View(), name_twice); },
       "the similarities name the category \"a\" twice"},
      {"a category not wholly like itself", [&] { Measure(CscOf(Paper()).View(), diagonal_not_one); },
       "pair 1: category \"b\" with itself must be 1"},
      {"cancelled", [&] { Measure(CscOf(Paper()).View(), cancelled_at_once); }, "cancelled"},
      {"cancelled while the category route computes",
       [&] {
         Measure(CscOf(Paper()).View(), cancelled_later);
       },
       "the counts: the computation was cancelled"},
      {"Gram of other categories",
       [&] { MeasureWithGram(CategoryGram(4), CscOf(Paper()).View()); }, "the part has 30 categories"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // A call that returns is a failure too; without this, a missing error would pass unnoticed.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EngineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // A unit's fault names the unit apart, for a caller's own message.
  try {
    Measure({3, start, fine_category, count});
    ADD_FAILURE() << "no error";
  } catch (const EngineError& e) {
    // unit() counts from 0 while the message counts from 1, so the third unit is 2 here and "unit
    // 3" in the text.
    EXPECT_EQ(e.unit(), 2u);
    // rfind with position 0 tests for a prefix: the fault starts with the bare reason, and what()
    // is the same fault with the place put in front.
    EXPECT_EQ(e.fault().rfind("the column's counts sum to 0", 0), 0u) << e.fault();
    EXPECT_EQ(std::string(e.what()).find("the counts, unit 3: " + e.fault()), 0u) << e.what();
  }
}

}  // namespace
}  // namespace pm::engine::testing
