// The counts of every column, kept as a distribution instead of a list, in
// memory that grows with the number of counts, not with the number of
// columns times a table.
//
// A column's counts are listed (column, count) until the column has many of
// them; from then on its small counts are tallied in a table of how often
// each occurs, and only its larger counts (the long tail) are listed. A
// thin column (a unit with a few counts, the common case in wide data) thus
// costs its totals and its listed counts; a column with many counts one
// table of kTableLimit counters. That is all the per-column measures need
// (total, number of non-zero cells, Simpson, Shannon, the Gini coefficients).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/readers/count_parser.h"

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
  // The first call ends the adding of rows: it groups the listed counts by
  // column.
  std::vector<ValueRun> Runs(std::size_t column);

 private:
  // Counts below this value are tallied in a column's table, others listed.
  static constexpr std::uint32_t kTableLimit = 128;
  // A column gets a table once it has this many counts listed.
  static constexpr std::uint32_t kTableAfter = 64;
  static constexpr std::uint32_t kNoTable = 0xFFFFFFFFu;

  struct Listed {
    std::uint32_t column;
    std::uint32_t value;
  };
  void Group();

  std::size_t columns_;
  std::vector<std::uint64_t> totals_;
  std::vector<std::uint32_t> listed_count_;  // per column, until grouped
  std::vector<std::uint32_t> table_of_;      // per column: its table or kNoTable
  std::vector<std::uint64_t> tables_;        // kTableLimit occurrences per table
  std::vector<Listed> listed_;
  // After Group: the listed values of column k are values_[start_[k], start_[k + 1]).
  bool grouped_ = false;
  std::vector<std::uint64_t> start_;
  std::vector<std::uint32_t> values_;
};

}  // namespace pm::engine
