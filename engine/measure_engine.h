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

#include "engine/column_tally.h"
#include "engine/cosine_products.h"
#include "engine/count_parser.h"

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

  void Row(std::span<const RowEntry> nonzeros, std::size_t columns) override;
  void ExpectCells(std::uint64_t cells) override;

  // The measures of columns 1 ... N in order. Fails (returns false) when no
  // row came, when a column's counts sum to 0 or exceed 2^64 - 1: *error then
  // names the column (line 0).
  bool Finish(std::vector<ColumnMeasures>* measures, InputError* error);

 private:
  ProductOptions options_;
  std::uint64_t rows_ = 0;
  std::uint64_t expected_cells_ = 0;
  std::unique_ptr<ColumnTally> tally_;
  std::unique_ptr<CosineProducts> products_;
  bool overflow_ = false;
  bool cosines_ = true;
  std::size_t overflow_column_ = 0;
};

}  // namespace pm::engine
