// The two conversions every numeric field goes through: a number to the
// field text of length L with D decimals (right-aligned, rounded half away
// from zero at the last kept digit with at most 16 significant digits, L
// asterisks on overflow), and field text back to a number.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace pm::table {

// Writes the field text of value into exactly length bytes at out. Returns
// false on overflow, in which case out holds length asterisks.
bool NumberToFieldText(const Number& value, int length, int decimals, char* out);
// Convenience form; nullopt on overflow.
std::optional<std::string> NumberToFieldText(const Number& value, int length, int decimals);

// Reads the text of an N field with the field's decimals: blanks and asterisks
// give 0; an integer when D = 0 and the text has no point and fits 64 bits.
Number FieldTextToNumber(std::string_view text, int decimals);

// How DeriveFieldText ended.
enum class DerivedText {
  kWritten,     // out holds the field text
  kOverflow,    // out holds length asterisks (the number does not fit)
  kNotDerived,  // out untouched: convert through a number instead
};

// The field text that NumberToFieldText(FieldTextToNumber(text, from_decimals),
// length, decimals) gives, derived from the decimal digits of text without a
// number in between, for the texts where both give the same bytes:
// - a whole number of at most 18 digits read as an integer (no point, no
//   decimals) is written exactly;
// - any other value of at most 15 significant digits and 15 decimals, into a
//   field of at most 16 characters, is rounded on its digits half away from
//   zero. Within these bounds the binary value lies so close to the decimal
//   one that the digit-by-digit conversion keeps the same digits and takes
//   the same rounding decision; the one case where it leans on its sixteen
//   digit rule, a tail of exactly one half beyond a kept decimal, is left to
//   the conversion through a number.
// Everything else gives kNotDerived.
DerivedText DeriveFieldText(std::string_view text, int from_decimals, int length, int decimals, char* out);

// Whether two field texts hold the same bytes; the texts of numeric fields
// (up to 16 bytes) are compared in two words, without a call.
inline bool SameFieldText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t n = a.size();
  if (n >= 8 && n <= 16) {
    std::uint64_t a0, b0, a1, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&a1, a.data() + n - 8, 8);
    std::memcpy(&b1, b.data() + n - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

// Copies a field text of n bytes; the texts of numeric fields (8 to 16
// bytes) in two words, without a call.
inline void CopyFieldText(char* to, const char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
    return;
  }
  std::memcpy(to, from, n);
}

// A text stored into a C field of length: cut or padded with blanks.
std::string TextToFieldText(std::string_view text, int length);

}  // namespace pm::table
