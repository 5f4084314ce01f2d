// Test support: small count matrices, a generator for them, and the direct
// evaluation of the twelve measures from the full M x M distance matrix
// (O(M^2 N)), written straight from the definitions, against which the
// engine's fast path is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/products/cosine_products.h"
#include "engine/measures/diversity_measures.h"
#include "engine/measures/measure_engine.h"
#include "engine/readers/similarity_matrix.h"

namespace pm::engine::testing {

struct CountMatrix {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<std::uint32_t> cells;  // row-major
  std::uint32_t at(std::size_t i, std::size_t k) const { return cells[i * cols + k]; }
  std::uint32_t& at(std::size_t i, std::size_t k) { return cells[i * cols + k]; }
};

CountMatrix MatrixFromRows(const std::vector<std::vector<std::uint32_t>>& rows);

// The matrix as the engine input text: CR LF between lines, none at the end.
std::string InputText(const CountMatrix& m);

// The measures by the direct definitions.
std::vector<ColumnMeasures> ReferenceMeasures(const CountMatrix& m);

// The measures by the engine's fast path, rows fed one by one, by the route
// given. Fails the current test when the engine refuses the matrix.
std::vector<ColumnMeasures> FastMeasures(const CountMatrix& m, const ProductOptions& options = {},
                                         Route route = Route::kRows);

// The twelve values in field order, SUM and NSUB as doubles.
std::vector<double> Values(const ColumnMeasures& m);
// True when every field holds the same bits (the padding of the long
// doubles aside, which holds no value).
bool SameBits(const ColumnMeasures& a, const ColumnMeasures& b);
extern const char* const kFieldNames[12];

// A deterministic pseudo-random generator, the same on every platform.
class Random final {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t Next();
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  bool Chance(double p) { return static_cast<double>(Next() >> 11) * 0x1.0p-53 < p; }

 private:
  std::uint64_t state_;
};

// Small counts with a long tail: mostly 1-3, sometimes up to `max_count`.
std::uint32_t TailCount(Random& random, std::uint32_t max_count);

// Gives every column a count when the generator left it empty.
void FillEmptyColumns(CountMatrix& m, Random& random);

// rows x cols, about `density` of the cells non-zero with TailCount counts,
// every column with a count.
CountMatrix RandomMatrix(std::size_t rows, std::size_t cols, double density, std::uint32_t max_count,
                         std::uint64_t seed);

// Feeds the rows of `m` to `sink`, their non-zero cells only, as the readers
// do.
void FeedRows(const CountMatrix& m, RowSink& sink);

// The twelve and the extra measures by the engine's fast path, with the
// user's similarity `matrix` when there is one (the cosines then skipped, as
// the engine runs). Fails the current test when the engine refuses.
struct DiversityValues {
  std::vector<ColumnMeasures> twelve;
  ExtraValues extra;
};
DiversityValues FastDiversity(const CountMatrix& m, const DiversityOptions& options,
                              const SimilarityMatrix* matrix, unsigned threads = 2);

}  // namespace pm::engine::testing
