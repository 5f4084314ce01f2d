// The conversions between text and numbers that the dialog and the messages
// use, and the blank text a field starts from.
//
// VAL reads a number from the front of a text: leading blanks, tabs, line
// feeds and carriage returns are skipped, then an optional sign ("-" or "+"),
// then decimal digits with at most one point; the first other character ends
// the reading. No exponent, no hexadecimal, no separators. Text without digits
// gives 0. A whole number that fits a signed 64-bit integer is exact; a longer
// one, and any number written with a point, is a double carrying the count of
// digits read after the point.
//
// STR right-aligns a number in a text of fixed width. With one argument the
// width is 10 for -1,000,000,000 < n < 1,000,000,000 and 20 otherwise, plus
// the point and the decimals a double carries. With a width (and decimals,
// 0 when omitted) the number is rounded half away from zero to the decimals;
// a number that does not fit the width gives that many asterisks. A width
// below 1 counts as omitted.
//
// The API is typed, so the argument failures of these operations (a text
// where a number belongs) cannot occur here.
#pragma once

#include <string>
#include <string_view>

#include "core/value.h"

namespace pm::console {

Number VAL(std::string_view text);

std::string STR(const Number& n);
std::string STR(const Number& n, int width, int decimals = 0);

// n blanks; 0 or a negative n gives the empty text.
std::string SPACE(int n);

}  // namespace pm::console
