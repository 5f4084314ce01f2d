// The twelve measures of every column, computed while the rows stream in.
//
// Feed it the rows of the matrix through the RowSink interface (the parser
// does that), then call Finish. Memory: the column distributions
// (column_tally.h), the non-zero counts in compressed form and a few slices of
// N x W values per thread (cosine_products.h); nothing grows with N^2.
//
// From the products: with p = x_k / T and b the 0/1 indicator of the column's
// non-zero cells,
//   sum_i sum_j p_i p_j cos_ij = |U^T p|^2 = |U^T x_k|^2 / T^2, so
//   RAO = 1 - |U^T p|^2 and TRUE = 1 / |U^T p|^2;
//   sum over i != j in S of (1 - cos_ij) = n_c^2 - |U^T b|^2, so
//   DISPAR = (n_c^2 - |U^T b|^2) / (n_c (n_c - 1)).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/measures/column_tally.h"
#include "engine/measures/count_measures.h"
#include "engine/products/cosine_products.h"
#include "engine/readers/count_parser.h"

namespace pm::engine {

struct ColumnMeasures {
  double div_star = 0;
  double div = 0;
  double true_diversity = 0;
  double rao = 0;
  double simpson = 0;
  double shannon = 0;
  double variety = 0;
  double dispar = 0;
  double gini = 0;
  double n_gini = 0;
  std::uint64_t sum = 0;
  std::uint64_t nsub = 0;
  // 1 - GINI and 1 - N_GINI, exact but for one rounding (count_measures.h).
  long double balance = 1;
  long double n_balance = 1;
};

// The twelve from the measures of the counts alone and the three that weigh
// the categories' similarities: DIV = VARIETY (1 - GINI) DISPAR and DIV_STAR =
// NSUB (1 - N_GINI) DISPAR.
ColumnMeasures CombineMeasures(const CountMeasures& counts, double rao, double true_diversity, double dispar);

// How the similarity-weighted measures are computed: the cosine products of
// the rows (cosine_products.h) or the Gram matrix of the categories
// (category_route.h); by default the cheaper for the matrix.
enum class Route {
  kAuto,
  kRows,
  kCategories,
};

// DIV = VARIETY (1 - GINI) DISPAR and DIV_STAR = NSUB (1 - N_GINI) DISPAR
// from the exact balances, multiplied in extended precision: DIV_STAR reaches
// millions with 9 decimals, every digit of which a double product of rounded
// factors would not keep.
inline void SetDiv(ColumnMeasures& m) {
  m.div = static_cast<double>(static_cast<long double>(m.variety) * m.balance * m.dispar);
  m.div_star = static_cast<double>(static_cast<long double>(m.nsub) * m.n_balance * m.dispar);
}

class MeasureEngine final : public RowSink {
 public:
  explicit MeasureEngine(const ProductOptions& options = {});
  ~MeasureEngine() override;

  // Leaves out the cosine products, for a caller that sets RAO, TRUE,
  // DISPAR, DIV and DIV_STAR from similarities of its own. Call before the
  // first row.
  void SkipCosines() { cosines_ = false; }
  // Forces a route (tests and comparisons). Call before the first row.
  void SetRoute(Route route) { route_ = route; }
  // The route taken (valid after Finish).
  Route route_taken() const { return route_taken_; }

  void Row(std::span<const RowEntry> nonzeros, std::size_t columns) override;
  void ExpectCells(std::uint64_t cells) override;

  // The measures of columns 1 ... N in order. Fails (returns false) when no
  // row came, when a column's counts sum to 0 or exceed 2^64 - 1: *error then
  // names the column (line 0).
  bool Finish(std::vector<ColumnMeasures>* measures, InputError* error);

 private:
  bool Cancelled() const;
  void MeasureByRows(std::vector<ColumnMeasures>* measures);
  void MeasureByCategories(std::vector<ColumnMeasures>* measures);

  ProductOptions options_;
  std::uint64_t rows_ = 0;
  std::uint64_t expected_cells_ = 0;
  std::unique_ptr<ColumnTally> tally_;
  std::unique_ptr<CosineProducts> products_;
  bool overflow_ = false;
  bool cosines_ = true;
  Route route_ = Route::kAuto;
  Route route_taken_ = Route::kRows;
  std::vector<std::uint32_t> column_nnz_;  // non-zero cells per column
  double row_pairs_ = 0;                   // sum over rows of nnz^2
  std::size_t overflow_column_ = 0;
};

}  // namespace pm::engine
