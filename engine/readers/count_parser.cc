/*
 * Reads the count matrix as a byte-driven state machine whose state lives in the members, so a
 * chunk may end anywhere. Feed gathers a value, EndValue checks it and adds it to the row when
 * non-zero, and EndLine checks the width and hands the row to the sink. Finish closes a last line
 * that has no line end. The first fault is recorded by Fail and makes later calls return false at
 * once.
 */
#include "engine/readers/count_parser.h"

#include <cstdio>
#include <utility>

namespace pm::engine {
namespace {

// The value as read, for a message: printable bytes as they are, others as
// \xNN, cut with "..." after the bytes kept.
std::string Shown(const char* bytes, std::size_t kept, std::size_t length) {
  std::string out = "\"";
  for (std::size_t i = 0; i < kept; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // Four characters and the terminating zero fit.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (length > kept) out += "...";
  return out + "\"";
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Returns false so that callers can record the fault and leave in one statement.
bool CountParser::Fail(std::uint64_t column, std::string what) {
  failed_ = true;
  error_.line = line_;
  error_.column = column;
  error_.what = std::move(what);
  return false;
}

// shown_ is not cleared: only its first value_length_ bytes are ever read.
void CountParser::StartValue() {
  value_ = 0;
  value_length_ = 0;
  value_bad_ = false;
  value_too_large_ = false;
}

// Tests run from the most basic fault up. A bad byte must be handled before value_ is used,
// because value_ skips it: "1.5" leaves 15 there.
bool CountParser::EndValue() {
  if (value_length_ == 0) {
    return Fail(column_, "empty value: every value must be a count (0 or more)");
  }
  const std::size_t kept = value_length_ < kShownLength ? value_length_ : kShownLength;
  if (value_bad_) {
    const std::string shown = Shown(shown_, kept, value_length_);
    bool has_asterisk = false;
    // Needs the whole value in shown_, so a longer one gets the general message. "-12" is reported
    // as negative, "-1.5" and a lone "-" as not a count.
    bool digits_after_sign = value_length_ > 1 && kept == value_length_;
    for (std::size_t i = 0; i < kept; ++i) {
      if (shown_[i] == '*') has_asterisk = true;
      if (i > 0 && !IsDigit(static_cast<unsigned char>(shown_[i]))) digits_after_sign = false;
    }
    if (has_asterisk) {
      return Fail(column_, "value " + shown + " is not a count (asterisks: a value too wide for its field)");
    }
    if (shown_[0] == '-' && digits_after_sign) {
      return Fail(column_, "negative count " + shown + ": counts must be 0 or more");
    }
    return Fail(column_, "value " + shown + " is not a count: a count is a whole number of digits 0-9");
  }
  if (value_too_large_) {
    return Fail(column_, "count " + Shown(shown_, kept, value_length_) +
                             " is larger than the largest count accepted, 4294967295");
  }
  // Zeros leave no entry but still count as a column; the stored index starts at 0, column_ at 1.
  if (value_ != 0) {
    row_.push_back({static_cast<std::uint32_t>(column_ - 1), static_cast<std::uint32_t>(value_)});
  }
  return true;
}

bool CountParser::EndLine() {
  // CR and LF do not set line_started_, so a line holding only its line end is caught here.
  if (!line_started_) {
    return Fail(0, line_ == 1 ? "the first line is empty: the matrix has no columns"
                              : "empty line: every line must hold the same number of values");
  }
  if (!EndValue()) return false;
  if (columns_ == 0) {
    columns_ = column_;
  } else if (column_ < columns_) {
    // Points at the first missing value: with 3 columns, "4,5" is reported at column 3. Lines that
    // are too long are caught in Feed, at the comma.
    return Fail(column_ + 1, "the line ends after " + std::to_string(column_) +
                                 " values; line 1 has " + std::to_string(columns_));
  }
  // The sink gets a view of row_, which is cleared and reused just below, so it must copy whatever
  // it keeps.
  sink_.Row(row_, columns_);
  nonzero_cells_ += row_.size();
  row_.clear();
  ++rows_;
  ++line_;
  column_ = 1;
  line_started_ = false;
  StartValue();
  return true;
}

bool CountParser::Feed(const char* data, std::size_t n) {
  if (failed_) return false;
  if (n > 0) any_byte_ = true;
  const char* p = data;
  const char* const end = data + n;
  while (p < end) {
    // The common case at once: a value of 1 to 9 digits ended by a comma,
    // read at the start of the value. Anything else (a longer value, the
    // line's last value, a bad byte, a value straddling two chunks) goes
    // byte by byte below, with the same outcome.
    if (value_length_ == 0 && !value_bad_ && !pending_cr_ && !end_byte_seen_) {
      const char* q = p;
      std::uint32_t v = 0;
      // Nine digits give at most 999999999, which fits 32 bits and is below kMaxCount, so this
      // path needs no range check.
      while (q < end && q - p < 9 && IsDigit(static_cast<unsigned char>(*q))) {
        v = v * 10 + static_cast<std::uint32_t>(*q - '0');
        ++q;
      }
      if (q > p && q < end && *q == ',') {
        line_started_ = true;
        if (v != 0) row_.push_back({static_cast<std::uint32_t>(column_ - 1), v});
        ++column_;
        if (columns_ != 0 && column_ > columns_) {
          return Fail(column_, "the line has more values than line 1, which has " + std::to_string(columns_));
        }
        p = q + 1;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(*p++);
    if (end_byte_seen_) {
      return Fail(0, "the end-of-file byte 0x1A is followed by more data");
    }
    if (pending_cr_) {
      if (c != '\n') return Fail(0, "a carriage return (CR) is not followed by a line feed (LF)");
      pending_cr_ = false;
      if (!EndLine()) return false;
      continue;
    }
    if (IsDigit(c)) {
      line_started_ = true;
      if (value_length_ < kShownLength) shown_[value_length_] = static_cast<char>(c);
      ++value_length_;
      value_ = value_ * 10 + (c - '0');
      // The flag stays set while later digits are read, so the clamped value is never taken as a
      // count.
      if (value_ > kMaxCount) {
        value_too_large_ = true;
        value_ = kMaxCount;  // keeps the product above from overflowing
      }
      continue;
    }
    switch (c) {
      case ',':
        line_started_ = true;
        if (!EndValue()) return false;
        ++column_;
        if (columns_ != 0 && column_ > columns_) {
          return Fail(column_, "the line has more values than line 1, which has " +
                                   std::to_string(columns_));
        }
        StartValue();
        break;
      case '\r':
        // The line ends only when the next byte proves to be LF, and that byte may come in the
        // next chunk.
        pending_cr_ = true;
        break;
      case '\n':
        if (!EndLine()) return false;
        break;
      case 0x1A:
        // Does not start a line, so after a final line end it adds no row.
        end_byte_seen_ = true;
        break;
      default:
        line_started_ = true;
        value_bad_ = true;
        if (value_length_ < kShownLength) shown_[value_length_] = static_cast<char>(c);
        ++value_length_;
        break;
    }
  }
  return true;
}

bool CountParser::Finish() {
  if (failed_) return false;
  if (pending_cr_) {
    return Fail(0, "a carriage return (CR) at the end of the file is not followed by a line feed (LF)");
  }
  // A last line such as "1," still goes through EndValue and fails as an empty value.
  if (line_started_) {
    if (!EndLine()) return false;
  }
  if (rows_ == 0) {
    line_ = 1;
    // Empty lines and stray CRs have failed before this point, so without a row the only byte
    // possible is 0x1A.
    return Fail(0, any_byte_ ? "the file holds only the end byte 0x1A: no rows, no columns"
                              : "the file is empty: no rows, no columns");
  }
  return true;
}

std::string DescribeInputError(const std::string& file, const InputError& error) {
  std::string where = file;
  if (error.line != 0) where += ", line " + std::to_string(error.line);
  if (error.column != 0) where += ", column " + std::to_string(error.column);
  return where + ": " + error.what;
}

}  // namespace pm::engine
