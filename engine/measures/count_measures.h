// The measures that depend on one column's counts alone: SUM, NSUB, VARIETY,
// SIMPSON, SHANNON, GINI and N_GINI. Computed from the column's distribution
// (ascending non-zero counts with their multiplicities); sums of integers are
// kept exact, in 128-bit integers, so that only the final division rounds.
#pragma once

#include <cstdint>
#include <span>

#include "engine/measures/column_tally.h"

namespace pm::engine {

struct CountMeasures {
  std::uint64_t sum = 0;   // T
  std::uint64_t nsub = 0;  // n_c
  double variety = 0;      // n_c / M
  double simpson = 0;      // 1 - sum p_i^2
  double shannon = 0;      // -sum p_i ln p_i
  double gini = 0;         // over all M values
  double n_gini = 0;       // over the n_c non-zero values; 0 when n_c = 1
  // 1 - GINI and 1 - N_GINI with the subtraction done in the integers, so
  // that a coefficient near 1 loses no digits of its balance.
  long double balance = 1;
  long double n_balance = 1;
};

// runs: the column's non-zero counts, ascending, equal values merged; their
// total must be above 0 and fit 64 bits. rows: M, all rows of the matrix
// (all-zero rows included), at least the number of non-zero counts.
CountMeasures MeasureCounts(std::span<const ValueRun> runs, std::uint64_t rows);

}  // namespace pm::engine
