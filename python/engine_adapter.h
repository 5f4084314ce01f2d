// The engine as the Python module sees it: counts go in one category (row)
// at a time, the measures of every unit (column) come out as plain vectors.
// This is the one file of the module that knows the engine's own classes: it
// wires them as the plurimet program does (the measure engine fed row by row,
// the extra measures beside it, the same column names), so that every value
// is the program's own double.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace plurimet::python {

// Largest count one cell may hold (the program's limit).
inline constexpr std::uint64_t kLargestCount = 4294967295u;

// One non-zero cell of a category: the unit (column, from 0) and its count.
struct Cell {
  std::uint32_t unit;
  std::uint32_t count;
};

// A similarity matrix between categories, held as the program holds a read
// matrix file: for every category its neighbours with a similarity above 0,
// ascending, and those similarities (i != j; the diagonal is 1).
struct Similarities {
  std::vector<std::string> names;      // empty: the categories match by position
  std::size_t size = 0;                // number of categories
  std::vector<std::uint64_t> offsets;  // size + 1 entries
  std::vector<std::uint32_t> neighbours;
  std::vector<double> similarity;
};

// Builds one from the pairs i < j, each pair once, similarities in (0, 1].
// The pairs may come in any order.
Similarities SimilaritiesFromPairs(std::size_t size, std::vector<std::string> names,
                                   std::span<const std::uint32_t> low, std::span<const std::uint32_t> high,
                                   std::span<const double> similarity);

struct Request {
  unsigned threads = 0;  // 0: as many as the machine has
  std::optional<double> alpha;
  std::optional<double> beta;
  std::vector<double> orders;  // infinity for inf
  std::shared_ptr<const Similarities> matrix;  // the user's similarities, or none
  // The categories' names, for matching them with a named matrix (else by
  // position).
  std::optional<std::vector<std::string>> category_names;
  // Ends the run early (the run then throws Stopped).
  const std::atomic<bool>* stop = nullptr;
  // Blocks of the products done, and their number; from the thread that
  // runs Finish.
  std::function<void(std::size_t done, std::size_t total)> progress;
};

// The twelve measures' names, in the program's order.
const std::vector<std::string>& MeasureNames();
// The extra columns' names for these options, in the program's order.
std::vector<std::string> ExtraNames(std::optional<double> alpha, std::optional<double> beta,
                                    const std::vector<double>& orders);

struct Results {
  std::size_t units = 0;
  // By unit: the ten measures of floating point, DIV_STAR ... N_GINI.
  std::vector<double> measures;  // units x 10
  std::vector<std::uint64_t> sum;
  std::vector<std::uint64_t> nsub;
  std::vector<std::string> extra_names;
  std::vector<double> extra;  // units x extra_names.size()
};

// A fault of the data the engine found; unit is the unit it concerns (from
// 0) or npos for the whole matrix.
class EngineError : public std::runtime_error {
 public:
  EngineError(const std::string& what, std::size_t unit) : std::runtime_error(what), unit_(unit) {}
  std::size_t unit() const { return unit_; }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  std::size_t unit_;
};

// The run was stopped through Request::stop.
class Stopped : public std::runtime_error {
 public:
  Stopped() : std::runtime_error("stopped") {}
};

class Computation {
 public:
  Computation(const Request& request, std::size_t units);
  ~Computation();
  Computation(const Computation&) = delete;
  Computation& operator=(const Computation&) = delete;

  // At most this many non-zero cells will come, before the first row.
  void ExpectCells(std::uint64_t cells);
  // The next category: its non-zero cells in ascending unit order.
  void Row(std::span<const Cell> cells);
  // The measures of every unit. Throws EngineError or Stopped.
  Results Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plurimet::python
