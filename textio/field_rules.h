// The per-type rules between a field's stored text and its text in a
// delimited line, in both directions.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "table/number_text.h"

namespace pm::textio {

// Import: text into an N field of length and decimals at out (length bytes):
// converted to a number and written as numeric field text; a value too wide
// leaves asterisks, without a report. An empty text gives 0.
void StoreNumberText(std::string_view text, int length, int decimals, char* out);
// The field texts of the counts 0 .. kCount - 1 for one N field shape, made
// once by the number-to-text conversion: a matrix of small counts is
// imported by copying them instead of converting every value.
class CountTexts final {
 public:
  static constexpr int kCount = 1024;
  static constexpr int kMaxLength = 64;  // wider fields are converted each time

  CountTexts(int length, int decimals);
  int length() const { return length_; }
  int decimals() const { return decimals_; }
  // Writes the field text of text at out when text is a plain count below
  // kCount (digits only); false, out untouched, otherwise.
  bool Store(std::string_view text, char* out) const;
  // Writes the field text of the count v (0 <= v < kCount) at out.
  void StoreCount(int v, char* out) const {
    table::CopyFieldText(out, texts_.data() + static_cast<std::size_t>(v) * static_cast<std::size_t>(length_),
                         static_cast<std::size_t>(length_));
  }

 private:
  int length_;
  int decimals_;
  std::string texts_;  // kCount texts of length_ bytes
};

// Import: true when the text begins with T, t, Y or y.
bool LogicalFromText(std::string_view text);
// Import: the first eight characters when they form a valid date YYYYMMDD,
// else the field stays blank.
void StoreDateText(std::string_view text, int length, char* out);

// Export: the text of one field, given its stored bytes
// (C quoted and trimmed, a quote character inside it doubled unless the
// quote character is the separator, N and F without leading blanks or 0 with the
// decimals when blank, L as T or F, D as stored or nothing when blank). The
// separator and the memo rule are the writer's.
// Writes that text at out and returns the position after it; out has room
// for FieldTextRoom bytes.
char* PutFieldText(char type, int decimals, std::string_view stored, char quote, char* out);
// The most bytes PutFieldText writes for a field.
std::size_t FieldTextRoom(char type, int length, int decimals);

}  // namespace pm::textio
