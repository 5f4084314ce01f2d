// What the command line asks of the diversity measures beyond the twelve
// (diversity_measures.h): a similarity or distance matrix from the user, the
// exponents of the generalised Rao-Stirling diversity and the orders of the
// similarity-sensitive diversity and the Hill numbers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/readers/similarity_matrix.h"

namespace pm::engine {

struct DiversityOptions {
  std::optional<std::string> matrix_file;  // -d or -s
  MatrixKind matrix_kind = MatrixKind::kSimilarity;
  std::optional<double> alpha;   // -a; 1 when only -b is given
  std::optional<double> beta;    // -b; 1 when only -a is given
  std::vector<double> orders;    // -q; infinity for inf
  // -r: the names of the grid's rows, one per line, matched with the
  // matrix's categories (without it, by position; triples name their rows).
  std::optional<std::string> row_names_file;

  bool RaoStirling() const { return alpha.has_value() || beta.has_value(); }
  bool ExtraColumns() const { return RaoStirling() || !orders.empty(); }
  bool Active() const { return matrix_file.has_value() || ExtraColumns(); }
};

}  // namespace pm::engine
