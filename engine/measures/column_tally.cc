/*
 * Collects each column's counts row by row, then returns them as sorted runs of equal values.
 * AddRow puts a count either in the shared list or in its column's table, and Runs merges the two
 * sources. All rows must be in before the first Runs, because grouping releases the list that
 * AddRow appends to.
 */
#include "engine/measures/column_tally.h"

#include <algorithm>

#include "engine/measures/radix_sort.h"

namespace pm::engine {

ColumnTally::ColumnTally(std::size_t columns)
    : columns_(columns), totals_(columns, 0), listed_count_(columns, 0), table_of_(columns, kNoTable) {}

bool ColumnTally::AddRow(std::span<const RowEntry> nonzeros, std::size_t* column) {
  for (const RowEntry& e : nonzeros) {
    if (__builtin_add_overflow(totals_[e.column], std::uint64_t{e.count}, &totals_[e.column])) {
      *column = e.column;
      return false;
    }
    std::uint32_t table = table_of_[e.column];
    // A column with only large counts gets no table, however many it has. Small counts listed
    // before the table existed stay in the list.
    if (table == kNoTable && e.count < kTableLimit && listed_count_[e.column] >= kTableAfter) {
      // Tables lie end to end, so the size gives the next number: 256 / 128 = 2.
      table = table_of_[e.column] = static_cast<std::uint32_t>(tables_.size() / kTableLimit);
      tables_.resize(tables_.size() + kTableLimit, 0);
    }
    if (table != kNoTable && e.count < kTableLimit) {
      ++tables_[std::size_t{table} * kTableLimit + e.count];
    } else {
      listed_.push_back({e.column, e.count});
      ++listed_count_[e.column];
    }
  }
  return true;
}

void ColumnTally::Group() {
  grouped_ = true;
  start_.assign(columns_ + 1, 0);
  // Listed counts of 2, 0 and 3 give starts 0, 2, 2, 5; the second column's range is empty.
  for (std::size_t k = 0; k < columns_; ++k) start_[k + 1] = start_[k] + listed_count_[k];
  values_.resize(listed_.size());
  std::vector<std::uint64_t> fill(start_.begin(), start_.end() - 1);
  for (const Listed& e : listed_) values_[fill[e.column]++] = e.value;
  // Swapping with an empty vector frees the memory, which clear would keep.
  std::vector<Listed>().swap(listed_);
  std::vector<std::uint32_t>().swap(listed_count_);
}

std::vector<ValueRun> ColumnTally::Runs(std::size_t column) {
  if (!grouped_) Group();
  std::uint32_t* first = values_.data() + start_[column];
  std::uint32_t* last = values_.data() + start_[column + 1];
  if (last - first > 256) {
    std::vector<std::uint32_t> sorted(first, last);
    RadixSort(sorted);
    std::copy(sorted.begin(), sorted.end(), first);
  } else {
    std::sort(first, last);
  }
  std::vector<ValueRun> runs;
  auto add = [&runs](std::uint32_t value, std::uint64_t count) {
    // Merges only neighbours, so values must arrive in ascending order.
    if (!runs.empty() && runs.back().value == value) {
      runs.back().count += count;
    } else {
      runs.push_back({value, count});
    }
  };
  // The table's small counts merged with the listed ones, in ascending order.
  const std::uint32_t table = table_of_[column];
  if (table != kNoTable) {
    const std::uint64_t* row = &tables_[std::size_t{table} * kTableLimit];
    for (std::uint32_t v = 1; v < kTableLimit; ++v) {
      while (first != last && *first < v) add(*first++, 1);
      // Listed values equal to v come after this and join the same run.
      if (row[v] != 0) add(v, row[v]);
    }
  }
  while (first != last) add(*first++, 1);
  return runs;
}

}  // namespace pm::engine
