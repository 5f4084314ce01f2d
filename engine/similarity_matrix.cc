/*
 * Turns the text of a similarity or distance file into a sparse symmetric matrix over named
 * categories, and matches data rows with those categories. Parse cuts the text into lines and
 * picks a layout from the first one; Square or Triples checks the values and collects the pairs
 * with similarity above 0, and Build lays them out as one sorted neighbour list per category,
 * which At and DistanceAt search. Errors travel as strings, "" meaning success, and the first one
 * found ends the work. After an error the matrix may be partly filled, so it is usable only after
 * "".
 */
#include "engine/similarity_matrix.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "engine/quoted_field.h"
#include "engine/triple_parser.h"

namespace pm::engine {
namespace {

// Two values of one pair, or a diagonal and its ideal, may differ by this
// much: matrices computed elsewhere and printed in decimals are not exact.
constexpr double kTolerance = 1e-9;

// Returns a view into text, so nothing is copied; a text of blanks alone gives an empty view,
// which is how Parse recognises blank lines.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

class Parser {
 public:
  Parser(const std::string& file, MatrixKind kind) : file_(file), kind_(kind) {}

  std::string Parse(std::string_view text, SimilarityMatrix* matrix);

 private:
  // One pair of different categories. Storing the smaller id as low makes A,B and B,A compare
  // equal, so both directions of a pair meet after sorting; reversed remembers which way the line
  // gave it.
  struct Entry {
    std::uint32_t low, high;  // category ids, low < high
    double similarity;
    double distance;  // as given in a distance file, else 1 - similarity
    std::uint64_t line;
    std::uint32_t field;    // of the value
    bool reversed;          // given as high,low
  };

  std::string Error(std::uint64_t line, std::uint32_t field, const std::string& what) const {
    std::string out = file_ + ", line " + std::to_string(line);
    if (field != 0) out += ", field " + std::to_string(field);
    return out + ": " + what;
  }
  // Splits a line into fields; "" or the error.
  std::string Split(std::string_view line, std::uint64_t number, std::vector<std::string>* fields) const;
  // A value as read, as a similarity and a distance; "" or the error.
  std::string Value(std::string_view text, std::uint64_t line, std::uint32_t field, double* similarity,
                    double* distance) const;
  std::string Square(const std::vector<std::string_view>& lines, SimilarityMatrix* matrix);
  std::string Triples(const std::vector<std::string_view>& lines, SimilarityMatrix* matrix);
  void Build(std::vector<Entry>& entries, SimilarityMatrix* matrix) const;

  // Held by reference, so the caller's string must outlive the parser.
  const std::string& file_;
  MatrixKind kind_;
};

std::string Parser::Split(std::string_view line, std::uint64_t number, std::vector<std::string>* fields) const {
  fields->clear();
  std::size_t pos = 0;
  for (;;) {
    std::string unquoted;
    std::string_view field;
    const FieldFault fault = ReadField(line, &pos, &unquoted, &field);
    if (fault == FieldFault::kQuoteNotClosed) {
      return Error(number, static_cast<std::uint32_t>(fields->size() + 1), "a quoted name is not closed");
    }
    if (fault == FieldFault::kTextAfterQuote) {
      return Error(number, static_cast<std::uint32_t>(fields->size() + 1),
                   "text follows the closing double quote of a name");
    }
    // Copied, because the view may point into unquoted, which ends with this turn of the loop.
    fields->emplace_back(field);
    // The end is tested before the comma is skipped, so a comma at the end of the line still leads
    // to one more field: "a,b," has three.
    if (pos >= line.size()) return "";
    ++pos;  // the comma
  }
}

std::string Parser::Value(std::string_view text, std::uint64_t line, std::uint32_t field, double* similarity,
                          double* distance) const {
  const char* what = kind_ == MatrixKind::kSimilarity ? "similarity" : "distance";
  double value = 0;
  // from_chars ignores the locale and accepts neither leading blanks nor a plus sign. It may stop
  // early, as after the 1 in "1x", so the end must be compared too; it also reads "inf" and "nan",
  // which isfinite turns away.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return Error(line, field,
                 text.empty() ? std::string("the ") + what + " is empty"
                              : "value " + Shown(text) + " is not a number (a " + what + " from 0 to 1)");
  }
  // The bounds are exact here: kTolerance is for comparing values, so 1.0000000001 is refused. For
  // an accepted 0.25 in a distance file the results are similarity 0.75 and distance 0.25, the
  // given number being kept unrounded.
  if (value < 0 || value > 1) {
    return Error(line, field, std::string(what) + " " + Shown(text) + " is outside [0, 1]");
  }
  *similarity = kind_ == MatrixKind::kSimilarity ? value : 1.0 - value;
  *distance = kind_ == MatrixKind::kDistance ? value : 1.0 - value;
  return "";
}

std::string Parser::Parse(std::string_view text, SimilarityMatrix* matrix) {
  *matrix = SimilarityMatrix();
  // A byte order mark left in place would become part of the first field, and so of a category's
  // name in triples.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // The lines are views into text, which must stay alive until Square or Triples returns. Neither
  // the LF nor a CR right before it is part of a line.
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    if (end > pos && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(pos, end - pos));
    pos = next;
  }
  // Blank lines at the very end are a common leftover of editors; elsewhere
  // a blank line is an error.
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  if (lines.empty()) return Error(1, 0, "the file is empty: no categories");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (Trim(lines[i]).empty()) return Error(i + 1, 0, "the line is empty");
  }
  std::vector<std::string> first;
  if (std::string error = Split(lines[0], 1, &first); !error.empty()) return error;
  // Triples need exactly three fields, a name in the first and a number in the third. "A,B,0.5" is
  // a triple, while ",A,B" starts a square matrix because its corner is empty. The range is not
  // checked here, so "A,B,7" still goes to Triples and gets its error there.
  bool triples = first.size() == 3 && !first[0].empty();
  if (triples) {
    double value = 0;
    const std::string& third = first[2];
    const auto [end, ec] = std::from_chars(third.data(), third.data() + third.size(), value);
    triples = !third.empty() && ec == std::errc() && end == third.data() + third.size();
  }
  return triples ? Triples(lines, matrix) : Square(lines, matrix);
}

std::string Parser::Square(const std::vector<std::string_view>& lines, SimilarityMatrix* matrix) {
  std::vector<std::string> fields;
  (void)Split(lines[0], 1, &fields);  // checked by Parse
  if (fields.size() < 2) {
    return Error(1, 0, "the first line names no category (a square matrix starts with a corner field and the "
                       "category names; triples are category,category,value)");
  }
  // The corner field is not a category. From here on category i has its row on line i + 2 and its
  // column in field i + 2.
  const std::size_t k = fields.size() - 1;
  std::unordered_map<std::string, std::uint32_t> ids;
  for (std::size_t j = 0; j < k; ++j) {
    if (fields[j + 1].empty()) return Error(1, static_cast<std::uint32_t>(j + 2), "the category name is empty");
    if (!ids.try_emplace(fields[j + 1], static_cast<std::uint32_t>(j)).second) {
      return Error(1, static_cast<std::uint32_t>(j + 2),
                   "category " + Shown(fields[j + 1]) + " is named twice");
    }
  }
  matrix->names.assign(fields.begin() + 1, fields.end());
  if (lines.size() != k + 1) {
    return Error(lines.size() < k + 1 ? lines.size() + 1 : k + 2, 0,
                 "the matrix has " + std::to_string(lines.size() - 1) + " row" + (lines.size() == 2 ? "" : "s") +
                     " after the first line, which names " + std::to_string(k) + " categor" +
                     (k == 1 ? "y" : "ies") + ": a square matrix has one row per category");
  }
  // The rows' values above the diagonal, kept for the symmetry check of the
  // rows below.
  std::vector<Entry> entries;
  // Row i's kept pairs start at row_start[i] in entries and end at row_start[i + 1], which is set
  // once row i + 1 begins. The lower triangle looks only at rows j < i, whose ends are therefore
  // known.
  std::vector<std::uint64_t> row_start(k + 1, 0);
  for (std::size_t i = 0; i < k; ++i) {
    const std::uint64_t line = i + 2;
    if (std::string error = Split(lines[i + 1], line, &fields); !error.empty()) return error;
    if (fields.size() != k + 1) {
      return Error(line, 0, "the line has " + std::to_string(fields.size()) + " fields; the first line has " +
                                std::to_string(k + 1));
    }
    if (fields[0] != matrix->names[i]) {
      return Error(line, 1,
                   "the row is named " + Shown(fields[0]) + ", but the first line's category " +
                       std::to_string(i + 1) + " is " + Shown(matrix->names[i]) +
                       ": the rows name the categories of the first line, in its order");
    }
    row_start[i] = entries.size();
    for (std::size_t j = 0; j < k; ++j) {
      const auto field = static_cast<std::uint32_t>(j + 2);
      double s = 0, d = 0;
      if (std::string error = Value(fields[j + 1], line, field, &s, &d); !error.empty()) return error;
      if (j == i) {
        if (std::fabs(s - 1.0) > kTolerance) {
          return Error(line, field,
                       std::string("the diagonal holds ") + Shown(fields[j + 1]) + "; a category's " +
                           (kind_ == MatrixKind::kSimilarity ? "similarity with itself is 1"
                                                             : "distance to itself is 0"));
        }
      } else if (j > i) {
        // Only the pairs above 0 are kept; a pair not kept is 0.
        if (s > 0) {
          // Pushed with j rising, so each row's stretch is sorted by high; the binary search for
          // the mirrored value depends on it.
          entries.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), s, d, line, field, false});
        }
      } else {
        // The pair (j, i) was read on row j's line, field i + 2.
        const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(row_start[j]);
        const auto end = entries.begin() + static_cast<std::ptrdiff_t>(row_start[j + 1]);
        const auto it = std::lower_bound(begin, end, static_cast<std::uint32_t>(i),
                                         [](const Entry& e, std::uint32_t high) { return e.high < high; });
        // A pair that was not kept had similarity 0, so a missing entry is compared as 0. The
        // value below the diagonal is only checked; the one above it is what the matrix keeps.
        const double mirror = it != end && it->high == i ? it->similarity : 0.0;
        if (std::fabs(mirror - s) > kTolerance) {
          return Error(line, field,
                       "the matrix is not symmetric: " + Shown(fields[j + 1]) + " here, but line " +
                           std::to_string(j + 2) + ", field " + std::to_string(i + 2) +
                           " holds another value for the same pair (" + Shown(matrix->names[j]) + ", " +
                           Shown(matrix->names[i]) + ")");
        }
      }
    }
  }
  Build(entries, matrix);
  return "";
}

std::string Parser::Triples(const std::vector<std::string_view>& lines, SimilarityMatrix* matrix) {
  std::unordered_map<std::string, std::uint32_t> ids;
  // Gives a name its id, the next free one at first sight, so categories are numbered in order of
  // first appearance and names[id] is the name.
  auto id = [&](const std::string& name) {
    const auto [it, inserted] = ids.try_emplace(name, static_cast<std::uint32_t>(matrix->names.size()));
    if (inserted) matrix->names.push_back(name);
    return it->second;
  };
  std::vector<Entry> entries;
  std::vector<std::string> fields;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::uint64_t line = n + 1;
    if (std::string error = Split(lines[n], line, &fields); !error.empty()) return error;
    if (fields.size() != 3) {
      return Error(line, 0, "the line has " + std::to_string(fields.size()) +
                                " field" + (fields.size() == 1 ? "" : "s") +
                                "; a triple is category,category,value");
    }
    for (std::uint32_t f = 0; f < 2; ++f) {
      if (fields[f].empty()) return Error(line, f + 1, "the category name is empty");
    }
    double s = 0, d = 0;
    if (std::string error = Value(fields[2], line, 3, &s, &d); !error.empty()) return error;
    const std::uint32_t a = id(fields[0]);
    const std::uint32_t b = id(fields[1]);
    // The ids were given out before this test, so "A,A,1" makes A known even if no other line
    // names it. The diagonal itself is checked but never becomes an entry.
    if (a == b) {
      if (std::fabs(s - 1.0) > kTolerance) {
        return Error(line, 3,
                     std::string("category ") + Shown(fields[0]) + " with itself holds " + Shown(fields[2]) +
                         "; a category's " +
                         (kind_ == MatrixKind::kSimilarity ? "similarity with itself is 1" : "distance to itself is 0"));
      }
      continue;
    }
    entries.push_back({std::min(a, b), std::max(a, b), s, d, line, 3, a > b});
  }
  // Brings the lines of one pair together; stability keeps them in file order, so the first of a
  // group is the one given first.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    return x.low != y.low ? x.low < y.low : x.high < y.high;
  });
  std::size_t kept = 0;
  for (std::size_t e = 0; e < entries.size();) {
    std::size_t end = e + 1;
    while (end < entries.size() && entries[end].low == entries[e].low && entries[end].high == entries[e].high) ++end;
    const std::string pair = "(" + Shown(matrix->names[entries[e].low]) + ", " +
                             Shown(matrix->names[entries[e].high]) + ")";
    // A pair may be given once in each direction, with values that agree within kTolerance. A
    // second line in the same direction, or any third line, is an error.
    for (std::size_t other = e + 1; other < end; ++other) {
      const Entry& x = entries[other];
      const Entry& first = entries[e];
      // Ordered by line within a pair (stable sort of lines in file order).
      if (other > e + 1 || x.reversed == first.reversed) {
        return Error(x.line, 0, "the pair " + pair + " is given twice (also on line " + std::to_string(first.line) +
                                    ")");
      }
      if (std::fabs(x.similarity - first.similarity) > kTolerance) {
        return Error(x.line, 3,
                     "the matrix is not symmetric: the pair " + pair + " holds another value on line " +
                         std::to_string(first.line));
      }
    }
    // The first line's value stands for the pair, and similarity 0 is dropped because a missing
    // pair already means 0. kept never passes e, so compacting in place overwrites only groups
    // already dealt with.
    if (entries[e].similarity > 0) entries[kept++] = entries[e];
    e = end;
  }
  entries.resize(kept);
  Build(entries, matrix);
  return "";
}

// Stores each pair twice, once in the list of either category. Category i's list takes the slots
// offsets[i] to offsets[i + 1] - 1 of three parallel arrays. Empties entries, which must hold each
// pair once.
void Parser::Build(std::vector<Entry>& entries, SimilarityMatrix* matrix) const {
  const std::size_t k = matrix->names.size();
  matrix->offsets.assign(k + 1, 0);
  // List lengths are counted one slot ahead, so the running sum turns them into starts. For 3
  // categories with pairs (0,1) and (0,2) the counts 0,2,1,1 become 0,2,3,4.
  for (const Entry& e : entries) {
    ++matrix->offsets[e.low + 1];
    ++matrix->offsets[e.high + 1];
  }
  for (std::size_t i = 0; i < k; ++i) matrix->offsets[i + 1] += matrix->offsets[i];
  matrix->neighbours.resize(matrix->offsets[k]);
  matrix->similarity.resize(matrix->offsets[k]);
  matrix->distance.resize(matrix->offsets[k]);
  // The next free slot of each list. The offsets are copied because they must keep the starts
  // while these move on.
  std::vector<std::uint64_t> fill(matrix->offsets.begin(), matrix->offsets.end() - 1);
  // Entries sorted by (low, high): each list is filled in ascending order of
  // the neighbour, first the lower ones (as `high`), then the higher ones.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& x, const Entry& y) { return x.low != y.low ? x.low < y.low : x.high < y.high; });
  for (const Entry& e : entries) {
    matrix->neighbours[fill[e.high]] = e.low;
    matrix->distance[fill[e.high]] = e.distance;
    // The increment belongs to the last of the three writes, so that all of them use the same
    // slot.
    matrix->similarity[fill[e.high]++] = e.similarity;
  }
  // A separate pass: filling both sides in one loop would rest the ascending order on how the
  // pairs interleave, and the lookups search these lists by halves.
  for (const Entry& e : entries) {
    matrix->neighbours[fill[e.low]] = e.high;
    matrix->distance[fill[e.low]] = e.distance;
    matrix->similarity[fill[e.low]++] = e.similarity;
  }
  entries.clear();
  entries.shrink_to_fit();
}

}  // namespace

// i must be below the number of categories, since it selects a list through offsets. The position
// found in the list is also the position in the similarity array, counted from offsets[i].
double SimilarityMatrix::At(std::size_t i, std::size_t j) const {
  const std::span<const std::uint32_t> list = Neighbours(i);
  const auto it = std::lower_bound(list.begin(), list.end(), static_cast<std::uint32_t>(j));
  if (it == list.end() || *it != j) return 0;
  return similarity[offsets[i] + static_cast<std::uint64_t>(it - list.begin())];
}

// Same search as At, but a missing pair gives 1, the distance that goes with similarity 0.
double SimilarityMatrix::DistanceAt(std::size_t i, std::size_t j) const {
  const std::span<const std::uint32_t> list = Neighbours(i);
  const auto it = std::lower_bound(list.begin(), list.end(), static_cast<std::uint32_t>(j));
  if (it == list.end() || *it != j) return 1;
  return distance[offsets[i] + static_cast<std::uint64_t>(it - list.begin())];
}

std::string ParseSimilarityMatrix(std::string_view text, const std::string& file, MatrixKind kind,
                                  SimilarityMatrix* matrix) {
  return Parser(file, kind).Parse(text, matrix);
}

std::string ReadSimilarityMatrix(const std::string& path, MatrixKind kind, SimilarityMatrix* matrix) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  const char* what = kind == MatrixKind::kSimilarity ? "similarity" : "distance";
  if (f == nullptr) return std::string("cannot open the ") + what + " file " + path + ": " + std::strerror(errno);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, f);
    text.append(buffer, got);
    // A short read means the end of the file or a failure; ferror tells them apart after the loop.
    if (got < sizeof buffer) break;
  }
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  const int err = errno;
  std::fclose(f);
  if (failed) return std::string("cannot read the ") + what + " file " + path + ": " + std::strerror(err);
  return ParseSimilarityMatrix(text, path, kind, matrix);
}

std::string MatchCategories(const SimilarityMatrix& matrix, const std::string& matrix_file,
                            const std::vector<std::string>* row_names, std::size_t rows,
                            const std::string& rows_source, std::vector<std::uint32_t>* index, bool by_line) {
  // On success (*index)[i] is the matrix category of row i. After an error some entries are still
  // the 0 set here, so the index must not be used.
  index->assign(rows, 0);
  if (row_names == nullptr) {
    if (matrix.size() != rows) {
      return matrix_file + ": the matrix has " + std::to_string(matrix.size()) + " categor" +
             (matrix.size() == 1 ? "y" : "ies") + ", but " + rows_source + " has " + std::to_string(rows) +
             " row" + (rows == 1 ? "" : "s") +
             " (rows without names are matched with the matrix's categories by position)";
    }
    for (std::size_t i = 0; i < rows; ++i) (*index)[i] = static_cast<std::uint32_t>(i);
    return "";
  }
  // The keys are views of matrix.names, which stays unchanged while the map lives. Several rows
  // may share a category, and categories that no row names are accepted.
  std::unordered_map<std::string_view, std::uint32_t> ids;
  for (std::size_t j = 0; j < matrix.size(); ++j) ids.emplace(matrix.names[j], static_cast<std::uint32_t>(j));
  for (std::size_t i = 0; i < rows; ++i) {
    const auto it = ids.find((*row_names)[i]);
    if (it == ids.end()) {
      return rows_source + (by_line ? ", line " + std::to_string(i + 1) : std::string()) + ": category " +
             Shown((*row_names)[i]) + " is not in the matrix " + matrix_file;
    }
    (*index)[i] = it->second;
  }
  return "";
}

}  // namespace pm::engine
