#include "engine/measure_engine.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "engine/count_measures.h"

namespace pm::engine {

MeasureEngine::MeasureEngine(const ProductOptions& options) : options_(options) {}

MeasureEngine::~MeasureEngine() = default;

void MeasureEngine::Row(std::span<const RowEntry> nonzeros, std::size_t columns) {
  if (!tally_) {
    tally_ = std::make_unique<ColumnTally>(columns);
    if (cosines_) {
      products_ = std::make_unique<CosineProducts>(columns, options_);
      products_->Reserve(expected_cells_);
    }
  }
  ++rows_;
  if (overflow_) return;
  if (!tally_->AddRow(nonzeros, &overflow_column_)) {
    overflow_ = true;
    return;
  }
  if (products_) products_->AddRow(nonzeros);
}

void MeasureEngine::ExpectCells(std::uint64_t cells) {
  expected_cells_ = cells;
  if (!products_) return;
  try {
    products_->Reserve(cells);
  } catch (const std::bad_alloc&) {
    // Room for the cells is only set aside to save copies: without it they
    // are grown as they come.
  }
}

bool MeasureEngine::Finish(std::vector<ColumnMeasures>* measures, InputError* error) {
  measures->clear();
  if (!tally_) {
    *error = {1, 0, "the file is empty: no rows, no columns"};
    return false;
  }
  if (overflow_) {
    *error = {0, overflow_column_ + 1, "the column's counts sum to more than 18446744073709551615"};
    return false;
  }
  const std::size_t n = tally_->columns();
  for (std::size_t k = 0; k < n; ++k) {
    if (tally_->Total(k) == 0) {
      *error = {0, k + 1,
                "the column's counts sum to 0 (it is 0 in all " + std::to_string(rows_) +
                    " rows); every column needs at least one count above 0"};
      return false;
    }
  }

  const ColumnNorms norms =
      products_ ? products_->Finish() : ColumnNorms{std::vector<double>(n, 1.0), std::vector<double>(n, 1.0)};
  measures->resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::vector<ValueRun> runs = tally_->Runs(k);
    const CountMeasures counts = MeasureCounts(runs, rows_);
    ColumnMeasures& m = (*measures)[k];
    m.sum = counts.sum;
    m.nsub = counts.nsub;
    m.variety = counts.variety;
    m.simpson = counts.simpson;
    m.shannon = counts.shannon;
    m.gini = counts.gini;
    m.n_gini = counts.n_gini;
    m.balance = counts.balance;
    m.n_balance = counts.n_balance;

    // Mathematically RAO and DISPAR lie in [0, 1] (all cosines of count
    // profiles are in [0, 1]); the clamps only remove rounding noise such as
    // -1e-17 where the exact value is 0.
    const double total = static_cast<double>(counts.sum);
    const double p_norm2 = norms.weighted[k] / (total * total);
    m.rao = std::clamp(1.0 - p_norm2, 0.0, 1.0);
    m.true_diversity = 1.0 / p_norm2;
    if (counts.nsub >= 2) {
      const double nc = static_cast<double>(counts.nsub);
      m.dispar = std::clamp((nc * nc - norms.indicator[k]) / (nc * (nc - 1.0)), 0.0, 1.0);
    }
    // DIV_STAR is the revised form: the number of categories present, not
    // the relative variety, times the balance of the non-zero counts.
    SetDiv(m);
  }
  return true;
}

}  // namespace pm::engine
