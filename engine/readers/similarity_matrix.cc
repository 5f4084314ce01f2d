#include "engine/readers/similarity_matrix.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "engine/readers/quoted_field.h"
#include "engine/readers/triple_parser.h"

namespace pm::engine {
namespace {

// Two values of one pair, or a diagonal and its ideal, may differ by this
// much: matrices computed elsewhere and printed in decimals are not exact.
constexpr double kTolerance = 1e-9;

// The file's fields one at a time, as a stream: a line of any length costs
// only the field being read, so that a malformed huge line is refused at its
// first bad field. The same rules as ReadField (quoted_field.h): blanks
// around a field dropped; between double quotes commas and blanks are text
// and "" is one quote. Lines end with LF or CR LF; a UTF-8 byte order mark at
// the start is skipped.
class FieldReader {
 public:
  // Reads from the text, or, when file is not null, from the file.
  FieldReader(std::string_view text, std::FILE* file) : text_(text), file_(file) {
    if (file_ != nullptr) text_ = {};
    if (Peek(0) == '\xEF' && Peek(1) == '\xBB' && Peek(2) == '\xBF') pos_ += 3;
  }

  enum class Got {
    kField,           // a field; the line goes on after its comma
    kLast,            // the line's last field (its line end is consumed)
    kEnd,             // no input left: no field
    kQuoteNotClosed,  // the line ends inside the quotes
    kTextAfterQuote,  // something other than blanks before the next comma
  };

  // The next field of the current line. quoted: it was between quotes.
  Got Next(std::string* field, bool* quoted) {
    field->clear();
    *quoted = false;
    if (Peek(0) == kEof) return Got::kEnd;
    field_line_ = line_;
    while (IsBlank(Peek(0))) ++pos_;
    if (Peek(0) == '"') {
      *quoted = true;
      ++pos_;
      for (;;) {
        const int c = Peek(0);
        if (c == kEof || c == '\n' || (c == '\r' && Peek(1) == '\n')) return Got::kQuoteNotClosed;
        ++pos_;
        if (c == '"') {
          if (Peek(0) != '"') break;
          ++pos_;
        }
        *field += static_cast<char>(c);
      }
      while (IsBlank(Peek(0))) ++pos_;
      const int c = Peek(0);
      if (c != ',' && c != kEof && c != '\n' && !(c == '\r' && Peek(1) == '\n')) return Got::kTextAfterQuote;
    } else {
      for (int c; (c = Peek(0)) != kEof && c != ',' && c != '\n' && !(c == '\r' && Peek(1) == '\n'); ++pos_) {
        *field += static_cast<char>(c);
      }
      while (!field->empty() && IsBlank(field->back())) field->pop_back();
    }
    return EndField();
  }

  // Skips the rest of the line; returns the number of its fields still to
  // come (0 when the last field was read).
  std::uint64_t SkipLine() {
    std::uint64_t fields = 0;
    std::string field;
    bool quoted = false;
    for (;;) {
      const Got got = Next(&field, &quoted);
      if (got == Got::kField) {
        ++fields;
        continue;
      }
      if (got == Got::kLast) return fields + 1;
      if (got == Got::kEnd) return fields;
      // A fault: the rest of the line is skipped as plain bytes.
      for (int c; (c = Peek(0)) != kEof && c != '\n'; ++pos_) {
      }
      if (Peek(0) == '\n') ++pos_;
      ++line_;
      return fields + 1;
    }
  }

  // The line of the field read last.
  std::uint64_t line() const { return field_line_; }
  bool failed() const { return failed_; }
  int error() const { return error_; }

 private:
  static constexpr int kEof = -1;

  Got EndField() {
    const int c = Peek(0);
    if (c == ',') {
      ++pos_;
      return Got::kField;
    }
    if (c == '\r') ++pos_;
    if (Peek(0) == '\n') {
      ++pos_;
      ++line_;
    }
    return Got::kLast;
  }

  // The byte `ahead` places after the current one, or kEof.
  int Peek(std::size_t ahead) {
    while (pos_ + ahead >= text_.size()) {
      if (!Refill()) return kEof;
    }
    return static_cast<unsigned char>(text_[pos_ + ahead]);
  }

  bool Refill() {
    if (file_ == nullptr || done_) return false;
    buffer_.erase(0, pos_);
    pos_ = 0;
    const std::size_t old = buffer_.size();
    buffer_.resize(old + kChunk);
    const std::size_t got = std::fread(buffer_.data() + old, 1, kChunk, file_);
    buffer_.resize(old + got);
    text_ = buffer_;
    if (got < kChunk) {
      done_ = true;
      if (std::ferror(file_) != 0) {
        failed_ = true;
        error_ = errno;
      }
    }
    return got > 0;
  }

  static constexpr std::size_t kChunk = 1 << 16;
  std::string_view text_;
  std::FILE* file_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t field_line_ = 1;
  bool done_ = false;
  bool failed_ = false;
  int error_ = 0;
};

bool IsNumber(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

class Parser {
 public:
  Parser(const std::string& file, MatrixKind kind, FieldReader& in, const LineNames& line_names = {})
      : file_(file), kind_(kind), in_(in), line_names_(line_names) {}

  std::string Parse(SimilarityMatrix* matrix);

 private:
  struct Entry {
    std::uint32_t low, high;  // category ids, low < high
    double similarity;
    double distance;  // as given in a distance file, else 1 - similarity
    std::uint64_t line;
    std::uint32_t field;    // of the value
    bool reversed;          // given as high,low
  };
  // A field as read: its text and what ended it.
  struct Field {
    std::string text;
    bool last = false;  // the line's last field
  };

  std::string LineName(std::uint64_t line) const {
    return line_names_ ? line_names_(line) : "line " + std::to_string(line);
  }
  std::string Error(std::uint64_t line, std::uint32_t field, const std::string& what) const {
    std::string out = file_ + ", " + LineName(line);
    if (field != 0) out += ", field " + std::to_string(field);
    return out + ": " + what;
  }
  // The next field of the current line into *field; "" or the error.
  // number: the field's place in its line, from 1, for messages.
  std::string Read(std::uint32_t number, Field* field);
  // Starts the next line that is not blank: false at the end of the input.
  // A blank line followed by another line is an error (*error).
  bool NextLine(std::string* error);
  // A value as read, as a similarity and a distance; "" or the error.
  std::string Value(std::string_view text, std::uint64_t line, std::uint32_t field, double* similarity,
                    double* distance) const;
  std::string Square(std::vector<Field>& first, std::vector<Field>* pending, SimilarityMatrix* matrix);
  std::string Triples(std::vector<Field>& first, SimilarityMatrix* matrix);
  void Build(std::vector<Entry>& entries, SimilarityMatrix* matrix) const;

  const std::string& file_;
  MatrixKind kind_;
  FieldReader& in_;
  const LineNames& line_names_;
  // The first field of the line NextLine started, already read.
  std::optional<Field> head_;
  std::uint64_t line_ = 0;  // the line being read
};

std::string Parser::Read(std::uint32_t number, Field* field) {
  if (head_) {
    *field = std::move(*head_);
    head_.reset();
    return "";
  }
  bool quoted = false;
  const FieldReader::Got got = in_.Next(&field->text, &quoted);
  if (got == FieldReader::Got::kQuoteNotClosed) return Error(line_, number, "a quoted name is not closed");
  if (got == FieldReader::Got::kTextAfterQuote) {
    return Error(line_, number, "text follows the closing double quote of a name");
  }
  field->last = got != FieldReader::Got::kField;
  return "";
}

bool Parser::NextLine(std::string* error) {
  std::uint64_t blank = 0;
  for (;;) {
    Field field;
    bool quoted = false;
    const FieldReader::Got got = in_.Next(&field.text, &quoted);
    if (got == FieldReader::Got::kEnd) return false;
    const std::uint64_t line = in_.line();
    if (got == FieldReader::Got::kLast && field.text.empty() && !quoted) {
      if (blank == 0) blank = line;
      continue;
    }
    if (blank != 0) {
      *error = Error(blank, 0, "the line is empty");
      return false;
    }
    line_ = line;
    if (got == FieldReader::Got::kQuoteNotClosed) {
      *error = Error(line_, 1, "a quoted name is not closed");
      return false;
    }
    if (got == FieldReader::Got::kTextAfterQuote) {
      *error = Error(line_, 1, "text follows the closing double quote of a name");
      return false;
    }
    field.last = got == FieldReader::Got::kLast;
    head_ = std::move(field);
    return true;
  }
}

std::string Parser::Value(std::string_view text, std::uint64_t line, std::uint32_t field, double* similarity,
                          double* distance) const {
  const char* what = kind_ == MatrixKind::kSimilarity ? "similarity" : "distance";
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return Error(line, field,
                 text.empty() ? std::string("the ") + what + " is empty"
                              : "value " + Shown(text) + " is not a number (a " + what + " from 0 to 1)");
  }
  if (value < 0 || value > 1) {
    return Error(line, field, std::string(what) + " " + Shown(text) + " is outside [0, 1]");
  }
  *similarity = kind_ == MatrixKind::kSimilarity ? value : 1.0 - value;
  *distance = kind_ == MatrixKind::kDistance ? value : 1.0 - value;
  return "";
}

std::string Parser::Parse(SimilarityMatrix* matrix) {
  *matrix = SimilarityMatrix();
  std::string error;
  if (!NextLine(&error)) return error.empty() ? Error(1, 0, "the file is empty: no categories") : error;
  // Up to four fields of the first line tell the two forms apart.
  std::vector<Field> first;
  do {
    first.emplace_back();
    if (std::string e = Read(static_cast<std::uint32_t>(first.size()), &first.back()); !e.empty()) return e;
  } while (!first.back().last && first.size() < 4);
  if (first.size() != 3 || first[0].text.empty()) return Square(first, nullptr, matrix);
  if (IsNumber(first[2].text)) return Triples(first, matrix);
  // Three fields, the third not a number: a square matrix of two categories
  // when the next line is its first row (named as the first category, the
  // rest numbers); else triples whose value is wrong, which Triples reports.
  std::vector<Field> second;
  if (NextLine(&error)) {
    do {
      second.emplace_back();
      if (std::string e = Read(static_cast<std::uint32_t>(second.size()), &second.back()); !e.empty()) return e;
    } while (!second.back().last && second.size() < 4);
    const bool row = second.size() == 3 && second.back().last && second[0].text == first[1].text &&
                     IsNumber(second[1].text) && IsNumber(second[2].text);
    if (row) return Square(first, &second, matrix);
  }
  return Triples(first, matrix);
}

std::string Parser::Square(std::vector<Field>& first, std::vector<Field>* pending, SimilarityMatrix* matrix) {
  const std::uint64_t first_line = 1;
  if (first.size() < 2) {
    return Error(first_line, 0,
                 "the first line names no category (a square matrix starts with a corner field and the "
                 "category names; triples are category,category,value)");
  }
  // The names, each checked as it is read.
  std::unordered_map<std::string, std::uint32_t> ids;
  Field name = std::move(first[1]);
  for (std::size_t j = 1;; ++j) {
    const auto number = static_cast<std::uint32_t>(j + 1);
    if (name.text.empty()) return Error(first_line, number, "the category name is empty");
    if (!ids.try_emplace(name.text, static_cast<std::uint32_t>(j - 1)).second) {
      return Error(first_line, number, "category " + Shown(name.text) + " is named twice");
    }
    matrix->names.push_back(std::move(name.text));
    if (name.last) break;
    if (j + 1 < first.size()) {
      name = std::move(first[j + 1]);
    } else if (std::string e = Read(number + 1, &name); !e.empty()) {
      return e;
    }
  }
  const std::size_t k = matrix->names.size();
  auto too_few = [&](std::size_t rows) {
    return Error(first_line + rows + 1, 0,
                 "the matrix has " + std::to_string(rows) + " row" + (rows == 1 ? "" : "s") +
                     " after the first line, which names " + std::to_string(k) + " categor" +
                     (k == 1 ? "y" : "ies") + ": a square matrix has one row per category");
  };
  // The rows' values above the diagonal, kept for the symmetry check of the
  // rows below.
  std::vector<Entry> entries;
  std::vector<std::uint64_t> row_start(k + 1, 0);
  std::string error;
  Field field;
  for (std::size_t i = 0; i < k; ++i) {
    if (pending == nullptr || i > 0) {
      if (!NextLine(&error)) return error.empty() ? too_few(i) : error;
    }
    const std::uint64_t line = line_;
    std::size_t got = 0;  // fields of the line read
    auto next = [&](Field* out) -> std::string {
      if (pending != nullptr && i == 0) {
        *out = std::move((*pending)[got++]);
        return "";
      }
      return Read(static_cast<std::uint32_t>(++got), out);
    };
    auto ragged = [&](std::uint64_t fields) {
      return Error(line, 0, "the line has " + std::to_string(fields) + " fields; the first line has " +
                                std::to_string(k + 1));
    };
    if (std::string e = next(&field); !e.empty()) return e;
    if (field.text != matrix->names[i]) {
      return Error(line, 1,
                   "the row is named " + Shown(field.text) + ", but the first line's category " +
                       std::to_string(i + 1) + " is " + Shown(matrix->names[i]) +
                       ": the rows name the categories of the first line, in its order");
    }
    row_start[i] = entries.size();
    for (std::size_t j = 0; j < k; ++j) {
      if (field.last) return ragged(j + 1);
      const auto number = static_cast<std::uint32_t>(j + 2);
      if (std::string e = next(&field); !e.empty()) return e;
      double s = 0, d = 0;
      if (std::string e = Value(field.text, line, number, &s, &d); !e.empty()) return e;
      if (j == i) {
        if (std::fabs(s - 1.0) > kTolerance) {
          return Error(line, number,
                       std::string("the diagonal holds ") + Shown(field.text) + "; a category's " +
                           (kind_ == MatrixKind::kSimilarity ? "similarity with itself is 1"
                                                             : "distance to itself is 0"));
        }
      } else if (j > i) {
        // Only the pairs above 0 are kept; a pair not kept is 0.
        if (s > 0) {
          entries.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), s, d, line, number, false});
        }
      } else {
        // The pair (j, i) was read on row j's line, field i + 2.
        const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(row_start[j]);
        const auto end = entries.begin() + static_cast<std::ptrdiff_t>(row_start[j + 1]);
        const auto it = std::lower_bound(begin, end, static_cast<std::uint32_t>(i),
                                         [](const Entry& e, std::uint32_t high) { return e.high < high; });
        const double mirror = it != end && it->high == i ? it->similarity : 0.0;
        if (std::fabs(mirror - s) > kTolerance) {
          return Error(line, number,
                       "the matrix is not symmetric: " + Shown(field.text) + " here, but " +
                           LineName(j + 2) + ", field " + std::to_string(i + 2) +
                           " holds another value for the same pair (" + Shown(matrix->names[j]) + ", " +
                           Shown(matrix->names[i]) + ")");
        }
      }
    }
    if (!field.last) return ragged(k + 1 + in_.SkipLine());
    row_start[i + 1] = entries.size();
  }
  auto skip = [this]() {
    if (!head_->last) in_.SkipLine();
    head_.reset();
  };
  if (NextLine(&error)) {
    std::uint64_t rows = k + 1;
    skip();
    while (NextLine(&error)) {
      ++rows;
      skip();
    }
    return Error(first_line + k + 1, 0,
                 "the matrix has " + std::to_string(rows) + " rows after the first line, which names " +
                     std::to_string(k) + " categor" + (k == 1 ? "y" : "ies") +
                     ": a square matrix has one row per category");
  }
  if (!error.empty()) return error;
  Build(entries, matrix);
  return "";
}

std::string Parser::Triples(std::vector<Field>& first, SimilarityMatrix* matrix) {
  std::unordered_map<std::string, std::uint32_t> ids;
  auto id = [&](const std::string& name) {
    const auto [it, inserted] = ids.try_emplace(name, static_cast<std::uint32_t>(matrix->names.size()));
    if (inserted) matrix->names.push_back(name);
    return it->second;
  };
  std::vector<Entry> entries;
  std::vector<Field> fields = std::move(first);
  std::string error;
  bool have_line = true;  // the first line's fields are read
  std::uint64_t line = 1;
  for (;;) {
    if (!have_line) {
      if (!NextLine(&error)) break;
      line = line_;
      fields.clear();
      do {
        fields.emplace_back();
        if (std::string e = Read(static_cast<std::uint32_t>(fields.size()), &fields.back()); !e.empty()) return e;
      } while (!fields.back().last && fields.size() < 4);
    }
    have_line = false;
    if (fields.size() != 3 || !fields.back().last) {
      const std::uint64_t count = fields.back().last ? fields.size() : fields.size() + in_.SkipLine();
      return Error(line, 0, "the line has " + std::to_string(count) + " field" + (count == 1 ? "" : "s") +
                                "; a triple is category,category,value");
    }
    for (std::uint32_t f = 0; f < 2; ++f) {
      if (fields[f].text.empty()) return Error(line, f + 1, "the category name is empty");
    }
    double s = 0, d = 0;
    if (std::string e = Value(fields[2].text, line, 3, &s, &d); !e.empty()) return e;
    const std::uint32_t a = id(fields[0].text);
    const std::uint32_t b = id(fields[1].text);
    if (a == b) {
      if (std::fabs(s - 1.0) > kTolerance) {
        return Error(line, 3,
                     std::string("category ") + Shown(fields[0].text) + " with itself holds " +
                         Shown(fields[2].text) + "; a category's " +
                         (kind_ == MatrixKind::kSimilarity ? "similarity with itself is 1" : "distance to itself is 0"));
      }
      continue;
    }
    entries.push_back({std::min(a, b), std::max(a, b), s, d, line, 3, a > b});
  }
  if (!error.empty()) return error;
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    return x.low != y.low ? x.low < y.low : x.high < y.high;
  });
  std::size_t kept = 0;
  for (std::size_t e = 0; e < entries.size();) {
    std::size_t end = e + 1;
    while (end < entries.size() && entries[end].low == entries[e].low && entries[end].high == entries[e].high) ++end;
    const std::string pair = "(" + Shown(matrix->names[entries[e].low]) + ", " +
                             Shown(matrix->names[entries[e].high]) + ")";
    for (std::size_t other = e + 1; other < end; ++other) {
      const Entry& x = entries[other];
      const Entry& first_entry = entries[e];
      // Ordered by line within a pair (stable sort of lines in file order).
      if (other > e + 1 || x.reversed == first_entry.reversed) {
        return Error(x.line, 0, "the pair " + pair + " is given twice (also on " +
                                    LineName(first_entry.line) + ")");
      }
      if (std::fabs(x.similarity - first_entry.similarity) > kTolerance) {
        return Error(x.line, 3,
                     "the matrix is not symmetric: the pair " + pair + " holds another value on " +
                         LineName(first_entry.line));
      }
    }
    if (entries[e].similarity > 0) entries[kept++] = entries[e];
    e = end;
  }
  entries.resize(kept);
  Build(entries, matrix);
  return "";
}

void Parser::Build(std::vector<Entry>& entries, SimilarityMatrix* matrix) const {
  const std::size_t k = matrix->names.size();
  matrix->offsets.assign(k + 1, 0);
  for (const Entry& e : entries) {
    ++matrix->offsets[e.low + 1];
    ++matrix->offsets[e.high + 1];
  }
  for (std::size_t i = 0; i < k; ++i) matrix->offsets[i + 1] += matrix->offsets[i];
  matrix->neighbours.resize(matrix->offsets[k]);
  matrix->similarity.resize(matrix->offsets[k]);
  matrix->distance.resize(matrix->offsets[k]);
  std::vector<std::uint64_t> fill(matrix->offsets.begin(), matrix->offsets.end() - 1);
  // Entries sorted by (low, high): each list is filled in ascending order of
  // the neighbour, first the lower ones (as `high`), then the higher ones.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& x, const Entry& y) { return x.low != y.low ? x.low < y.low : x.high < y.high; });
  for (const Entry& e : entries) {
    matrix->neighbours[fill[e.high]] = e.low;
    matrix->distance[fill[e.high]] = e.distance;
    matrix->similarity[fill[e.high]++] = e.similarity;
  }
  for (const Entry& e : entries) {
    matrix->neighbours[fill[e.low]] = e.high;
    matrix->distance[fill[e.low]] = e.distance;
    matrix->similarity[fill[e.low]++] = e.similarity;
  }
  entries.clear();
  entries.shrink_to_fit();
}

}  // namespace

double SimilarityMatrix::At(std::size_t i, std::size_t j) const {
  const std::span<const std::uint32_t> list = Neighbours(i);
  const auto it = std::lower_bound(list.begin(), list.end(), static_cast<std::uint32_t>(j));
  if (it == list.end() || *it != j) return 0;
  return similarity[offsets[i] + static_cast<std::uint64_t>(it - list.begin())];
}

double SimilarityMatrix::DistanceAt(std::size_t i, std::size_t j) const {
  const std::span<const std::uint32_t> list = Neighbours(i);
  const auto it = std::lower_bound(list.begin(), list.end(), static_cast<std::uint32_t>(j));
  if (it == list.end() || *it != j) return 1;
  return distance[offsets[i] + static_cast<std::uint64_t>(it - list.begin())];
}

std::string ParseSimilarityMatrix(std::string_view text, const std::string& file, MatrixKind kind,
                                  SimilarityMatrix* matrix, const LineNames& line_names) {
  FieldReader in(text, nullptr);
  return Parser(file, kind, in, line_names).Parse(matrix);
}

std::string ReadSimilarityMatrix(const std::string& path, MatrixKind kind, SimilarityMatrix* matrix) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  const char* what = kind == MatrixKind::kSimilarity ? "similarity" : "distance";
  if (f == nullptr) return std::string("cannot open the ") + what + " file " + path + ": " + std::strerror(errno);
  // Read as it is parsed: a malformed file is refused at its first fault
  // without being read whole.
  FieldReader in({}, f);
  std::string error = Parser(path, kind, in).Parse(matrix);
  std::fclose(f);
  if (in.failed()) return std::string("cannot read the ") + what + " file " + path + ": " + std::strerror(in.error());
  return error;
}

std::string MatchCategories(const SimilarityMatrix& matrix, const std::string& matrix_file,
                            const std::vector<std::string>* row_names, std::size_t rows,
                            const std::string& rows_source, std::vector<std::uint32_t>* index, bool by_line) {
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
