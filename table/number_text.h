// The two conversions every numeric field goes through: a number to the
// field text of length L with D decimals (right-aligned, rounded half away
// from zero at the last kept digit with at most 16 significant digits, L
// asterisks on overflow), and field text back to a number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "process/value.h"

namespace pm::table {

// Writes the field text of value into exactly length bytes at out. Returns
// false on overflow, in which case out holds length asterisks.
bool NumberToFieldText(const Number& value, int length, int decimals, char* out);
// Convenience form; nullopt on overflow.
std::optional<std::string> NumberToFieldText(const Number& value, int length, int decimals);

// Reads the text of an N field with the field's decimals: blanks and asterisks
// give 0; an integer when D = 0 and the text has no point and fits 64 bits.
Number FieldTextToNumber(std::string_view text, int decimals);

// A text stored into a C field of length: cut or padded with blanks.
std::string TextToFieldText(std::string_view text, int length);

}  // namespace pm::table
