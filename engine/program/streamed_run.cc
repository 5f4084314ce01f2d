/*
 * Computes each unit's measures from a triples file by reading it twice through one descriptor.
 * ReadAll feeds blocks to a TripleParser, whose handler turns a triple's row into a category id
 * and gathers one unit's counts in UnitCellsBuilder; a change of column closes the unit. The first
 * pass builds G, the costs and the order flags and fills Categories; the second only looks ids up
 * there and maps them to result rows. Nothing is written until the first pass has accepted the
 * file.
 */
#include "engine/program/streamed_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "engine/measures/category_route.h"
#include "engine/output/results_format.h"
#include "engine/readers/count_parser.h"
#include "engine/readers/triple_parser.h"

namespace pm::engine {
namespace {

// Units computed and written together in pass 2.
constexpr std::size_t kBatchUnits = 1 << 14;

// The categories by key, ids in order of first appearance.
struct Categories {
  std::unordered_map<std::string, std::uint32_t> ids;
  std::vector<std::string> texts;
  bool all_numbers = true;
  std::string last;
  std::uint32_t last_id = 0;

  // Keys that are small whole numbers written plainly, found by value:
  // by_number[v] is the id + 1 of key v, or 0.
  std::vector<std::uint32_t> by_number;

  // The id of `key`, or none when unknown and `add` is false.
  std::optional<std::uint32_t> Id(std::string_view key, bool add) {
    // Before the first key, `last` is empty and would match an empty key that has no id yet, hence
    // the check on texts.
    if (!texts.empty() && key == last) return last_id;
    std::uint32_t value = 0;
    // At most six digits keep the table under a million entries. A leading zero rules a key out,
    // so "07" and "7" stay two categories.
    const bool plain = !key.empty() && key.size() <= 6 && (key[0] != '0' || key.size() == 1) &&
                       std::all_of(key.begin(), key.end(), [&value](char c) {
                         value = value * 10 + static_cast<std::uint32_t>(c - '0');
                         return c >= '0' && c <= '9';
                       });
    if (plain && value < by_number.size() && by_number[value] != 0) return by_number[value] - 1;
    auto it = ids.find(std::string(key));
    if (it == ids.end()) {
      if (!add) return std::nullopt;
      it = ids.emplace(std::string(key), static_cast<std::uint32_t>(texts.size())).first;
      texts.emplace_back(key);
      all_numbers = all_numbers && IsKeyNumber(key);
    }
    // The first lookup goes through the hash map and fills the table for later ones: key 12 with
    // id 0 stores 1 in by_number[12].
    if (plain) {
      if (value >= by_number.size()) by_number.resize(value + 1, 0);
      by_number[value] = it->second + 1;
    }
    last.assign(key);
    last_id = it->second;
    return last_id;
  }
};

// The cells of the unit being read: counts of a category given twice added.
class UnitCellsBuilder final {
 public:
  // Raising the stamp makes every slot stale at once, so starting a unit costs nothing per
  // category.
  void Start() {
    ++stamp_;
    cells_.clear();
  }
  // false when the sum passes the largest count accepted.
  bool Add(std::uint32_t category, std::uint32_t count) {
    // New slots hold 0, which no started unit has as its stamp, so they read as unused.
    if (category >= slot_.size()) {
      slot_.resize(std::max<std::size_t>(category + 1, 2 * slot_.size()), 0);
      place_.resize(slot_.size(), 0);
    }
    if (slot_[category] == stamp_) {
      RowEntry& cell = cells_[place_[category]];
      // Added in 64 bits, since two 32-bit counts can pass the 32-bit range before the check.
      const std::uint64_t sum = std::uint64_t{cell.count} + count;
      if (sum > kMaxCount) return false;
      cell.count = static_cast<std::uint32_t>(sum);
      return true;
    }
    slot_[category] = stamp_;
    place_[category] = static_cast<std::uint32_t>(cells_.size());
    cells_.push_back({category, count});
    return true;
  }
  // The cells, categories ascending.
  std::vector<RowEntry>& Sorted() {
    // Sorting moves the cells away from the places recorded in place_, so Add must not be called
    // again before the next Start.
    std::sort(cells_.begin(), cells_.end(), [](const RowEntry& a, const RowEntry& b) { return a.column < b.column; });
    return cells_;
  }

 private:
  std::uint64_t stamp_ = 0;
  std::vector<std::uint64_t> slot_;
  std::vector<std::uint32_t> place_;
  std::vector<RowEntry> cells_;
};

// Reads the whole file through a parser with a handler. "" or the message.
std::string ReadAll(int fd, const StreamSettings& settings, const char* pass, TripleParser& parser, bool* stopped) {
  const std::string& input = settings.input;
  std::vector<char> buffer(1 << 20);
  std::uint64_t done = 0;
  for (;;) {
    ssize_t got;
    do {
      got = ::read(fd, buffer.data(), buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return "cannot read the input file " + input + ": " + std::strerror(errno);
    if (got == 0) break;
    done += static_cast<std::uint64_t>(got);
    if (settings.progress) settings.progress(pass, done);
    if (!parser.Feed(buffer.data(), static_cast<std::size_t>(got))) {
      // A deliberate stop also returns "", so the caller has to look at *stopped before it takes
      // the pass as complete.
      if (*stopped) return "";
      return DescribeInputError(input, parser.error());
    }
  }
  if (!parser.FinishHanded()) return DescribeInputError(input, parser.error());
  return "";
}

// A handler's answer that stops pass 1 without an error: the file is not
// for streaming.
constexpr const char* kStop = "stop";

}  // namespace

StreamResult RunStreamed(int fd, const StreamSettings& settings, const std::function<int(const std::string&)>& write) {
  StreamResult result;
  // Pass 1: the categories, G (by category id), the units' order and the
  // routes' costs.
  Categories categories;
  GramMatrix gram(0);
  std::vector<std::uint64_t> category_nnz;
  double unit_pairs = 0;
  std::uint64_t units = 0;
  std::uint64_t count_sum = 0;
  std::string unit_key;
  bool all_numbers = true;
  bool number_order = true;
  bool byte_order = true;
  bool refused = false;  // a unit sums to 0, or a count given twice passes the largest
  bool stopped = false;
  UnitCellsBuilder unit;
  auto end_unit = [&] {
    std::vector<RowEntry>& cells = unit.Sorted();
    if (cells.empty()) refused = true;  // the in-memory path names it
    // Cells are sorted, so the last one has the highest id. Doubling keeps growth rare: with 4
    // categories held and id 5 arriving, G grows to max(6, 8) = 8.
    if (!cells.empty() && cells.back().column >= gram.categories()) {
      gram.Grow(std::min(std::max<std::size_t>(cells.back().column + 1, 2 * gram.categories()), kMaxRouteCategories));
    }
    gram.AddUnit(cells);
    const double n = static_cast<double>(cells.size());
    // A unit with n categories costs n * n pairs, so 3 categories add 9; category_nnz gathers the
    // matching figure for the other route.
    unit_pairs += n * n;
    for (const RowEntry& cell : cells) {
      if (cell.column >= category_nnz.size()) category_nnz.resize(cell.column + 1, 0);
      ++category_nnz[cell.column];
    }
  };
  {
    TripleParser pass1;
    pass1.HandTriplesTo([&](const TripleFields& t) -> std::string {
      const std::uint32_t id = *categories.Id(t.row, true);
      if (categories.texts.size() > kMaxRouteCategories) {  // the row route's: G would not fit
        stopped = true;
        return kStop;
      }
      if (units == 0 || t.column != unit_key) {
        // The finished unit is closed and compared before unit_key is overwritten. Both
        // comparisons are strict, so a key that comes back later breaks the order too.
        if (units > 0) {
          end_unit();
          byte_order = byte_order && unit_key < t.column;
          number_order = number_order && NumberLess(unit_key, t.column);
        }
        all_numbers = all_numbers && IsKeyNumber(t.column);
        // Stops only when neither order can still hold. Units 9, 10 break byte order but go on by
        // value; a later key "a" then ends the pass.
        if (!byte_order && (!number_order || !all_numbers)) {
          stopped = true;
          return kStop;
        }
        unit_key.assign(t.column);
        unit.Start();
        ++units;
      }
      count_sum += t.count;
      // Zero counts make no cell, though their category and unit are still registered. A refusal
      // does not end the pass, so a malformed line further on is still reported.
      if (t.count != 0 && !unit.Add(id, t.count)) refused = true;
      return "";
    });
    if (std::string message = ReadAll(fd, settings, "reading", pass1, &stopped); !message.empty()) {
      result.status = StreamStatus::kFailed;
      result.message = std::move(message);
      return result;
    }
    if (stopped) return result;
    // No later triple closes the last unit.
    end_unit();
  }
  const std::size_t m = categories.texts.size();
  double category_pairs = 0;
  for (const std::uint64_t nnz : category_nnz) category_pairs += static_cast<double>(nnz) * static_cast<double>(nnz);
  // Keys 10, 9 are in byte order but not in order of value, so when all keys are numbers they are
  // turned down here. The status is still kNotStreamable.
  if (refused || !(all_numbers ? number_order : byte_order) || !CategoryRouteCheaper(unit_pairs, category_pairs, m) ||
      (settings.csv && settings.labels != nullptr && settings.labels->size() != units)) {
    return result;  // computed in memory, which also names any fault
  }

  // The categories in the order of the results' rows: by value when every
  // key is a whole number, else by first appearance; G in that order.
  std::vector<std::uint32_t> by_position(m);
  std::iota(by_position.begin(), by_position.end(), 0u);
  if (categories.all_numbers) {
    std::sort(by_position.begin(), by_position.end(), [&](std::uint32_t a, std::uint32_t b) {
      return NumberLess(categories.texts[a], categories.texts[b]);
    });
  }
  // The inverse of by_position: keys 10, 2, 7 get ids 0, 1, 2, by_position is {1, 2, 0} and
  // position is {2, 0, 1}.
  std::vector<std::uint32_t> position(m);
  for (std::size_t p = 0; p < m; ++p) position[by_position[p]] = static_cast<std::uint32_t>(p);
  // Categories seen only with zero counts never reached AddUnit, so G may not cover them yet.
  gram.Grow(m);
  std::optional<CategoryDistances> distances;
  {
    const GramMatrix ordered = gram.Permuted(position);
    gram = GramMatrix(0);
    distances.emplace(ordered);
  }

  // Pass 2: every unit's measures, written batch by batch.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    result.status = StreamStatus::kFailed;
    result.message = "cannot read the input file " + settings.input + " again: " + std::strerror(errno);
    return result;
  }
  std::string text = settings.csv ? FormatCsv({}, {}) : std::string();
  std::vector<RowEntry> batch_cells;
  // Unit u's cells run from batch_start[u] to batch_start[u + 1]; units of 3 and 2 cells give {0,
  // 3, 5}.
  std::vector<std::size_t> batch_start{0};
  std::vector<std::string> batch_keys;  // the csv's labels when no label file gives them
  std::size_t batch_units = 0;
  std::vector<ColumnMeasures> measures;
  std::uint64_t written = 0;
  std::uint64_t units2 = 0;
  std::uint64_t count_sum2 = 0;
  int write_error = 0;
  auto flush = [&] {
    // The views point into batch_cells, so they are made only now, when the batch has stopped
    // growing.
    std::vector<UnitCells> cells(batch_units);
    for (std::size_t u = 0; u < cells.size(); ++u) {
      cells[u] = UnitCells(batch_cells.data() + batch_start[u], batch_cells.data() + batch_start[u + 1]);
    }
    MeasureUnits(cells, *distances, m, settings.threads, &measures);
    for (std::size_t u = 0; u < cells.size(); ++u) {
      ++written;
      if (settings.csv) {
        // `written` counts across batches and indexes the label file's names, while batch_keys
        // starts again with each batch.
        AppendCsvLine(measures[u], settings.labels ? (*settings.labels)[written - 1] : batch_keys[u], written, text);
      } else {
        text += FormatResultLine(measures[u]);
      }
    }
    batch_cells.clear();
    batch_start.assign(1, 0);
    batch_keys.clear();
    batch_units = 0;
    // After a failed write the pass reads on without writing; the error is reported once the
    // totals have been checked.
    if (write_error == 0) write_error = write(text);
    text.clear();
  };
  auto end_unit2 = [&] {
    const std::vector<RowEntry>& cells = unit.Sorted();
    batch_cells.insert(batch_cells.end(), cells.begin(), cells.end());
    batch_start.push_back(batch_cells.size());
    if (++batch_units == kBatchUnits) flush();
  };
  TripleParser pass2;
  bool changed = false;
  pass2.HandTriplesTo([&](const TripleFields& t) -> std::string {
    // Nothing is added in this pass: a key the first pass did not see means the file changed.
    const std::optional<std::uint32_t> id = categories.Id(t.row, false);
    if (!id) changed = true;
    if (units2 == 0 || t.column != unit_key) {
      // Must come before the new key is stored: it may flush, and flush clears batch_keys.
      if (units2 > 0) end_unit2();
      unit_key.assign(t.column);
      if (settings.csv && settings.labels == nullptr) batch_keys.emplace_back(t.column);
      unit.Start();
      ++units2;
    }
    count_sum2 += t.count;
    // Testing `changed` first keeps an empty id from being dereferenced. Cells are added by result
    // row, so sorting puts them in the order of the permuted G.
    if (changed || (t.count != 0 && !unit.Add(position[*id], t.count))) {
      changed = true;
      return "the file changed while it was read";
    }
    return "";
  });
  if (std::string message = ReadAll(fd, settings, "computing", pass2, &stopped); !message.empty()) {
    result.status = StreamStatus::kFailed;
    result.message = std::move(message);
    return result;
  }
  end_unit2();
  // Checked before the last flush, so a mismatch leaves the final batch unwritten; earlier batches
  // are already out.
  if (units2 != units || count_sum2 != count_sum) {
    result.status = StreamStatus::kFailed;
    result.message = settings.input + ": the file changed while it was read";
    return result;
  }
  flush();
  if (write_error != 0) {
    result.status = StreamStatus::kFailed;
    result.message = "cannot write the result file " + settings.output + ": " + std::strerror(write_error);
    return result;
  }
  result.status = StreamStatus::kDone;
  return result;
}

}  // namespace pm::engine
