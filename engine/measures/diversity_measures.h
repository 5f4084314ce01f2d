// The diversity measures beyond the twelve: a similarity matrix from the
// user, the generalised Rao-Stirling diversity and similarity-sensitive
// diversity of any order with the Hill numbers of the same orders.
//
// For column k: p_i = x_i / T over the categories present, S; Z the
// similarity matrix (z_ij = cos_ij of the rows of counts, or the user's
// s_ij, z_ii = 1) and d_ij = 1 - z_ij.
//   RAO_A<a>_B<b>  Delta(a, b) = sum over ordered pairs i != j in S of
//                  d_ij^a (p_i p_j)^b (Stirling 2007); a = b = 1 is RAO
//   DZ_<q>         (sum_i p_i (Zp)_i^(q-1))^(1/(1-q)) (Leinster and Cobbold
//                  2012); at q = 1 exp(-sum_i p_i ln (Zp)_i), at q = inf
//                  1 / max_i (Zp)_i
//   HILL_<q>       the same with Z the identity: the Hill numbers (Hill 1973)
// With a user matrix RAO, TRUE, DISPAR, DIV and DIV_STAR of the twelve take
// its similarities in place of the cosines:
//   RAO = 1 - p.Zp, TRUE = 1 / p.Zp, DISPAR = 1 - sum_{i != j in S} z_ij /
//   (n_c (n_c - 1)).
//
// Work per column, n_c categories present: (Zp) costs, with the user's
// matrix, sum over i in S of min(neighbours of i, n_c) (the pairs present in
// both the column and the matrix), and with the cosines the counts of the
// rows of S (over all columns: sum_i nnz(r_i)^2, as the engine's products).
// Delta with a or b other than 1 needs every pair of S: n_c^2 / 2 per column
// (times the row length for the cosines).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/readers/count_parser.h"
#include "engine/measures/diversity_options.h"
#include "engine/measures/measure_engine.h"
#include "engine/readers/similarity_matrix.h"

namespace pm::engine {

// A number as the column names and the help show it: 2, 0.5, inf.
std::string OrderText(double q);

// The extra columns' names in output order: RAO_A<a>_B<b>, then DZ_<q> for
// every order, then HILL_<q> for every order.
std::vector<std::string> ExtraColumnNames(const DiversityOptions& options);

struct ExtraValues {
  std::vector<std::string> names;
  std::vector<double> values;  // by unit: values[k * names.size() + c]
};

// Keeps the counts (8 bytes per non-zero cell) while they stream to the
// measure engine, then computes the extra measures from them.
class DiversityRun final : public RowSink {
 public:
  // threads: 0 for as many as the machine has.
  DiversityRun(const DiversityOptions& options, unsigned threads);
  ~DiversityRun() override;

  // Reads the user's matrix and the row names when the options name them.
  // "" or the reason.
  std::string ReadMatrix();
  // Uses this matrix (tests, and callers that hold the matrix in memory).
  void SetMatrix(SimilarityMatrix matrix);
  // Finish ends early once stop() returns true (called from the thread that
  // runs Finish, before each column it takes): the extra values are then
  // incomplete, for a caller that gives up the run.
  void StopWhen(std::function<bool()> stop) { stop_ = std::move(stop); }

  // The sink for the reader: this object, passing every row on to engine,
  // when the options ask for anything; else engine itself.
  RowSink& Sink(RowSink& engine);
  void Row(std::span<const RowEntry> nonzeros, std::size_t columns) override;

  // After MeasureEngine::Finish succeeded: with a user matrix, matches the
  // categories (by row_names when given, else by position; rows_source
  // names the input in messages) and replaces RAO, TRUE, DISPAR, DIV and
  // DIV_STAR; computes the extra columns. "" or the reason.
  std::string Finish(const std::vector<std::string>* row_names, const std::string& rows_source,
                     std::vector<ColumnMeasures>* measures, ExtraValues* extra);

 private:
  struct Work;

  DiversityOptions options_;
  unsigned threads_;
  RowSink* next_ = nullptr;
  std::function<bool()> stop_;
  std::optional<SimilarityMatrix> matrix_;
  std::optional<std::vector<std::string>> row_names_;  // from -r
  std::size_t columns_ = 0;
  std::vector<std::uint64_t> row_offsets_{0};
  std::vector<RowEntry> cells_;
};

}  // namespace pm::engine
