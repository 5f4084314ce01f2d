// A similarity or distance matrix between categories given by the user, in
// place of the cosine similarities the engine derives from the counts.
//
// Two forms, told apart by the first line:
// - square: the first line holds a corner field (anything, usually empty) and
//   the K category names; then K lines, each the category's name (the same
//   names in the same order as the first line) and its K values;
// - triples: one `category,category,value` per line; pairs not listed have
//   similarity 0 (distance 1), so that a sparse matrix of tens of thousands
//   of categories stays small. A pair may be given both ways with the same
//   value; a category's pair with itself may be given (similarity 1,
//   distance 0).
// The file is triples when its first line has exactly three fields, the
// first not empty, unless the third is not a number and the next line is the
// first row of a square matrix of two categories (the first category's name
// and two numbers); otherwise it is square.
//
// Names are any text; a name holding a comma or a double quote is written
// between double quotes, with a double quote inside doubled. Blanks around a
// field are dropped. Values are decimal numbers from 0 to 1 (0.25, 1, 1e-3).
// Lines end with CR LF or LF, the last one with or without; a UTF-8 byte
// order mark at the start and blank lines at the end are ignored.
//
// Checked, with the file, line and field of the fault: values outside
// [0, 1] or not numbers, a diagonal that is not similarity 1 (distance 0),
// a pair whose two values differ by more than 1e-9, a pair or name given
// twice, rows that do not follow the first line's names, ragged lines. The
// file is read field by field as it is checked: the first fault stops the
// reading, however long the line that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pm::engine {

enum class MatrixKind { kSimilarity, kDistance };

// The similarities as a symmetric sparse matrix: for every category its
// neighbours (other categories with similarity above 0), in ascending order,
// with their similarities. The diagonal (1) is implied.
struct SimilarityMatrix {
  std::vector<std::string> names;      // the categories, in file order
  std::vector<std::uint64_t> offsets;  // names.size() + 1 entries
  std::vector<std::uint32_t> neighbours;
  std::vector<double> similarity;      // s = 1 - d for a distance file
  std::vector<double> distance;        // d as given, or 1 - s for a similarity file

  std::size_t size() const { return names.size(); }
  std::span<const std::uint32_t> Neighbours(std::size_t i) const {
    return {neighbours.data() + offsets[i], neighbours.data() + offsets[i + 1]};
  }
  std::span<const double> Similarities(std::size_t i) const {
    return {similarity.data() + offsets[i], similarity.data() + offsets[i + 1]};
  }
  std::span<const double> Distances(std::size_t i) const {
    return {distance.data() + offsets[i], distance.data() + offsets[i + 1]};
  }
  // s_ij for i != j (0 when the pair is not listed).
  double At(std::size_t i, std::size_t j) const;
  // d_ij for i != j (1 when the pair is not listed).
  double DistanceAt(std::size_t i, std::size_t j) const;
};

// How messages name line L (from 1) of a text that is not a file, such as
// one made from a caller's pairs; empty: "line L".
using LineNames = std::function<std::string(std::uint64_t line)>;

// Parses the text of a matrix file; file is the name used in messages.
// Returns "" or the reason, "FILE, line L, field F: ...".
std::string ParseSimilarityMatrix(std::string_view text, const std::string& file, MatrixKind kind,
                                  SimilarityMatrix* matrix, const LineNames& line_names = {});

// Reads and parses the file.
std::string ReadSimilarityMatrix(const std::string& path, MatrixKind kind, SimilarityMatrix* matrix);

// The matrix category of every row of the counts. With names (the row keys
// of triples, or a row-name file), by name: every row's name must be in the
// matrix, which may hold more categories than the counts. Without names, by
// position: row i is the matrix's i-th category, and the numbers must match.
// Returns "" or the reason; matrix_file and rows_source name the files.
// by_line: row_names are the lines of rows_source (name i on line i + 1),
// which the messages then give.
std::string MatchCategories(const SimilarityMatrix& matrix, const std::string& matrix_file,
                            const std::vector<std::string>* row_names, std::size_t rows,
                            const std::string& rows_source, std::vector<std::uint32_t>* index,
                            bool by_line = false);

}  // namespace pm::engine
