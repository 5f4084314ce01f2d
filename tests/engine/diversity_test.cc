// The measures beyond the twelve and the user's similarity matrix: the fast
// path against a direct evaluation of every formula over the full M x M
// matrix, with the cosines and with user matrices; the worked example of the
// manual; the matrix file's checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/measures/diversity_measures.h"
#include "engine/output/results_format.h"
#include "engine/readers/similarity_matrix.h"
#include "tests/engine/reference_measures.h"

namespace pm::engine::testing {
namespace {

// Stands for the order infinity, which the direct evaluation handles in a branch of its own.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The similarities as a full matrix, z_ii = 1: the user's (by position) or
// the cosines of the rows of counts.
using Dense = std::vector<std::vector<double>>;

// Each entry is the dot product of two rows over the product of their lengths. Rows (1,2) and
// (2,4) give 10 / sqrt(5 * 20) = 1.
Dense CosineMatrix(const CountMatrix& m) {
  Dense z(m.rows, std::vector<double>(m.rows, 0.0));
  for (std::size_t i = 0; i < m.rows; ++i) {
    for (std::size_t j = 0; j < m.rows; ++j) {
      long double dot = 0, ni = 0, nj = 0;
      for (std::size_t k = 0; k < m.cols; ++k) {
        // The cast comes before the product, so that large counts are multiplied in long double
        // and not in an integer type that could overflow.
        dot += static_cast<long double>(m.at(i, k)) * m.at(j, k);
        ni += static_cast<long double>(m.at(i, k)) * m.at(i, k);
        nj += static_cast<long double>(m.at(j, k)) * m.at(j, k);
      }
      // An all-zero row has no direction. Giving it similarity 0 to the others avoids 0 / 0.
      z[i][j] = ni == 0 || nj == 0 ? 0.0 : static_cast<double>(dot / std::sqrt(ni * nj));
    }
    // Set after the inner loop, so that an all-zero row also gets 1 with itself and rounding
    // cannot leave a diagonal entry slightly off.
    z[i][i] = 1.0;
  }
  return z;
}

// The extra values stand in the order of the columns they are compared with: the Rao-Stirling
// value if asked for, then one value per order with the similarities, then one per order without
// them.
struct Expected {
  ColumnMeasures twelve;
  std::vector<double> extra;
};

// Every formula evaluated as written, over all pairs of the M rows.
std::vector<Expected> DirectMeasures(const CountMatrix& m, const Dense& z, bool user_matrix,
                                     const DiversityOptions& options) {
  // The twelve measures start from the reference on the cosines. With a user matrix only those
  // that depend on the similarities are worked out again below.
  const std::vector<ColumnMeasures> base = ReferenceMeasures(m);
  std::vector<Expected> out(m.cols);
  for (std::size_t k = 0; k < m.cols; ++k) {
    Expected& e = out[k];
    e.twelve = base[k];
    long double total = 0;
    for (std::size_t i = 0; i < m.rows; ++i) total += m.at(i, k);
    std::vector<long double> p(m.rows);
    // The column must not sum to 0, or the shares would be 0 / 0.
    for (std::size_t i = 0; i < m.rows; ++i) p[i] = m.at(i, k) / total;
    if (user_matrix) {
      // Both sums run over ordered pairs, so each pair of categories counts twice. Shares 0.5,
      // 0.25, 0.25 with similarities 0.5 for the first two, 0.2 for the last two and 0 for the
      // outer pair give 2 * (0.0625 + 0.125 + 0.05) = 0.475 for rao, and 1 / 0.525 = 1.904762 for
      // the true diversity.
      long double rao = 0, dist_sum = 0;
      std::size_t n = 0;
      for (std::size_t i = 0; i < m.rows; ++i) {
        // Adds 1 for a category that is present in the column.
        n += p[i] > 0;
        for (std::size_t j = 0; j < m.rows; ++j) {
          if (i == j) continue;
          rao += p[i] * p[j] * (1.0L - z[i][j]);
          if (p[i] > 0 && p[j] > 0) dist_sum += 1.0L - z[i][j];
        }
      }
      ColumnMeasures& t = e.twelve;
      t.rao = static_cast<double>(rao);
      t.true_diversity = static_cast<double>(1.0L / (1.0L - rao));
      // The n * (n - 1) ordered pairs match the double count in the sum. With fewer than two
      // categories there is no pair, and the test avoids dividing by 0.
      t.dispar = n < 2 ? 0.0 : static_cast<double>(dist_sum / (static_cast<long double>(n) * (n - 1)));
      // Both products read the new dispar, so they have to come after it. Variety and the two Gini
      // values do not depend on the similarities and are kept.
      t.div = t.variety * (1.0 - t.gini) * t.dispar;
      t.div_star = static_cast<double>(n) * (1.0 - t.n_gini) * t.dispar;
    }
    if (options.RaoStirling()) {
      // An exponent the user left out counts as 1.
      const long double alpha = options.alpha.value_or(1.0), beta = options.beta.value_or(1.0);
      long double delta = 0;
      for (std::size_t i = 0; i < m.rows; ++i) {
        for (std::size_t j = 0; j < m.rows; ++j) {
          // The diagonal must be skipped outright: with alpha 0 its distance 0 would be raised to
          // the power 0, which is 1, and would add to the sum.
          if (i == j || p[i] == 0 || p[j] == 0) continue;
          // Rounding can leave a cosine just above 1. The distance would then be negative, and a
          // negative base with a fractional exponent gives NaN.
          const long double d = std::max(0.0L, 1.0L - static_cast<long double>(z[i][j]));
          delta += std::pow(d, alpha) * std::pow(p[i] * p[j], beta);
        }
      }
      e.extra.push_back(static_cast<double>(delta));
    }
    // The same formulas serve twice: first with the similarities, then with the identity matrix in
    // their place, where zp[i] is simply p[i] and the result is the Hill number.
    for (const bool hill : {false, true}) {
      for (const double q : options.orders) {
        std::vector<long double> zp(m.rows, 0.0L);
        for (std::size_t i = 0; i < m.rows; ++i) {
          for (std::size_t j = 0; j < m.rows; ++j) zp[i] += (hill ? (i == j ? 1.0L : 0.0L) : z[i][j]) * p[j];
        }
        long double value = 0;
        if (std::isinf(q)) {
          long double largest = 0;
          for (std::size_t i = 0; i < m.rows; ++i) {
            // Absent categories are left out, because one of them may be similar to many present
            // ones and hold the largest zp without having any share.
            if (p[i] > 0) largest = std::max(largest, zp[i]);
          }
          // Order 1 is the limit of the general form, whose exponent 1 / (1 - q) would divide by 0
          // here. The limit is the exponential of an entropy.
          value = 1.0L / largest;
        } else if (q == 1) {
          long double sum = 0;
          for (std::size_t i = 0; i < m.rows; ++i) {
            if (p[i] > 0) sum += p[i] * std::log(zp[i]);
          }
          value = std::exp(-sum);
        } else {
          long double sum = 0;
          for (std::size_t i = 0; i < m.rows; ++i) {
            // A present category has zp at least as large as its own share, so the power is
            // finite. An absent one could have zp 0, which an order below 1 would raise to a
            // negative power.
            if (p[i] > 0) sum += p[i] * std::pow(zp[i], static_cast<long double>(q) - 1);
          }
          // Shares 0.5, 0.25, 0.25 at order 2 without similarities sum to 0.375, and 0.375 to the
          // power -1 is 8 / 3. At order 0 each present category adds 1, which gives their number.
          value = std::pow(sum, 1.0L / (1.0L - q));
        }
        e.extra.push_back(static_cast<double>(value));
      }
    }
  }
  return out;
}

// A user matrix as triples text: about `density` of the pairs listed, with
// similarities in (0, 1], some 1 (the same category under two names) and
// some listed as 0; every category named with itself first, so that all are
// known in the order of the rows.
std::string UserTriples(std::size_t categories, double density, std::uint64_t seed, Dense* z) {
  // A fixed seed makes the text and the matrix the same in each run, so a failure can be repeated.
  Random random(seed);
  z->assign(categories, std::vector<double>(categories, 0.0));
  // The categories in the order of the rows, matched by position.
  std::string text;
  for (std::size_t i = 0; i < categories; ++i) text += "c" + std::to_string(i) + ",c" + std::to_string(i) + ",1\n";
  for (std::size_t i = 0; i < categories; ++i) {
    (*z)[i][i] = 1.0;
    for (std::size_t j = i + 1; j < categories; ++j) {
      // A pair left out of the text keeps the 0 it was given in z, which is also what the reader
      // must assume for it.
      if (!random.Chance(density)) continue;
      const std::uint32_t pick = random.Below(20);
      // Apart from the forced 1 and 0, the values have three decimals. The six that to_string
      // prints hold them in full, so the text and z describe the same number.
      const double s = pick == 0 ? 1.0 : pick == 1 ? 0.0 : random.Below(1000) / 1000.0;
      (*z)[i][j] = (*z)[j][i] = s;
      // Listed one way or the other, sometimes both.
      const std::string a = "c" + std::to_string(i), b = "c" + std::to_string(j), v = std::to_string(s);
      // Odd picks write the pair as a,b and even ones as b,a. Pick 3 gets a second line with the
      // names swapped and the same value, which the reader accepts; the same order twice would be
      // refused.
      text += (pick % 2 ? a + "," + b : b + "," + a) + "," + v + "\n";
      if (pick == 3) text += b + "," + a + "," + v + "\n";
    }
  }
  return text;
}

struct Shape {
  const char* name;
  CountMatrix m;
};

std::vector<Shape> Shapes() {
  CountMatrix one_category = RandomMatrix(12, 5, 0.5, 9, 21);
  // Column 2 keeps a single category, row 4, so it has no pair at all: the case in which dispar is
  // 0.
  for (std::size_t i = 0; i < 12; ++i) one_category.at(i, 2) = i == 4 ? 7 : 0;
  CountMatrix zero_rows = RandomMatrix(30, 8, 0.4, 30, 22);
  // Rows 3 and 17 stay in the matrix without a count anywhere. They must not change a result, and
  // their cosines are undefined.
  for (std::size_t k = 0; k < 8; ++k) zero_rows.at(3, k) = zero_rows.at(17, k) = 0;
  return {
      {"dense", RandomMatrix(25, 10, 0.9, 9, 23)},
      {"sparse", RandomMatrix(60, 14, 0.08, 50, 24)},
      {"long tail", RandomMatrix(35, 7, 0.5, 3000000, 25)},
      {"column with one category", one_category},
      {"all-zero rows", zero_rows},
      {"single row", MatrixFromRows({{3, 1, 4, 1, 5}})},
      {"single column", MatrixFromRows({{3}, {0}, {4}, {1}})},
  };
}

// Compares column by column with a tolerance of 1e-9, taken relative to the expected value when
// that is above 1 and absolute below it.
void ExpectAgree(const DiversityValues& got, const std::vector<Expected>& want, const std::string& context) {
  ASSERT_EQ(got.twelve.size(), want.size()) << context;
  // The extra values lie in one flat array, all names of the first column before those of the
  // second, so value c of column k is at k * width + c.
  const std::size_t width = got.extra.names.size();
  for (std::size_t k = 0; k < want.size(); ++k) {
    const std::vector<double> g = Values(got.twelve[k]);
    const std::vector<double> w = Values(want[k].twelve);
    for (std::size_t f = 0; f < 12; ++f) {
      EXPECT_NEAR(g[f], w[f], 1e-9 * std::max(1.0, std::fabs(w[f])))
          << context << ", column " << k + 1 << ", " << kFieldNames[f];
    }
    // Without equal widths the loop below would read past the end of the expected values.
    ASSERT_EQ(want[k].extra.size(), width) << context;
    for (std::size_t c = 0; c < width; ++c) {
      const double v = got.extra.values[k * width + c];
      EXPECT_NEAR(v, want[k].extra[c], 1e-9 * std::max(1.0, std::fabs(want[k].extra[c])))
          << context << ", column " << k + 1 << ", " << got.extra.names[c];
    }
  }
}

const DiversityOptions WithOrders(std::optional<double> alpha, std::optional<double> beta) {
  DiversityOptions o;
  o.alpha = alpha;
  o.beta = beta;
  // The list reaches each branch of the direct evaluation: 1 and infinity have their own, 0 and
  // 0.5 give negative powers, and 30 makes the terms very small.
  o.orders = {0, 0.5, 1, 2, 3.5, 30, kInf};
  return o;
}

TEST(Diversity, AgreesWithTheFormulasOnTheCosines) {
  // Alpha 0 reduces each distance factor to 1, and the pair without an alpha checks that a missing
  // exponent is taken as 1 when only beta is given.
  const std::pair<std::optional<double>, std::optional<double>> exponents[] = {
      {1.0, 1.0}, {0.5, 1.0}, {2.0, 0.5}, {0.0, 2.0}, {std::nullopt, 3.0}};
  for (const Shape& shape : Shapes()) {
    const Dense z = CosineMatrix(shape.m);
    for (const auto& [alpha, beta] : exponents) {
      const DiversityOptions options = WithOrders(alpha, beta);
      ExpectAgree(FastDiversity(shape.m, options, nullptr), DirectMeasures(shape.m, z, false, options),
                  std::string(shape.name) + ", a " + OrderText(alpha.value_or(1)) + ", b " +
                      OrderText(beta.value_or(1)));
    }
  }
}

TEST(Diversity, AgreesWithTheFormulasOnUserMatrices) {
  const std::pair<std::optional<double>, std::optional<double>> exponents[] = {
      {1.0, 1.0}, {0.5, 1.0}, {2.0, 0.5}, {0.0, 2.0}};
  std::uint64_t seed = 100;
  for (const Shape& shape : Shapes()) {
    // A sparse matrix (pairs looked up through the column) and a dense one
    // (through the category's neighbours).
    for (const double density : {0.1, 0.9}) {
      Dense z;
      // The seed grows with each matrix, so no two share their random choices. UserTriples fills z
      // with what the text says, and z feeds the direct evaluation while the parsed text feeds the
      // fast path.
      const std::string text = UserTriples(shape.m.rows, density, ++seed, &z);
      SimilarityMatrix matrix;
      ASSERT_EQ(ParseSimilarityMatrix(text, "s.csv", MatrixKind::kSimilarity, &matrix), "") << shape.name;
      for (const auto& [alpha, beta] : exponents) {
        const DiversityOptions options = WithOrders(alpha, beta);
        ExpectAgree(FastDiversity(shape.m, options, &matrix), DirectMeasures(shape.m, z, true, options),
                    std::string(shape.name) + ", density " + std::to_string(density) + ", a " +
                        OrderText(alpha.value_or(1)) + ", b " + OrderText(beta.value_or(1)));
      }
    }
  }
}

TEST(Diversity, ResultsDoNotDependOnTheNumberOfThreads) {
  const CountMatrix m = RandomMatrix(50, 40, 0.3, 100, 31);
  const DiversityOptions options = WithOrders(0.5, 2.0);
  const DiversityValues one = FastDiversity(m, options, nullptr, 1);
  const DiversityValues three = FastDiversity(m, options, nullptr, 3);
  // Compared for exact equality, not within a tolerance: the split over threads must not change
  // the order in which floating-point terms are added.
  EXPECT_EQ(one.extra.values, three.extra.values);
}

// 2D^Z with the cosine similarity is 1 / sum_ij p_i p_j cos_ij = TRUE.
TEST(Diversity, OrderTwoOnTheCosinesIsTrue) {
  DiversityOptions options;
  options.orders = {2};
  for (const Shape& shape : Shapes()) {
    const DiversityValues got = FastDiversity(shape.m, options, nullptr);
    for (std::size_t k = 0; k < got.twelve.size(); ++k) {
      // One order gives two extra columns, DZ_2 and then HILL_2, so k * 2 picks the one that uses
      // the similarities.
      EXPECT_NEAR(got.extra.values[k * 2], got.twelve[k].true_diversity, 1e-9 * got.twelve[k].true_diversity)
          << shape.name << ", column " << k + 1;
    }
  }
}

// The user matrix of the manual's worked example, worked by hand there.
TEST(Diversity, ReproducesTheWorkedExample) {
  SimilarityMatrix matrix;
  // The pair A and C is not listed and so has similarity 0. The line for C with itself is allowed
  // because it holds 1.
  ASSERT_EQ(ParseSimilarityMatrix("A,B,0.5\nB,C,0.2\nC,C,1\n", "sim.csv", MatrixKind::kSimilarity, &matrix), "");
  DiversityOptions options;
  // Setting alpha alone is enough to get the Rao-Stirling column; beta is then 1, as the name
  // RAO_A2_B1 shows.
  options.alpha = 2;
  options.orders = {0, 1, 2, kInf};
  // The first column has shares 0.5, 0.25, 0.25. With alpha 2 the distances 0.5, 1 and 0.8 are
  // squared: 2 * (0.125 * 0.25 + 0.125 * 1 + 0.0625 * 0.64) = 0.3925.
  const DiversityValues got = FastDiversity(MatrixFromRows({{2, 0}, {1, 3}, {1, 1}}), options, &matrix);
  ASSERT_EQ(got.extra.names, (std::vector<std::string>{"RAO_A2_B1", "DZ_0", "DZ_1", "DZ_2", "DZ_inf", "HILL_0",
                                                       "HILL_1", "HILL_2", "HILL_inf"}));
  // RAO, TRUE, DISPAR, then the extra columns.
  const double want[2][12] = {
      {0.475, 40.0 / 21.0, 2.3 / 3.0, 0.3925, 689.0 / 330.0, 1.984673, 40.0 / 21.0, 1.6, 3, 2.828427, 8.0 / 3.0, 2},
      {0.3, 1.0 / 0.7, 0.8, 0.24, 1.5625, 1.486509, 1.0 / 0.7, 1.25, 2, 1.754765, 1.6, 4.0 / 3.0},
  };
  for (std::size_t k = 0; k < 2; ++k) {
    // The tolerance is half a unit of the sixth decimal, since some expected values are written
    // with six decimals only.
    EXPECT_NEAR(got.twelve[k].rao, want[k][0], 0.5e-6) << k;
    EXPECT_NEAR(got.twelve[k].true_diversity, want[k][1], 0.5e-6) << k;
    EXPECT_NEAR(got.twelve[k].dispar, want[k][2], 0.5e-6) << k;
    for (std::size_t c = 0; c < 9; ++c) {
      EXPECT_NEAR(got.extra.values[k * 9 + c], want[k][3 + c], 0.5e-6) << k << " " << got.extra.names[c];
    }
  }
}

// Values where floating point goes wrong unless the form of the computation
// avoids it, every printed digit checked against an independent computation
// in 60-digit decimal arithmetic: distances of proportional and nearly
// parallel rows raised to a power below 1, a user's tiny distances, orders
// next to 1.
TEST(Diversity, PrintsEveryDigitRightWhereRoundingWouldShow) {
  // At these orders the exponent 1 / (1 - q) is about 1e12 or 1e6 in size. A rounding error of
  // 1e-16 in the sum would grow to about 1e-4 at the first, far above the ninth decimal.
  const double below = 1 - 1e-12, above = 1 + 1e-12, near_below = 1 - 1e-6, near_above = 1 + 1e-6;
  // A small alpha makes rounding visible: a distance that should be 0 but came out as 1e-16 would
  // give about 0.69 when raised to 0.01. Without orders the Rao-Stirling value is the only extra
  // column; without alpha it is absent, and seven orders give fourteen columns.
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint32_t>> rows;
    const char* matrix;  // a distance file, or null for the cosines
    std::optional<double> alpha;
    std::vector<double> orders;
    std::vector<std::vector<const char*>> want;  // per column, the extra columns as printed
  } const cases[] = {
      {"two equal rows", {{1, 2}, {1, 2}}, nullptr, 0.01, {}, {{"0.000000000"}, {"0.000000000"}}},
      {"proportional rows",
       {{2, 4, 0}, {3, 6, 0}, {0, 1, 5}},
       nullptr,
       0.01,
       {},
       {{"0.000000000"}, {"0.164970769"}, {"0.000000000"}}},
      {"nearly parallel rows", {{1000000, 1}, {1000000, 2}}, nullptr, 0.1, {}, {{"0.029435201"}, {"0.026164623"}}},
      {"nearly parallel rows of the largest counts",
       {{4294967295u, 4294967294u}, {4294967294u, 4294967293u}},
       nullptr,
       0.1,
       {},
       {{"0.000056948"}, {"0.000056948"}}},
      {"tiny distances of the user",
       {{1, 0, 2}, {1, 1, 0}, {0, 1, 2}},
       "a,b,1e-12\nb,c,1e-17\na,c,0.3\n",
       0.1,
       {},
       {{"0.031547867"}, {"0.009976312"}, {"0.443284075"}}},
      {"orders next to 1",
       {{1, 40, 7}, {2, 1, 7}, {3, 0, 7}, {50, 9, 0}, {7, 1, 1}, {1000, 3, 0}, {3, 2, 2}},
       "a,a,0\nb,b,0\nc,c,0\nd,d,0\ne,e,0\nf,f,0\ng,g,0\na,b,0.5\nb,c,0.8\nd,e,0.1\na,g,0.95\n",
       std::nullopt,
       {below, above, near_below, near_above, 0.5, 1.5, 1},
       {{"1.306264670", "1.306264670", "1.306265120", "1.306264221", "1.850963821", "1.178233453", "1.306264670",
         "1.333550831", "1.333550831", "1.333551391", "1.333550271", "2.091492598", "1.182293971", "1.333550831"},
        {"2.246099821", "2.246099821", "2.246100591", "2.246099052", "2.754490498", "1.951474863", "2.246099821",
         "2.595302111", "2.595302111", "2.595303594", "2.595300628", "3.739368259", "2.088082922", "2.595302111"},
        {"2.930614677", "2.930614677", "2.930615226", "2.930614128", "3.299761909", "2.719919210", "2.930614677",
         "4.127286565", "4.127286565", "4.127287089", "4.127286040", "4.464703305", "3.919392044", "4.127286565"}}},
  };
  for (const Case& c : cases) {
    // Left empty for the cosines, so that a null pointer is passed on below.
    std::optional<SimilarityMatrix> matrix;
    if (c.matrix != nullptr) {
      matrix.emplace();
      ASSERT_EQ(ParseSimilarityMatrix(c.matrix, "d.csv", MatrixKind::kDistance, &*matrix), "") << c.name;
      // Rows are matched with categories by position, so the file has to name as many categories
      // as there are rows. The zero distances of categories with themselves in the last case name
      // all seven in order.
      ASSERT_EQ(matrix->size(), c.rows.size()) << c.name;
    }
    DiversityOptions options;
    options.alpha = c.alpha;
    options.orders = c.orders;
    const DiversityValues got = FastDiversity(MatrixFromRows(c.rows), options, matrix ? &*matrix : nullptr);
    const std::size_t width = got.extra.names.size();
    ASSERT_EQ(got.twelve.size(), c.want.size()) << c.name;
    for (std::size_t k = 0; k < c.want.size(); ++k) {
      ASSERT_EQ(c.want[k].size(), width) << c.name;
      for (std::size_t e = 0; e < width; ++e) {
        // The printed text is compared and not the number, so a wrong ninth decimal fails.
        EXPECT_EQ(FormatFixed(got.extra.values[k * width + e], 9), c.want[k][e])
            << c.name << ", column " << k + 1 << ", " << got.extra.names[e];
      }
    }
  }
}

TEST(SimilarityMatrix, ReadsBothFormsAlike) {
  const char* const square =
      "\xEF\xBB\xBF,A,\"B, the second\",C\r\n"
      "A,0,0.5,1\r\n"
      "\"B, the second\",0.5,0,0.8\r\n"
      "C,1,0.8,0";
  const char* const triples =
      "A,\"B, the second\",0.5\nC,\"B, the second\",0.8\n\"B, the second\",C,0.8\nC,C,0\r\n\r\n";
  for (const char* text : {square, triples}) {
    SimilarityMatrix z;
    ASSERT_EQ(ParseSimilarityMatrix(text, "d.csv", MatrixKind::kDistance, &z), "") << text;
    ASSERT_EQ(z.names.size(), 3u);
    const std::size_t a = 0, b = 1;
    // The position of C is looked up, so the checks hold whether it comes second or third among
    // the names.
    const std::size_t c = z.names[2] == "C" ? 2 : 1;
    EXPECT_EQ(z.names[0], "A");
    EXPECT_NEAR(z.At(a, z.names[1] == "C" ? 2 : b), 0.5, 1e-15);
    EXPECT_EQ(z.At(a, c), 0.0);  // distance 1
    // The similarity is 1 minus the distance, and 1 - 0.8 is not exactly 0.2 in binary, hence the
    // small tolerance.
    EXPECT_NEAR(z.At(c, z.names[1] == "C" ? 2 : b), 0.2, 1e-15);
    // Only B counts as a neighbour of A: C has similarity 0, and A itself is not listed.
    EXPECT_EQ(z.Neighbours(a).size(), 1u);
  }
}

TEST(SimilarityMatrix, NamesFileLineAndFieldOfEveryFault) {
  // Fields count from 1 and include the row name, so the first value of a square row is field 2. A
  // square with too few rows is reported at the line where the missing row would stand.
  struct Case {
    MatrixKind kind;
    const char* text;
    const char* message;
  } const cases[] = {
      {MatrixKind::kSimilarity, "", "m.csv, line 1: the file is empty"},
      {MatrixKind::kSimilarity, "a,b,1.5\n", "m.csv, line 1, field 3: similarity \"1.5\" is outside [0, 1]"},
      {MatrixKind::kDistance, "a,b,0.5\nb,c,-0.1\n", "m.csv, line 2, field 3: distance \"-0.1\" is outside [0, 1]"},
      {MatrixKind::kSimilarity, "a,b,0.5\nb,c,x\n", "m.csv, line 2, field 3: value \"x\" is not a number"},
      {MatrixKind::kSimilarity, "a,b,0.5\nb,c,nan\n", "m.csv, line 2, field 3: value \"nan\" is not a number"},
      {MatrixKind::kSimilarity, "a,b,0.5\na,a,0.9\n", "m.csv, line 2, field 3: category \"a\" with itself holds"},
      {MatrixKind::kSimilarity, "a,b,0.5\nb,a,0.4\n", "m.csv, line 2, field 3: the matrix is not symmetric"},
      {MatrixKind::kSimilarity, "a,b,0.5\nc,d,0.1\na,b,0.5\n", "m.csv, line 3: the pair (\"a\", \"b\") is given twice"},
      {MatrixKind::kSimilarity, "a,b,0.5\n,d,0.1\n", "m.csv, line 2, field 1: the category name is empty"},
      {MatrixKind::kSimilarity, "a,b,0.5\nc,d\n", "m.csv, line 2: the line has 2 fields"},
      {MatrixKind::kSimilarity, "a,b,0.5\n\nc,d,1\n", "m.csv, line 2: the line is empty"},
      {MatrixKind::kSimilarity, ",a,b\na,1,0.3\nb,0.2,1\n", "m.csv, line 3, field 2: the matrix is not symmetric"},
      {MatrixKind::kDistance, ",a,b\na,0,0.3\nb,0.3,0.1\n", "m.csv, line 3, field 3: the diagonal holds \"0.1\""},
      {MatrixKind::kSimilarity, ",a,b\nb,1,0\na,0,1\n", "m.csv, line 2, field 1: the row is named \"b\""},
      {MatrixKind::kSimilarity, ",a,a\na,1,0\na,0,1\n", "m.csv, line 1, field 3: category \"a\" is named twice"},
      {MatrixKind::kSimilarity, ",a,b\na,1,0\n", "m.csv, line 3: the matrix has 1 row after the first line"},
      {MatrixKind::kSimilarity, ",a,b\na,1,0\nb,0,1,0\n", "m.csv, line 3: the line has 4 fields"},
      {MatrixKind::kSimilarity, ",a,b\na,1,\"0\nb,0,1\n", "m.csv, line 2, field 3: a quoted name is not closed"},
      // Triples whose first value is not a number are triples all the same.
      {MatrixKind::kSimilarity, "a,b,x\n", "m.csv, line 1, field 3: value \"x\" is not a number"},
      {MatrixKind::kDistance, "a,b,x\nb,c,0.5\n", "m.csv, line 1, field 3: value \"x\" is not a number"},
      {MatrixKind::kSimilarity, "a,b,\nb,c,0.5\n", "m.csv, line 1, field 3: the similarity is empty"},
      {MatrixKind::kSimilarity, "a,b,0.5\nc,d,0.1,7,8\n", "m.csv, line 2: the line has 5 fields"},
      {MatrixKind::kSimilarity, "a,b,0.5\n\"c,d,0.1\n", "m.csv, line 2, field 1: a quoted name is not closed"},
      {MatrixKind::kSimilarity, ",a,b\na,1,0\nb,0,1\nc,0,1\n\n", "m.csv, line 4: the matrix has 3 rows after"},
  };
  for (const Case& c : cases) {
    SimilarityMatrix z;
    const std::string error = ParseSimilarityMatrix(c.text, "m.csv", c.kind, &z);
    // Finding the text at position 0 makes this a prefix test, so a message may go on with advice
    // that the table does not repeat.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << "\n" << error;
  }
}

// A square matrix of two categories has three fields on its first line, as
// triples do: its rows tell it apart, whatever its corner holds.
TEST(SimilarityMatrix, TellsTwoCategoriesSquareFromTriples) {
  SimilarityMatrix z;
  ASSERT_EQ(ParseSimilarityMatrix("name,a,b\na,1,0.25\nb,0.25,1\n", "m.csv", MatrixKind::kSimilarity, &z), "");
  EXPECT_EQ(z.names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(z.At(0, 1), 0.25);
}

// A malformed line is refused at its first bad field, before the faults
// further on and without taking the line whole: here an empty name at field
// 5 of a first line of a million names that ends in an unclosed quote.
TEST(SimilarityMatrix, StopsAtTheFirstBadFieldOfAHugeLine) {
  // The empty corner before the first comma is allowed as field 1. The names a, b and c are fields
  // 2 to 4, and the two commas after c enclose the empty field 5.
  std::string line = ",a,b,c,,";
  for (int i = 0; i < 1000000; ++i) line += "n" + std::to_string(i) + ",";
  line += "\"open";
  SimilarityMatrix z;
  EXPECT_EQ(ParseSimilarityMatrix(line, "m.csv", MatrixKind::kSimilarity, &z),
            "m.csv, line 1, field 5: the category name is empty");
}

TEST(SimilarityMatrix, MatchesCategoriesByNameOrPosition) {
  SimilarityMatrix z;
  ASSERT_EQ(ParseSimilarityMatrix("x,y,0.5\ny,z,0.5\n", "m.csv", MatrixKind::kSimilarity, &z), "");
  std::vector<std::uint32_t> index;
  const std::vector<std::string> names{"z", "x"};
  EXPECT_EQ(MatchCategories(z, "m.csv", &names, 2, "t.txt", &index), "");
  // Entry i is the matrix position of row i. Categories are numbered as they first appear, x 0, y
  // 1, z 2, so z and x give 2 and 0. The matrix may hold categories the input lacks, such as y.
  EXPECT_EQ(index, (std::vector<std::uint32_t>{2, 0}));
  const std::vector<std::string> unknown{"z", "w"};
  EXPECT_EQ(MatchCategories(z, "m.csv", &unknown, 2, "t.txt", &index),
            "t.txt: category \"w\" is not in the matrix m.csv");
  // Without names the rows are matched by position, so their number must equal that of the
  // categories: 3 passes and 4 is refused.
  EXPECT_EQ(MatchCategories(z, "m.csv", nullptr, 3, "the input g.txt", &index), "");
  EXPECT_EQ(MatchCategories(z, "m.csv", nullptr, 4, "the input g.txt", &index).rfind(
                "m.csv: the matrix has 3 categories, but the input g.txt has 4 rows", 0),
            0u);
}

TEST(ExtraColumns, FollowVertexNrAndLeaveTheRestAsItWas) {
  const CountMatrix m = MatrixFromRows({{5, 0}, {3, 2}, {0, 4}});
  const std::vector<ColumnMeasures> twelve = FastMeasures(m);
  const std::vector<std::string> labels{"a", "b"};
  const std::string plain = FormatCsv(twelve, labels);
  const std::vector<std::string> names{"DZ_2", "HILL_inf"};
  // Two values per column, in the order of the names: 1.5 and 2.0 belong to label a, the others to
  // label b.
  const std::vector<double> values{1.5, 2.0, 0.25, 1.0 / 3.0};
  const std::string extended = FormatCsv(twelve, labels, names, values);
  const std::size_t header_end = plain.find("\r\n");
  EXPECT_EQ(extended.substr(0, header_end), plain.substr(0, header_end) + "");
  // The added header text is 20 characters long with its CR LF, so the first data row must start
  // at header_end + 20, as checked below.
  EXPECT_EQ(extended.substr(header_end, 20), ",\"DZ_2\",\"HILL_inf\"\r\n");
  const std::size_t line2 = plain.find("\r\n", header_end + 2);
  EXPECT_EQ(extended.find(plain.substr(header_end + 2, line2 - header_end - 2) + ",1.500000000,2.000000000\r\n"),
            header_end + 20);
  // The last row ends with its values and no line end, and 1 / 3 is printed with nine decimals.
  EXPECT_TRUE(extended.ends_with(",2,0.250000000,0.333333333"));
}

}  // namespace
}  // namespace pm::engine::testing
