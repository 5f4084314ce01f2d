// Reader of the triples input: a sparse matrix of counts as one triple per
// line, `row,column,count`.
//
// row and column are keys: any text (a journal's name, a number); a key that
// holds a comma or a double quote is written between double quotes, with a
// double quote inside doubled ("A, B" and "The ""Q"" Journal"). Blanks around
// a field are dropped. count is a whole number from 0 to kMaxCount; the counts
// of a pair of keys given more than once add up. A triple with count 0 only
// makes its row and column known: that is how an all-zero row (a category
// that counts for VARIETY and GINI) is listed.
//
// The rows are the categories and the columns the units, as in the grid. The
// columns are ordered by their keys as numbers when every column key is a
// whole number (digits only), otherwise in the order of their first
// appearance; their keys become the labels of the results. Rows are ordered
// the same way (the order of the rows does not change the results).
//
// Lines end with CR LF or LF, the last one with or without; a UTF-8 byte order
// mark at the start and one 0x1A byte at the very end are ignored. Anything
// else that is not a triple stops the reading with the line and what is wrong.
// The triples are kept (12 bytes each) until Finish hands the matrix to the
// RowSink, one row at a time, in row order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/readers/count_parser.h"

namespace pm::engine {

struct TripleFields;

class TripleParser final {
 public:
  TripleParser() = default;

  // Hands every triple to `handler` as it is read, instead of keeping it and
  // its keys: for a caller that reads the file in passes of its own. The
  // handler returns "" or what is wrong (an error of the current line);
  // FinishHanded then ends the input.
  using TripleHandler = std::function<std::string(const TripleFields&)>;
  void HandTriplesTo(TripleHandler handler) { handler_ = std::move(handler); }
  bool FinishHanded();

  // The input takes about this many bytes, when known: room for its triples
  // is set aside at once rather than grown and copied.
  void ExpectBytes(std::uint64_t bytes);
  // Consumes the next n bytes. Returns false once an error was found.
  bool Feed(const char* data, std::size_t n);
  // Ends the input and sends the rows to sink. Returns false on an error.
  bool Finish(RowSink& sink);

  const InputError& error() const { return error_; }
  // The column keys in column order (valid after Finish).
  const std::vector<std::string>& column_keys() const { return column_keys_; }
  // The row keys (the categories) in row order (valid after Finish).
  const std::vector<std::string>& row_keys() const { return row_keys_; }

 private:
  // The distinct keys of one dimension, with their first appearance.
  struct Keys {
    std::unordered_map<std::string, std::uint32_t> ids;
    std::vector<std::string> texts;  // by id
    bool all_numbers = true;
    std::uint32_t last_id = 0;       // the previous line's key, looked up fast
    std::string last_text;
    bool has_last = false;

    // Keys that are whole numbers written plainly (no leading zero, at most
    // nine digits, the common case) are found by value: by_number[v] is the
    // id + 1 of key v, or 0. It grows with the number of keys.
    std::vector<std::uint32_t> by_number;

    std::uint32_t Id(std::string_view text);
    std::uint32_t Insert(std::string_view text);
    // Position of every id in the final order.
    std::vector<std::uint32_t> Positions() const;
  };
  struct Triple {
    std::uint32_t row;
    std::uint32_t column;
    std::uint32_t count;
  };

  bool Fail(std::string what);
  bool Line(std::string_view line);

  InputError error_;
  bool failed_ = false;
  std::uint64_t line_ = 1;
  std::string pending_;  // the current line so far
  bool end_byte_seen_ = false;
  bool any_byte_ = false;

  TripleHandler handler_;
  std::uint64_t handed_ = 0;
  Keys rows_;
  Keys columns_;
  std::vector<Triple> triples_;
  std::vector<std::string> column_keys_;
  std::vector<std::string> row_keys_;
};

// One line's triple, checked: the keys as read (unquoted; the views may
// point into `quoted`) and the count.
struct TripleFields {
  std::string_view row;
  std::string_view column;
  std::uint32_t count = 0;
  std::string quoted[3];
};
// Reads one line (its line end removed); first_line: the file's first, which
// may start with a byte order mark. Returns "" or what is wrong with it.
std::string ReadTriple(std::string_view line, bool first_line, TripleFields* out);

// The order of keys that are all whole numbers: by value (leading zeros
// aside), equal values by their text.
bool NumberLess(std::string_view a, std::string_view b);
// Whether a key is a whole number of digits.
bool IsKeyNumber(std::string_view text);

// A key or value as read, for a message: in double quotes, control bytes as
// \xNN, cut after 40 bytes.
std::string Shown(std::string_view text);

}  // namespace pm::engine
