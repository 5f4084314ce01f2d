/*
 * Turns a stream of count rows into one set of measures per column. Row feeds the tally and, when
 * cosines are on, the row store behind the products; Finish must come after the last row, rejects
 * input that cannot be measured, then takes one of two routes. The row route reads cosine sums
 * from the products, while the category route takes the stored rows back, regroups them by column
 * and works from a Gram matrix of the rows. A cancel leaves partial results, which Finish
 * discards.
 */
#include "engine/measures/measure_engine.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "engine/measures/category_route.h"
#include "engine/measures/count_measures.h"

namespace pm::engine {

// SetDiv runs last because it derives from fields already in m; the balances are copied so that it
// can be rerun when DISPAR is replaced later.
ColumnMeasures CombineMeasures(const CountMeasures& counts, double rao, double true_diversity, double dispar) {
  ColumnMeasures m;
  m.sum = counts.sum;
  m.nsub = counts.nsub;
  m.variety = counts.variety;
  m.simpson = counts.simpson;
  m.shannon = counts.shannon;
  m.gini = counts.gini;
  m.n_gini = counts.n_gini;
  m.rao = rao;
  m.true_diversity = true_diversity;
  m.dispar = dispar;
  m.balance = counts.balance;
  m.n_balance = counts.n_balance;
  // DIV_STAR is the revised form: the number of categories present, not the
  // relative variety, times the balance of the non-zero counts.
  SetDiv(m);
  return m;
}

MeasureEngine::MeasureEngine(const ProductOptions& options) : options_(options) {}

bool MeasureEngine::Cancelled() const { return options_.cancel != nullptr && options_.cancel->load(); }

// Needs products_ and consumes it, so it can run once.
void MeasureEngine::MeasureByCategories(std::vector<ColumnMeasures>* measures) {
  // The units' cells by column, from the rows kept for the products: row r
  // of the kept (non-empty) rows is category r of G.
  CosineProducts::Rows rows = products_->TakeRows();
  products_.reset();
  const std::size_t n = tally_->columns();
  // Prefix sums: column_nnz_ {2, 1, 3} gives start {0, 2, 3, 6}, so column 1 owns cells[2] alone.
  std::vector<std::uint64_t> start(n + 1, 0);
  for (std::size_t k = 0; k < n; ++k) start[k + 1] = start[k] + column_nnz_[k];
  std::vector<RowEntry> cells(rows.columns.size());
  {
    // Write cursors, one per column; rows are visited in ascending order, so each column's cells
    // end up ascending by category.
    std::vector<std::uint64_t> at(start.begin(), start.end() - 1);
    for (std::size_t r = 0; r + 1 < rows.start.size(); ++r) {
      for (std::uint64_t e = rows.start[r]; e < rows.start[r + 1]; ++e) {
        cells[at[rows.columns[e]]++] = {static_cast<std::uint32_t>(r), rows.counts[e]};
      }
    }
  }
  const std::size_t categories = rows.start.size() - 1;
  // Frees the row copy before the Gram matrix is allocated; the category count had to be read
  // first.
  rows = {};
  std::vector<UnitCells> units(n);
  // The units point into cells, which must not be resized or freed while they are in use.
  for (std::size_t k = 0; k < n; ++k) units[k] = UnitCells(cells.data() + start[k], cells.data() + start[k + 1]);
  GramMatrix gram(categories);
  for (const UnitCells& unit : units) gram.AddUnit(unit);
  const CategoryDistances distances(gram);
  // In slices, with the progress reported (and a cancel seen) between them.
  constexpr std::size_t kSlice = std::size_t{1} << 16;
  // Rounded up: 70000 columns make 2 slices, the second holding 4464.
  const std::size_t slices = (n + kSlice - 1) / kSlice;
  measures->resize(n);
  std::vector<ColumnMeasures> slice;
  for (std::size_t s = 0; s < slices && !Cancelled(); ++s) {
    const std::size_t k0 = s * kSlice;
    const std::size_t k1 = std::min(n, k0 + kSlice);
    // Passes rows_, not categories: all-zero rows count towards M.
    MeasureUnits(std::span<const UnitCells>(units).subspan(k0, k1 - k0), distances, rows_, options_.threads, &slice);
    std::copy(slice.begin(), slice.end(), measures->begin() + static_cast<std::ptrdiff_t>(k0));
    if (options_.progress) options_.progress(s + 1, slices);
  }
}

MeasureEngine::~MeasureEngine() = default;

void MeasureEngine::Row(std::span<const RowEntry> nonzeros, std::size_t columns) {
  if (!tally_) {
    tally_ = std::make_unique<ColumnTally>(columns);
    if (cosines_) {
      products_ = std::make_unique<CosineProducts>(columns, options_);
      products_->Reserve(expected_cells_);
    }
  }
  // Counted even after an overflow or for an all-zero row.
  ++rows_;
  if (overflow_) return;
  // The overflow is remembered here and reported by Finish, since Row returns nothing.
  if (!tally_->AddRow(nonzeros, &overflow_column_)) {
    overflow_ = true;
    return;
  }
  if (products_) {
    products_->AddRow(nonzeros);
    if (column_nnz_.empty()) column_nnz_.assign(columns, 0);
    for (const RowEntry& e : nonzeros) ++column_nnz_[e.column];
    const double nnz = static_cast<double>(nonzeros.size());
    // Rows with 3 and 2 non-zero cells add 9 + 4 = 13, the row route's side of the cost
    // comparison.
    row_pairs_ += nnz * nnz;
  }
}

// Works before or after the first row: Row passes the stored number on when it creates products_.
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
    // A zero total would make the shares p_i divide by zero.
    if (tally_->Total(k) == 0) {
      *error = {0, k + 1,
                "the column's counts sum to 0 (it is 0 in all " + std::to_string(rows_) +
                    " rows); every column needs at least one count above 0"};
      return false;
    }
  }

  double unit_pairs = 0;
  for (const std::uint32_t nnz : column_nnz_) unit_pairs += static_cast<double>(nnz) * nnz;
  // Without products_ there are no kept rows to regroup, so the row route is taken whatever route_
  // says.
  route_taken_ = !products_ ? Route::kRows
                 : route_ == Route::kAuto
                     ? (CategoryRouteCheaper(unit_pairs, row_pairs_, static_cast<std::size_t>(rows_)) ? Route::kCategories
                                                                                                   : Route::kRows)
                     : route_;
  if (route_taken_ == Route::kCategories) {
    MeasureByCategories(measures);
  } else {
    MeasureByRows(measures);
  }
  if (Cancelled()) {
    measures->clear();
    *error = {0, 0, "the computation was cancelled"};
    return false;
  }
  return true;
}

void MeasureEngine::MeasureByRows(std::vector<ColumnMeasures>* measures) {
  const std::size_t n = tally_->columns();

  // Without products the norms of 1 merely keep the divisions below defined; they carry no
  // similarity.
  const ColumnNorms norms =
      products_ ? products_->Finish() : ColumnNorms{std::vector<double>(n, 1.0), std::vector<long double>(n, 1.0L)};
  if (Cancelled()) return;
  measures->resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::vector<ValueRun> runs = tally_->Runs(k);
    const CountMeasures counts = MeasureCounts(runs, rows_);
    // Mathematically RAO and DISPAR lie in [0, 1] (all cosines of count
    // profiles are in [0, 1]); the clamps only remove rounding noise such as
    // -1e-17 where the exact value is 0.
    const double total = static_cast<double>(counts.sum);
    // This is p.Zp: counts 1 and 3 in orthogonal rows give (1 + 9) / 16 = 0.625, so RAO is 0.375
    // and TRUE 1.6.
    const double p_norm2 = norms.weighted[k] / (total * total);
    double dispar = 0;
    if (counts.nsub >= 2) {
      // In extended precision: DIV_STAR multiplies DISPAR by n_c.
      const long double nc = static_cast<long double>(counts.nsub);
      // The indicator sum includes the n_c self-pairs: two categories with cosine 0.5 give (4 - 3)
      // / 2 = 0.5. One category would divide by zero, hence the guard.
      dispar = static_cast<double>(std::clamp((nc * nc - norms.indicator[k]) / (nc * (nc - 1.0L)), 0.0L, 1.0L));
    }
    (*measures)[k] = CombineMeasures(counts, std::clamp(1.0 - p_norm2, 0.0, 1.0), 1.0 / p_norm2, dispar);
  }
}

}  // namespace pm::engine
