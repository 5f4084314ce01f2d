/*
 * Computes the twelve measures of each matrix column by brute force and also runs matrices through
 * the engine, so that a test can hold one result against the other. Matrices come from literal
 * rows or from a seeded generator, whose order of draws fixes the cells. ReferenceMeasures builds
 * the distances between rows once and shares them among the columns. The engine helpers stream the
 * non-zero cells through FeedRows, then finish the run. Values flattens a result in the order of
 * kFieldNames, and SameBits compares through it.
 */
#include "tests/engine/reference_measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pm::engine::testing {

const char* const kFieldNames[12] = {"DIV_STAR", "DIV",     "TRUE",    "RAO",  "SIMPSON", "SHANNON",
                                     "VARIETY",  "DISPAR",  "GINI",    "N_GINI", "SUM",   "NSUB"};

// The first row sets the width, so all rows must have its length: at() finds a cell as i * cols +
// k.
CountMatrix MatrixFromRows(const std::vector<std::vector<std::uint32_t>>& rows) {
  CountMatrix m;
  m.rows = rows.size();
  m.cols = rows.empty() ? 0 : rows[0].size();
  for (const auto& row : rows) m.cells.insert(m.cells.end(), row.begin(), row.end());
  return m;
}

std::string InputText(const CountMatrix& m) {
  std::string text;
  for (std::size_t i = 0; i < m.rows; ++i) {
    if (i > 0) text += "\r\n";
    for (std::size_t k = 0; k < m.cols; ++k) {
      if (k > 0) text += ',';
      text += std::to_string(m.at(i, k));
    }
  }
  return text;
}

// Needs a count in every column: a total of zero would make the shares pi 0/0.
std::vector<ColumnMeasures> ReferenceMeasures(const CountMatrix& m) {
  const std::size_t rows = m.rows;
  std::vector<double> norm(rows, 0.0);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t k = 0; k < m.cols; ++k) norm[i] += double(m.at(i, k)) * m.at(i, k);
    norm[i] = std::sqrt(norm[i]);
  }
  // The full distance matrix d_ij = 1 - cos_ij.
  std::vector<double> d(rows * rows, 1.0);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < rows; ++j) {
      // An all-zero row has no direction, so its distances keep the initial 1 and the division by
      // a zero norm is avoided.
      if (norm[i] == 0 || norm[j] == 0) continue;
      double dot = 0;
      for (std::size_t k = 0; k < m.cols; ++k) dot += double(m.at(i, k)) * m.at(j, k);
      d[i * rows + j] = 1.0 - dot / (norm[i] * norm[j]);
    }
  }

  std::vector<ColumnMeasures> out(m.cols);
  for (std::size_t k = 0; k < m.cols; ++k) {
    ColumnMeasures& r = out[k];
    std::vector<double> x(rows);
    for (std::size_t i = 0; i < rows; ++i) x[i] = m.at(i, k);
    double total = 0;
    for (double v : x) total += v;
    std::size_t nc = 0;
    for (double v : x) nc += v > 0;

    double rao = 0, dispar_sum = 0, squares = 0, shannon = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      const double pi = x[i] / total;
      squares += pi * pi;
      // The logarithm of zero is minus infinity, so zero shares are left out; their limit
      // contribution is 0.
      if (x[i] > 0) shannon -= pi * std::log(pi);
      for (std::size_t j = 0; j < rows; ++j) {
        if (i == j) continue;
        rao += pi * (x[j] / total) * d[i * rows + j];
        if (x[i] > 0 && x[j] > 0) dispar_sum += d[i * rows + j];
      }
    }
    // For the column 5, 3, 0, 2 the sorted values 0, 2, 3, 5 get the weights -3, -1, 1, 3: 16 / (4
    // * 10) = 0.4. Without the zero it is 6 / (3 * 10) = 0.2, the n_gini. The total serves both,
    // as zeros add nothing.
    auto gini = [total](std::vector<double> values) {
      if (values.size() < 2) return 0.0;
      std::sort(values.begin(), values.end());
      const double n = double(values.size());
      double sum = 0;
      for (std::size_t h = 1; h <= values.size(); ++h) sum += (2.0 * h - n - 1) * values[h - 1];
      return sum / (n * total);
    };
    std::vector<double> nonzero;
    for (double v : x) {
      if (v > 0) nonzero.push_back(v);
    }
    r.sum = static_cast<std::uint64_t>(total);
    r.nsub = nc;
    r.rao = rao;
    r.true_diversity = 1.0 / (1.0 - rao);
    r.simpson = 1.0 - squares;
    r.shannon = shannon;
    r.variety = double(nc) / double(rows);
    // The sum holds both (i, j) and (j, i), hence nc * (nc - 1) ordered pairs; a single category
    // has none.
    r.dispar = nc < 2 ? 0.0 : dispar_sum / (double(nc) * double(nc - 1));
    r.gini = rows < 2 ? 0.0 : gini(x);
    r.n_gini = gini(nonzero);
    r.div = r.variety * (1 - r.gini) * r.dispar;
    r.div_star = double(nc) * (1 - r.n_gini) * r.dispar;
  }
  return out;
}

// An all-zero row is still handed over, as an empty list, so the sink can count it. The buffer is
// reused, so a sink must not keep a view of it after the call.
void FeedRows(const CountMatrix& m, RowSink& sink) {
  std::vector<RowEntry> row;
  for (std::size_t i = 0; i < m.rows; ++i) {
    row.clear();
    for (std::size_t k = 0; k < m.cols; ++k) {
      if (m.at(i, k) != 0) row.push_back({static_cast<std::uint32_t>(k), m.at(i, k)});
    }
    sink.Row(row, m.cols);
  }
}

std::vector<ColumnMeasures> FastMeasures(const CountMatrix& m, const ProductOptions& options, Route route) {
  MeasureEngine engine(options);
  engine.SetRoute(route);
  FeedRows(m, engine);
  std::vector<ColumnMeasures> out;
  InputError error;
  EXPECT_TRUE(engine.Finish(&out, &error)) << error.what;
  return out;
}

DiversityValues FastDiversity(const CountMatrix& m, const DiversityOptions& options,
                              const SimilarityMatrix* matrix, unsigned threads) {
  MeasureEngine engine;
  DiversityRun run(options, threads);
  if (matrix != nullptr) {
    run.SetMatrix(*matrix);
    engine.SkipCosines();
  }
  // The run's sink wraps the engine, so one pass feeds both. The engine finishes first because the
  // run's Finish takes the twelve measures it filled in.
  FeedRows(m, run.Sink(engine));
  DiversityValues out;
  InputError error;
  EXPECT_TRUE(engine.Finish(&out.twelve, &error)) << error.what;
  EXPECT_EQ(run.Finish(nullptr, "counts", &out.twelve, &out.extra), "");
  return out;
}

void FillEmptyColumns(CountMatrix& m, Random& random) {
  for (std::size_t k = 0; k < m.cols; ++k) {
    bool any = false;
    for (std::size_t i = 0; i < m.rows; ++i) any = any || m.at(i, k) != 0;
    // The right side of an assignment is evaluated first, so the count (1 to 5, whatever the
    // generator's maximum) is drawn before the row. Reordering the draws would change the matrix a
    // seed gives.
    if (!any) m.at(random.Below(static_cast<std::uint32_t>(m.rows)), k) = 1 + random.Below(5);
  }
}

CountMatrix RandomMatrix(std::size_t rows, std::size_t cols, double density, std::uint32_t max_count,
                         std::uint64_t seed) {
  Random random(seed);
  CountMatrix m{rows, cols, std::vector<std::uint32_t>(rows * cols, 0)};
  for (auto& cell : m.cells) {
    if (random.Chance(density)) cell = TailCount(random, max_count);
  }
  FillEmptyColumns(m, random);
  return m;
}

std::vector<double> Values(const ColumnMeasures& m) {
  return {m.div_star, m.div,     m.true_diversity, m.rao,  m.simpson,        m.shannon,
          m.variety,  m.dispar,  m.gini,           m.n_gini, double(m.sum), double(m.nsub)};
}

std::uint64_t Random::Next() {
  // splitmix64
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Each step, taken with probability 0.45, doubles the count and adds 0 to 2, so with a maximum of
// 30 the largest path is 1, 4, 10, 22, 30. The doubling is done in 64 bits so it cannot wrap
// before the clamp.
std::uint32_t TailCount(Random& random, std::uint32_t max_count) {
  std::uint32_t v = 1;
  while (v < max_count && random.Chance(0.45)) v = std::min<std::uint64_t>(max_count, v * 2ull + random.Below(3));
  return v;
}

// Stricter than ==: 0.0 and -0.0 differ, while NaNs with equal bits match.
bool SameBits(const ColumnMeasures& a, const ColumnMeasures& b) {
  const std::vector<double> x = Values(a), y = Values(b);
  const auto same = [](long double p, long double q) { return std::memcmp(&p, &q, 10) == 0; };
  return std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0 && same(a.balance, b.balance) &&
         same(a.n_balance, b.n_balance);
}

}  // namespace pm::engine::testing
