// The engine for language bindings (Python through pybind11, R through
// Rcpp): what a binding includes, and nothing else of engine/.
//
// The measures of every unit (column) of a matrix of counts, categories
// (rows) by units: the twelve (DIV_STAR, DIV, TRUE, RAO, SIMPSON, SHANNON,
// VARIETY, DISPAR, GINI, N_GINI, SUM, NSUB) and, when asked, the toolbox's
// extra columns (RAO_A<a>_B<b>, DZ_<q>, HILL_<q>), computed by the code the
// plurimet program runs, with its values to the last bit.
//
// The category route's pieces are exposed for a distributed caller: each
// part (a set of units) computes its exact Gram matrix, the parts' matrices
// are added in any order, and each part's units are then measured against
// the sum. The results are the same bits as one process taking the category
// route over all units (Options::route), for any split and thread count.
//
// Failures throw pm::EngineError with the engine's message (which unit,
// which category, which value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pm {

class EngineError : public std::runtime_error {
 public:
  static constexpr std::size_t kNoUnit = static_cast<std::size_t>(-1);
  explicit EngineError(const std::string& message, std::size_t unit = kNoUnit, std::string fault = {})
      : std::runtime_error(message), unit_(unit), fault_(fault.empty() ? message : std::move(fault)) {}
  // The unit the fault is in (from 0), or kNoUnit.
  std::size_t unit() const { return unit_; }
  // The fault without its place (what() names the input and the unit): for
  // a caller that names the unit its own way.
  const std::string& fault() const { return fault_; }

 private:
  std::size_t unit_;
  std::string fault_;
};

// Counts in compressed sparse column form: unit k's cells are
// [start[k], start[k + 1]) of category and count, categories ascending, each
// at most once per unit. categories: M, all categories (all-zero ones count
// for VARIETY and GINI).
struct SparseCounts {
  std::size_t categories = 0;
  std::span<const std::uint64_t> start;  // units + 1 entries, start[0] = 0
  std::span<const std::uint32_t> category;
  std::span<const std::uint32_t> count;
};

// Similarities (or distances) between the categories, given by the user in
// place of the cosines of the rows of counts: category i of the matrix is
// category i of the counts. Pairs not listed have similarity 0 (distance 1);
// a pair may be listed both ways with the same value.
struct Similarities {
  std::vector<std::string> names;  // one per category, for messages
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> second;
  std::vector<double> value;       // in [0, 1]
  bool distances = false;
};

enum class MeasureRoute { kAuto, kRows, kCategories };

struct Options {
  std::optional<Similarities> similarities;
  std::optional<double> alpha;  // RAO_A<a>_B<b>; 1 when only beta is given
  std::optional<double> beta;
  std::vector<double> orders;   // DZ_<q> and HILL_<q>; infinity for inf
  unsigned threads = 0;         // 0: all cores
  MeasureRoute route = MeasureRoute::kAuto;
  // Polled from the calling thread while the products and the extra
  // measures are computed (at least every few hundred milliseconds on large
  // inputs): true ends the call with EngineError("the computation was
  // cancelled").
  std::function<bool()> cancelled;
  // The share of the products done, 0 to 1, from the calling thread.
  std::function<void(double)> progress;
};

struct Results {
  std::vector<std::string> columns;  // the twelve, then the extra ones
  std::size_t units = 0;
  std::vector<double> values;        // units x columns, unit after unit
  std::vector<std::uint64_t> sums;   // SUM of every unit as a whole number
  double At(std::size_t unit, std::size_t column) const { return values[unit * columns.size() + column]; }
};

Results Measure(const SparseCounts& counts, const Options& options = {});

// Dense counts, categories x units, by columns (column-major) or by rows.
Results MeasureDense(std::span<const std::uint32_t> counts, std::size_t categories, std::size_t units,
                     bool column_major, const Options& options = {});

// Triples (category key, unit key, count), as the program's -t input: keys
// ordered by value when all are whole numbers, else by first appearance;
// counts of a pair given twice add up. *unit_keys receives the units' keys
// in the results' order; with similarities, categories match by name.
Results MeasureTriples(std::span<const std::string> category_keys, std::span<const std::string> unit_keys,
                       std::span<const std::uint32_t> counts, const Options& options = {},
                       std::vector<std::string>* result_unit_keys = nullptr);

// One non-zero count of a category: the unit (from 0) and the count.
struct UnitCount {
  std::uint32_t unit;
  std::uint32_t count;
};

// The counts given category after category, for a caller that reads them
// from a form of its own (a binding's arrays, in place): every category's
// non-zero counts, units ascending, then Finish. Measure, MeasureDense and
// MeasureTriples feed one of these.
class CategoryRows {
 public:
  CategoryRows(std::size_t units, const Options& options = {});
  ~CategoryRows();
  CategoryRows(const CategoryRows&) = delete;
  CategoryRows& operator=(const CategoryRows&) = delete;

  // At most this many non-zero counts will come in all (before the first
  // category): memory for them is set aside at once.
  void ExpectCells(std::uint64_t cells);
  void Row(std::span<const UnitCount> counts);
  // The measures of every unit. Throws EngineError (a unit whose counts sum
  // to 0, no categories, a cancelled call); once only.
  Results Finish();

 private:
  struct State;
  friend Results MeasureTriples(std::span<const std::string>, std::span<const std::string>,
                                std::span<const std::uint32_t>, const Options&, std::vector<std::string>*);
  std::unique_ptr<State> state_;
};

// The exact Gram matrix G = R R^T of the categories over a set of units.
class CategoryGram {
 public:
  explicit CategoryGram(std::size_t categories);
  ~CategoryGram();
  CategoryGram(CategoryGram&&) noexcept;
  CategoryGram& operator=(CategoryGram&&) noexcept;

  // G of the units of `part` (part.categories categories).
  static CategoryGram Of(const SparseCounts& part);
  // Adds another part's G (the same categories); the order of additions
  // never changes the sum.
  void Add(const CategoryGram& other);
  std::size_t categories() const;
  // G's upper triangle row after row, each value as two 64-bit words (low,
  // high): to send between processes.
  std::vector<std::uint64_t> Words() const;
  static CategoryGram FromWords(std::size_t categories, std::span<const std::uint64_t> words);

 private:
  struct Impl;
  friend Results MeasureWithGram(const CategoryGram&, const SparseCounts&, const Options&);
  std::unique_ptr<Impl> impl_;
};

// The twelve measures of the units of `part` from G summed over all units
// (part.categories must be G's). Options: threads and cancelled only.
Results MeasureWithGram(const CategoryGram& total, const SparseCounts& part, const Options& options = {});

}  // namespace pm
