// Strict, incremental reader of the engine input: a matrix of non-negative
// integer counts, one line per row, values separated by commas.
//
// Accepted: lines ended by CR LF or by LF alone, the last line with or without
// its line end, and one 0x1A byte as the very last byte of the file. Every
// other deviation is an error that names the line and the column (the value's
// position in the line, from 1): a value that is not a whole number of digits
// (asterisks of an overflowed value, a sign, a decimal point, blanks), a
// negative count, a count above kMaxCount, an empty value or line, a line with
// more or fewer values than the first one, an empty file.
//
// The parser holds no row but the current one: it hands every row to a
// RowSink as soon as its line end is read, so the input is never kept whole.
// Feed it the file in chunks of any size (a value or a line end may straddle
// two chunks), then call Finish once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pm::engine {

// Largest count accepted in one cell.
inline constexpr std::uint32_t kMaxCount = 4294967295u;

// One non-zero cell of a row: column index from 0 and its count.
struct RowEntry {
  std::uint32_t column;
  std::uint32_t count;
};

// Receives the rows in file order. columns is the same for every call (the
// number of values on the first line); nonzeros lists the row's non-zero cells
// in column order (empty for an all-zero row).
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Row(std::span<const RowEntry> nonzeros, std::size_t columns) = 0;
  // At most this many non-zero cells will come in all, when the reader knows
  // (before the first row): memory for them can be set aside at once.
  virtual void ExpectCells(std::uint64_t cells) { (void)cells; }
};

// Where and why the input is malformed. line and column count from 1;
// column 0 means the whole line or file.
struct InputError {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string what;
};

class CountParser final {
 public:
  explicit CountParser(RowSink& sink) : sink_(sink) {}

  // Consumes the next n bytes. Returns false once an error was found (the
  // error is then in error(), and further calls do nothing).
  bool Feed(const char* data, std::size_t n);
  // Ends the input. Returns false on an error, including an empty file.
  bool Finish();

  const InputError& error() const { return error_; }
  std::uint64_t rows() const { return rows_; }
  std::size_t columns() const { return columns_; }
  // Non-zero values in the rows completed.
  std::uint64_t nonzero_cells() const { return nonzero_cells_; }

 private:
  bool EndValue();
  bool EndLine();
  bool Fail(std::uint64_t column, std::string what);
  void StartValue();

  RowSink& sink_;
  InputError error_;
  bool failed_ = false;

  std::uint64_t line_ = 1;        // line being read
  std::uint64_t rows_ = 0;        // lines completed
  std::uint64_t nonzero_cells_ = 0;
  std::size_t columns_ = 0;       // values per line, fixed by line 1
  std::size_t column_ = 1;        // value being read in the current line
  bool line_started_ = false;     // a byte of the current line was read
  bool pending_cr_ = false;       // a CR was read; its LF must follow
  bool end_byte_seen_ = false;    // a 0x1A was read; nothing may follow
  bool any_byte_ = false;         // the file is not empty

  // The value being read.
  std::uint64_t value_ = 0;
  std::size_t value_length_ = 0;
  bool value_bad_ = false;        // holds a byte that is not a digit
  bool value_too_large_ = false;
  static constexpr std::size_t kShownLength = 24;
  char shown_[kShownLength] = {};  // the value's first bytes, for messages

  std::vector<RowEntry> row_;
};

// "line 3, column 2: ..." or "column 2: ..." or "line 3: ..." as applicable.
std::string DescribeInputError(const std::string& file, const InputError& error);

}  // namespace pm::engine
