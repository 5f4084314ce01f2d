/*
 * Splits each row's counts between one flat table and a list per column, then joins both into
 * ascending runs when a column is read.
 */
#include "engine/column_tally.h"

#include "engine/radix_sort.h"

namespace pm::engine {

ColumnTally::ColumnTally(std::size_t columns)
    : columns_(columns), table_(columns * kTableLimit, 0), tails_(columns), totals_(columns, 0) {}

bool ColumnTally::AddRow(std::span<const RowEntry> nonzeros, std::size_t* column) {
  for (const RowEntry& e : nonzeros) {
    // The wrapped sum is stored even on overflow, and earlier cells of the row are already
    // tallied, so a failed row cannot be undone.
    if (__builtin_add_overflow(totals_[e.column], std::uint64_t{e.count}, &totals_[e.column])) {
      *column = e.column;
      return false;
    }
    if (e.count < kTableLimit) {
      ++table_[std::size_t{e.column} * kTableLimit + e.count];
    } else {
      tails_[e.column].push_back(e.count);
    }
  }
  return true;
}

std::vector<ValueRun> ColumnTally::Runs(std::size_t column) {
  std::vector<ValueRun> runs;
  const std::uint64_t* row = &table_[column * kTableLimit];
  for (std::uint32_t v = 1; v < kTableLimit; ++v) {
    if (row[v] != 0) runs.push_back({v, row[v]});
  }
  std::vector<std::uint32_t>& tail = tails_[column];
  RadixSort(tail);
  for (const std::uint32_t v : tail) {
    // Tail values are 128 or more, so appending keeps the order: 130, 130, 200 become {130, 2},
    // {200, 1}.
    if (!runs.empty() && runs.back().value == v) {
      ++runs.back().count;
    } else {
      runs.push_back({v, 1});
    }
  }
  return runs;
}

}  // namespace pm::engine
