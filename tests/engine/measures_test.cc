// The twelve measures: the worked example, the fast path against the direct
// definitions on generated matrices, and the edges of each measure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "engine/measures/category_route.h"
#include "engine/measures/count_measures.h"
#include "engine/measures/measure_engine.h"
#include "engine/output/results_format.h"
#include "tests/engine/reference_measures.h"

namespace pm::engine::testing {
namespace {

void ExpectClose(const std::vector<ColumnMeasures>& got, const std::vector<ColumnMeasures>& want,
                 double tolerance, const std::string& context) {
  ASSERT_EQ(got.size(), want.size()) << context;
  for (std::size_t k = 0; k < got.size(); ++k) {
    const std::vector<double> g = Values(got[k]);
    const std::vector<double> w = Values(want[k]);
    for (std::size_t f = 0; f < 12; ++f) {
      EXPECT_NEAR(g[f], w[f], tolerance * std::max(1.0, std::fabs(w[f])))
          << context << ", column " << k + 1 << ", " << kFieldNames[f];
    }
  }
}

TEST(WorkedExample, MatchesTheWorkedExampleToSixDecimals) {
  const CountMatrix m = MatrixFromRows({{5, 0, 1}, {3, 2, 0}, {0, 4, 2}, {2, 0, 0}});
  const double table[3][12] = {
      {0.297181, 0.055721, 1.086095, 0.079270, 0.620000, 1.029653, 0.750000, 0.123826, 0.400000,
       0.200000, 10, 3},
      {0.839768, 0.104971, 1.288557, 0.223938, 0.444444, 0.636514, 0.500000, 0.503861, 0.583333,
       0.166667, 6, 2},
      {1.520490, 0.190061, 1.681984, 0.405464, 0.444444, 0.636514, 0.500000, 0.912294, 0.583333,
       0.166667, 3, 2},
  };
  const std::vector<ColumnMeasures> got = FastMeasures(m);
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const std::vector<double> values = Values(got[k]);
    for (std::size_t f = 0; f < 12; ++f) {
      EXPECT_NEAR(values[f], table[k][f], 0.5e-6) << "column " << k + 1 << ", " << kFieldNames[f];
    }
  }
}

struct GeneratedCase {
  const char* name;
  std::function<CountMatrix()> make;
  bool dense_kernel = true;  // false: too wide for the dense kernel on every row (N^2 per row)
};

// Wide and thin: many columns with a count or two each, so that a block of
// columns touches a few rows of the products.
CountMatrix ThinMatrix(std::size_t rows, std::size_t cols, double second_count, std::uint64_t seed) {
  Random random(seed);
  CountMatrix m{rows, cols, std::vector<std::uint32_t>(rows * cols, 0)};
  for (std::size_t k = 0; k < cols; ++k) {
    m.at(random.Below(static_cast<std::uint32_t>(rows)), k) = TailCount(random, 300);
    if (random.Chance(second_count)) m.at(random.Below(static_cast<std::uint32_t>(rows)), k) = TailCount(random, 300);
  }
  return m;
}

const GeneratedCase kCases[] = {
    {"dense", [] { return RandomMatrix(40, 12, 0.9, 9, 1); }},
    {"sparse", [] { return RandomMatrix(80, 15, 0.06, 50, 2); }},
    {"wide, several blocks of columns", [] { return RandomMatrix(30, 150, 0.3, 20, 3); }},
    {"long tail beyond the count table", [] { return RandomMatrix(50, 9, 0.5, 5000000, 4); }},
    {"huge counts",
     [] {
       CountMatrix m = RandomMatrix(20, 6, 0.7, 9, 12);
       m.at(0, 0) = m.at(3, 2) = 4294967295u;
       m.at(5, 2) = 4000000000u;
       return m;
     }},
    {"one non-zero row per column (nearly empty columns)",
     [] {
       Random random(5);
       CountMatrix m{25, 10, std::vector<std::uint32_t>(250, 0)};
       for (std::size_t k = 0; k < m.cols; ++k) m.at(random.Below(25), k) = 1 + random.Below(30);
       return m;
     }},
    {"duplicate rows",
     [] {
       const CountMatrix base = RandomMatrix(8, 7, 0.6, 12, 6);
       CountMatrix m{24, 7, {}};
       for (int copy = 0; copy < 3; ++copy) {
         m.cells.insert(m.cells.end(), base.cells.begin(), base.cells.end());
       }
       return m;
     }},
    {"single row", [] { return MatrixFromRows({{3, 1, 4, 1, 5, 9, 2, 6}}); }},
    {"single column", [] { return MatrixFromRows({{3}, {0}, {4}, {1}, {0}}); }},
    {"columns with one category and all-zero rows",
     [] {
       CountMatrix m = RandomMatrix(30, 8, 0.5, 9, 7);
       for (std::size_t k : {1u, 4u}) {
         for (std::size_t i = 0; i < m.rows; ++i) m.at(i, k) = i == 7 ? 11 : 0;
       }
       for (std::size_t k = 0; k < m.cols; ++k) m.at(3, k) = m.at(20, k) = 0;  // all-zero rows
       m.at(7, 0) = 2;  // row 7 stays non-zero elsewhere too
       return m;
     }},
    {"columns empty but for the full rows (blocks without sparse cells)",
     [] {
       CountMatrix m = RandomMatrix(60, 140, 0.05, 30, 14);
       for (std::size_t i = 0; i < m.rows; ++i) {
         for (std::size_t k = 0; k < 70; ++k) m.at(i, k) = 0;
       }
       Random random(15);
       for (std::size_t i : {10u, 11u, 40u}) {
         for (std::size_t k = 0; k < m.cols; ++k) m.at(i, k) = TailCount(random, 500);
       }
       return m;
     }},
    {"skewed: a few full rows among sparse ones",
     [] {
       CountMatrix m = RandomMatrix(120, 90, 0.03, 40, 9);
       Random random(10);
       for (std::size_t i : {4u, 50u, 51u, 119u}) {
         for (std::size_t k = 0; k < m.cols; ++k) m.at(i, k) = TailCount(random, 100000);
       }
       return m;
     }},
    {"wide and thin: 150 x 20001, one or two counts per column", [] { return ThinMatrix(150, 20001, 0.5, 16); },
     false},
    {"heavy rows: six rows with half the cells among thin ones",
     [] {
       CountMatrix m = ThinMatrix(300, 700, 0.3, 17);
       Random random(18);
       for (std::size_t i : {0u, 1u, 70u, 71u, 72u, 149u}) {
         for (std::size_t k = 0; k < m.cols; ++k) {
           if (random.Chance(0.5)) m.at(i, k) = TailCount(random, 1000);
         }
       }
       return m;
     }},
    {"many counts per column: small ones tallied after the first listed ones",
     [] { return RandomMatrix(400, 5, 0.8, 400, 19); }},
};

// Every kernel, with the heavy rows chosen by cost, with no heavy row and
// with every row heavy.
TEST(FastPath, AgreesWithTheDirectDefinitionsForEveryKernelAndEveryChoiceOfHeavyRows) {
  const ProductKernel kernels[] = {ProductKernel::kSparse, ProductKernel::kDense, ProductKernel::kAuto};
  for (const GeneratedCase& c : kCases) {
    const CountMatrix m = c.make();
    const std::vector<ColumnMeasures> want = ReferenceMeasures(m);
    for (HeavyRows heavy : {HeavyRows::kAuto, HeavyRows::kNever, HeavyRows::kAlways}) {
      for (ProductKernel kernel : kernels) {
        if (kernel == ProductKernel::kDense && !c.dense_kernel) continue;
        // Long columns at their size and at 3 cells (most columns summed
        // anew with compensation).
        for (std::size_t long_rows : {0u, 3u}) {
          ProductOptions options;
          options.kernel = kernel;
          options.heavy = heavy;
          options.threads = 2;
          options.long_column_rows = long_rows;
          ExpectClose(FastMeasures(m, options), want, 1e-9,
                      std::string(c.name) + ", kernel " + std::to_string(static_cast<int>(kernel)) + ", heavy rows " +
                          std::to_string(static_cast<int>(heavy)) + ", long columns past " + std::to_string(long_rows));
        }
      }
    }
  }
}

void ExpectIdentical(const std::vector<ColumnMeasures>& got, const std::vector<ColumnMeasures>& want,
                     const std::string& context) {
  ASSERT_EQ(got.size(), want.size()) << context;
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_TRUE(SameBits(got[k], want[k])) << context << ", column " << k + 1;
  }
}

// Every kernel, kernel set and number of threads sums the same products in
// the same order: the results agree to the last bit.
TEST(FastPath, ResultsAreBitIdenticalForEveryKernelKernelSetAndThreadCount) {
  std::vector<const GeneratedCase*> cases;
  const GeneratedCase enough_for_threads{"grid", [] { return RandomMatrix(700, 200, 0.4, 100, 8); }};
  cases.push_back(&enough_for_threads);
  for (const GeneratedCase& c : kCases) {
    if (std::string_view(c.name).starts_with("skewed") || std::string_view(c.name).starts_with("wide and thin") ||
        std::string_view(c.name).starts_with("heavy rows")) {
      cases.push_back(&c);
    }
  }
  for (const GeneratedCase* c : cases) {
    const CountMatrix m = c->make();
    // Also with long columns summed anew (those of more than 3 cells).
    for (std::size_t long_rows : {0u, 3u}) {
      ProductOptions first;
      first.threads = 1;
      first.generic_kernels = true;
      first.long_column_rows = long_rows;
      const std::vector<ColumnMeasures> want = FastMeasures(m, first);
      for (ProductKernel kernel : {ProductKernel::kSparse, ProductKernel::kDense, ProductKernel::kAuto}) {
        if (kernel == ProductKernel::kDense && !c->dense_kernel) continue;
        for (bool generic : {true, false}) {
          for (unsigned threads : {1u, 2u, 5u}) {
            ProductOptions options;
            options.kernel = kernel;
            options.threads = threads;
            options.generic_kernels = generic;
            options.long_column_rows = long_rows;
            ExpectIdentical(FastMeasures(m, options), want,
                            std::string(c->name) + ", kernel " + std::to_string(static_cast<int>(kernel)) +
                                (generic ? ", generic" : ", best") + ", threads " + std::to_string(threads) +
                                ", long columns past " + std::to_string(long_rows));
          }
        }
      }
    }
  }
}

// The category route: every case of the table against the direct
// definitions and the row route.
TEST(CategoryRoute, AgreesWithTheDirectDefinitionsAndTheRowRoute) {
  for (const GeneratedCase& c : kCases) {
    const CountMatrix m = c.make();
    ProductOptions options;
    options.threads = 2;
    const std::vector<ColumnMeasures> got = FastMeasures(m, options, Route::kCategories);
    ExpectClose(got, ReferenceMeasures(m), 1e-9, std::string(c.name) + ", category route against the definitions");
    ExpectClose(got, FastMeasures(m, options, Route::kRows), 1e-9,
                std::string(c.name) + ", category route against the row route");
  }
}

// The units of `m` as the category route takes them: per column its cells,
// categories ascending (the rows of m, all-zero rows included).
std::vector<std::vector<RowEntry>> UnitsOf(const CountMatrix& m) {
  std::vector<std::vector<RowEntry>> units(m.cols);
  for (std::size_t k = 0; k < m.cols; ++k) {
    for (std::size_t i = 0; i < m.rows; ++i) {
      if (m.at(i, k) != 0) units[k].push_back({static_cast<std::uint32_t>(i), m.at(i, k)});
    }
  }
  return units;
}

// G is exact: adding the units in two parts, each with its own G, and adding
// the two G (also through their words, as between processes) gives the G of
// all units; each unit's values then come out the same to the last bit, for
// any number of threads, and the same as the engine's own category route.
TEST(CategoryRoute, SameBitsForAnyThreadCountAndAnySplitIntoParts) {
  for (const GeneratedCase& c : kCases) {
    const CountMatrix m = c.make();
    const std::vector<std::vector<RowEntry>> cells = UnitsOf(m);
    std::vector<UnitCells> units(cells.begin(), cells.end());
    GramMatrix whole(m.rows);
    for (const UnitCells& unit : units) whole.AddUnit(unit);
    GramMatrix even(m.rows);
    GramMatrix odd(m.rows);
    for (std::size_t k = units.size(); k-- > 0;) (k % 2 == 0 ? even : odd).AddUnit(units[k]);
    GramMatrix parts = GramMatrix::FromWords(m.rows, even.Words());
    parts.Add(GramMatrix::FromWords(m.rows, odd.Words()));
    ASSERT_EQ(parts.Words(), whole.Words()) << c.name;

    const CategoryDistances distances(parts);
    std::vector<ColumnMeasures> one;
    std::vector<ColumnMeasures> two;
    MeasureUnits(units, distances, m.rows, 1, &one);
    MeasureUnits(units, distances, m.rows, 2, &two);
    ExpectIdentical(two, one, std::string(c.name) + ", 2 threads against 1");
    // The engine keeps only the rows with counts as categories: the same
    // distances between the categories present, so the same bits.
    for (unsigned threads : {1u, 2u}) {
      ProductOptions options;
      options.threads = threads;
      ExpectIdentical(FastMeasures(m, options, Route::kCategories), one,
                      std::string(c.name) + ", the engine's category route, threads " + std::to_string(threads));
    }
  }
}

TEST(CategoryRoute, KeepsSumsPastTwoToThe64Exactly) {
  // Three units with the largest counts in categories 0 and 1: G_00 = G_01 =
  // 3 (2^32 - 1)^2, past 2^64, and the rows are proportional (distance 0).
  const std::uint32_t big = 4294967295u;
  const std::vector<RowEntry> unit = {{0, big}, {1, big}};
  GramMatrix g(2);
  for (int u = 0; u < 3; ++u) g.AddUnit(unit);
  const GramValue square = GramValue{big} * big;
  EXPECT_TRUE(g.At(0, 1) == 3 * square);
  EXPECT_TRUE(g.At(1, 1) == 3 * square);
  const CategoryDistances d(g);
  EXPECT_EQ(d.At(0, 1), 0.0);
  const ColumnMeasures m = MeasureUnit(unit, d, 2);
  EXPECT_EQ(m.rao, 0.0);
  EXPECT_EQ(m.dispar, 0.0);
  EXPECT_EQ(m.true_diversity, 1.0);
}

// The rule: many units of a few categories each go by the categories; a grid
// whose rows are short and columns long by the rows.
TEST(CategoryRoute, TheCheaperRouteIsTaken) {
  struct RouteCase {
    const char* name;
    CountMatrix m;
    Route want;
  };
  const RouteCase cases[] = {
      {"20 categories, 3000 units of about 2 categories", RandomMatrix(20, 3000, 0.1, 9, 21), Route::kCategories},
      {"400 categories, 5 units", RandomMatrix(400, 5, 0.8, 9, 22), Route::kRows},
      {"the worked example", MatrixFromRows({{5, 0, 1}, {3, 2, 0}, {0, 4, 2}, {2, 0, 0}}), Route::kRows},
  };
  for (const RouteCase& c : cases) {
    MeasureEngine engine;
    FeedRows(c.m, engine);
    std::vector<ColumnMeasures> out;
    InputError error;
    ASSERT_TRUE(engine.Finish(&out, &error)) << c.name;
    EXPECT_EQ(engine.route_taken(), c.want) << c.name;
  }
}

// With dense rows a block holds G only from its first column down and takes
// the rest of each column's sum from the blocks before it, folded in block
// order whichever thread ends first. Column counts around the multiples of
// the block width and of the vector lanes, blocks of 8 columns (many blocks,
// threads ending out of order) and of the width chosen from N: the same bits
// as the paired layout of the sparse kernel alone, and the direct values.
TEST(FastPath, SymmetricLayoutAgreesAtOddSizesAndBlockEdges) {
  for (std::size_t cols : {1u, 7u, 8u, 9u, 17u, 63u, 65u, 131u}) {
    // Dense rows (the dense kernel) and, every third row, sparse ones (the
    // sparse kernel into the same split accumulator).
    CountMatrix m = RandomMatrix(160, cols, 0.45, 60, 40 + cols);
    Random thin(7 + cols);
    for (std::size_t i = 0; i < m.rows; i += 3) {
      for (std::size_t k = 0; k < m.cols; ++k) {
        if (!thin.Chance(0.1)) m.at(i, k) = 0;
      }
    }
    FillEmptyColumns(m, thin);
    ProductOptions paired;
    paired.kernel = ProductKernel::kSparse;
    paired.heavy = HeavyRows::kNever;
    paired.threads = 1;
    paired.generic_kernels = true;
    const std::vector<ColumnMeasures> want = FastMeasures(m, paired);
    ExpectClose(want, ReferenceMeasures(m), 1e-9, std::to_string(cols) + " columns, paired layout");
    for (ProductKernel kernel : {ProductKernel::kDense, ProductKernel::kAuto}) {
      for (std::size_t block_columns : {8u, 0u}) {
        for (bool generic : {true, false}) {
          for (unsigned threads : {1u, 2u, 5u}) {
            ProductOptions options;
            options.kernel = kernel;
            options.heavy = HeavyRows::kNever;
            options.block_columns = block_columns;
            options.threads = threads;
            options.generic_kernels = generic;
            ExpectIdentical(FastMeasures(m, options), want,
                            std::to_string(cols) + " columns, kernel " + std::to_string(static_cast<int>(kernel)) +
                                ", block " + std::to_string(block_columns) + (generic ? ", generic" : ", best") +
                                ", threads " + std::to_string(threads));
          }
        }
      }
    }
  }
}

TEST(FastPath, ReportsProgressOverTheBlocksOfColumns) {
  const CountMatrix m = RandomMatrix(50, 300, 0.2, 9, 13);
  std::vector<std::size_t> seen;
  std::size_t blocks = 0;
  ProductOptions options;
  options.threads = 1;
  options.progress = [&](std::size_t done, std::size_t total) {
    seen.push_back(done);
    blocks = total;
  };
  FastMeasures(m, options);
  ASSERT_GT(blocks, 1u);
  ASSERT_EQ(seen.size(), blocks);
  EXPECT_EQ(seen.back(), blocks);
}

// Edges of the single measures, against values worked out by hand.
TEST(MeasureEdges, OneCategoryInAColumn) {
  // Column 2 has one non-zero cell (n_c = 1) among M = 5 rows.
  const CountMatrix m = MatrixFromRows({{1, 0}, {2, 7}, {3, 0}, {1, 0}, {1, 0}});
  const ColumnMeasures c = FastMeasures(m)[1];
  EXPECT_EQ(c.nsub, 1u);
  EXPECT_EQ(c.sum, 7u);
  EXPECT_DOUBLE_EQ(c.variety, 0.2);
  EXPECT_NEAR(c.rao, 0.0, 1e-15);
  EXPECT_NEAR(c.true_diversity, 1.0, 1e-15);
  EXPECT_EQ(c.simpson, 0.0);
  EXPECT_EQ(c.shannon, 0.0);
  EXPECT_EQ(c.dispar, 0.0);
  EXPECT_DOUBLE_EQ(c.gini, 0.8);  // (2*5 - 5 - 1) * 7 / (5 * 7)
  EXPECT_EQ(c.n_gini, 0.0);
  EXPECT_EQ(c.div, 0.0);
  EXPECT_EQ(c.div_star, 0.0);
}

TEST(MeasureEdges, EqualCountsInIdenticalRows) {
  const CountMatrix m = MatrixFromRows({{3, 5}, {3, 5}, {3, 5}, {3, 5}});
  const ColumnMeasures c = FastMeasures(m)[0];
  EXPECT_DOUBLE_EQ(c.simpson, 0.75);
  EXPECT_NEAR(c.shannon, std::log(4.0), 1e-15);
  EXPECT_EQ(c.gini, 0.0);
  EXPECT_EQ(c.n_gini, 0.0);
  EXPECT_DOUBLE_EQ(c.variety, 1.0);
  // Identical profiles: no distance at all.
  EXPECT_NEAR(c.rao, 0.0, 1e-15);
  EXPECT_NEAR(c.dispar, 0.0, 1e-15);
  EXPECT_NEAR(c.true_diversity, 1.0, 1e-15);
}

TEST(MeasureEdges, KnownCosineBetweenTwoRows) {
  // cos(r1, r2) = 1/2, so d = 1/2; column 1 has p = (1/2, 1/2).
  const CountMatrix m = MatrixFromRows({{1, 1, 0}, {1, 0, 1}});
  const ColumnMeasures c = FastMeasures(m)[0];
  EXPECT_NEAR(c.rao, 0.25, 1e-15);  // 2 * 1/4 * 1/2
  EXPECT_NEAR(c.true_diversity, 4.0 / 3.0, 1e-14);
  EXPECT_NEAR(c.dispar, 0.5, 1e-15);
  EXPECT_NEAR(c.div, 0.5, 1e-15);
  EXPECT_DOUBLE_EQ(c.simpson, 0.5);
  EXPECT_NEAR(c.shannon, std::log(2.0), 1e-15);
}

TEST(MeasureEdges, EqualDistancesMakeRaoSimpsonTimesDistance) {
  // Rows share only the first column, so every pair is at the same distance
  // d, and then RAO = SIMPSON * d.
  const CountMatrix m = MatrixFromRows({{2, 2, 0, 0}, {2, 0, 2, 0}, {2, 0, 0, 2}});
  const ColumnMeasures c = FastMeasures(m)[0];
  // cos = 4 / (sqrt 8 sqrt 8) = 1/2 between every pair.
  EXPECT_NEAR(c.dispar, 0.5, 1e-15);
  EXPECT_NEAR(c.rao, (1.0 - 1.0 / 3.0) * 0.5, 1e-15);
  // Columns 2-4 each have one category.
  EXPECT_EQ(FastMeasures(m)[2].dispar, 0.0);
}

TEST(MeasureEdges, OneDominantCategory) {
  const CountMatrix m = MatrixFromRows(
      {{1000000, 1, 0, 0, 0}, {1, 0, 1, 0, 0}, {1, 0, 0, 1, 0}, {1, 0, 0, 0, 1}});
  const ColumnMeasures c = FastMeasures(m)[0];
  const double t = 1000003.0;
  EXPECT_NEAR(c.simpson, 1.0 - (1e12 + 3.0) / (t * t), 1e-15);
  EXPECT_NEAR(c.shannon, -(1e6 / t) * std::log(1e6 / t) - 3.0 * (1.0 / t) * std::log(1.0 / t), 1e-13);
  EXPECT_NEAR(c.gini, (3e6 - 3.0) / (4.0 * t), 1e-15);  // ranks weigh -3, -1, 1, 3
  EXPECT_DOUBLE_EQ(c.n_gini, c.gini);                   // no zero cells
  EXPECT_LT(c.true_diversity, 1.0001);
  ExpectClose({c}, {ReferenceMeasures(m)[0]}, 1e-12, "dominant");
}

// A column of millions of categories whose total passes 2^53: DIV_STAR
// (with DISPAR 1) is n_c (1 - N_GINI), millions with 9 decimals. The
// expected figures come from exact rational arithmetic; 1 - N_GINI taken
// from a rounded N_GINI misses the last digit of both.
TEST(MeasureEdges, DivStarKeepsEveryDigitWithMillionsOfCategories) {
  struct Case {
    std::vector<ValueRun> runs;
    const char* div_star;
  } const cases[] = {
      {{{1, 1663475}, {31, 878342}, {4294967295u, 2116944}}, "2116944.009983088"},
      {{{1, 1965696}, {10, 864501}, {4294967295u, 2243528}}, "2243528.003999810"},
  };
  for (const Case& c : cases) {
    std::uint64_t n = 0;
    for (const ValueRun& run : c.runs) n += run.count;
    const CountMeasures counts = MeasureCounts(c.runs, n);
    ASSERT_GT(counts.sum, std::uint64_t{1} << 53);
    ColumnMeasures m;
    m.nsub = counts.nsub;
    m.variety = counts.variety;
    m.balance = counts.balance;
    m.n_balance = counts.n_balance;
    m.dispar = 1;
    SetDiv(m);
    EXPECT_EQ(FormatFixed(m.div_star, 9), c.div_star) << n;
    EXPECT_EQ(FormatFixed(m.div, 6), FormatFixed(static_cast<double>(counts.balance), 6)) << n;
  }
}

// Tens of thousands of categories in a column, whose rows repeat a few
// patterns (as counts of 1 and of the largest value do in real data): a plain
// sum of the indicator's quadratic form leans one way and misses DIV_STAR's
// last digits (by 6, 2 and 1 units here). The expected figures come from a
// 40-digit decimal computation of the same matrix.
TEST(MeasureEdges, DivStarKeepsEveryDigitWithTensOfThousandsOfCategories) {
  constexpr std::size_t kRows = 65536;
  CountMatrix m;
  m.rows = kRows;
  m.cols = 3;
  m.cells.resize(kRows * 3);
  const std::uint32_t first[3] = {1, 31, 4294967295u};
  const std::uint32_t others[4] = {0, 1, 1000, 4294967295u};
  std::uint64_t x = 12345;
  for (std::size_t i = 0; i < kRows; ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    const std::uint64_t r = (x >> 33) % 100;
    m.at(i, 0) = first[r < 36 ? 0 : r < 55 ? 1 : 2];
    m.at(i, 1) = others[(x >> 20) & 3];
    m.at(i, 2) = others[(x >> 10) & 3];
  }
  const char* const want[3] = {"15719.305409636", "8633.200550557", "8533.280614001"};
  for (unsigned threads : {1u, 2u}) {
    ProductOptions options;
    options.threads = threads;
    const std::vector<ColumnMeasures> got = FastMeasures(m, options);
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(FormatFixed(got[k].div_star, 9), want[k]) << "column " << k + 1;
  }
}

TEST(MeasureEdges, RejectsAColumnThatSumsToZero) {
  MeasureEngine engine;
  const RowEntry row1[] = {{0, 4}};
  const RowEntry row2[] = {{0, 1}, {2, 3}};
  engine.Row(row1, 3);
  engine.Row(row2, 3);
  std::vector<ColumnMeasures> out;
  InputError error;
  EXPECT_FALSE(engine.Finish(&out, &error));
  EXPECT_EQ(error.line, 0u);
  EXPECT_EQ(error.column, 2u);
  EXPECT_NE(error.what.find("sum to 0"), std::string::npos) << error.what;
}

}  // namespace
}  // namespace pm::engine::testing
