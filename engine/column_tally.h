// The counts of every column, kept as a distribution instead of a list: a
// table of how often each small count occurs, plus the larger counts of the
// long tail in a list per column. That is all the per-column measures need
// (total, number of non-zero cells, Simpson, Shannon, the Gini coefficients),
// and it takes a fraction of the memory of the counts themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/count_parser.h"

namespace pm::engine {

// `count` non-zero cells of one column that hold `value`.
struct ValueRun {
  std::uint32_t value;
  std::uint64_t count;
};

class ColumnTally final {
 public:
  explicit ColumnTally(std::size_t columns);

  // Adds one row (its non-zero cells, columns below columns()). Returns false,
  // leaving the tally unusable, when a column's total would exceed 2^64 - 1;
  // *column is then that column (from 0).
  bool AddRow(std::span<const RowEntry> nonzeros, std::size_t* column);

  std::size_t columns() const { return columns_; }
  std::uint64_t Total(std::size_t column) const { return totals_[column]; }

  // The non-zero counts of a column in ascending order, equal ones merged.
  // Sorts the column's tail on first use.
  std::vector<ValueRun> Runs(std::size_t column);

 private:
  // Counts below this value are tallied in the table, others listed.
  static constexpr std::uint32_t kTableLimit = 128;

  std::size_t columns_;
  std::vector<std::uint64_t> table_;  // columns_ x kTableLimit occurrences
  std::vector<std::vector<std::uint32_t>> tails_;
  std::vector<std::uint64_t> totals_;
};

}  // namespace pm::engine
