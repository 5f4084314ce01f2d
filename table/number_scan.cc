/*
 * Reads a decimal number one character at a time and builds a Number from the collected parts.
 * Feed gathers all digits, on both sides of the point, into one integer and counts those after the
 * point; NumberFromDigits scales by that count at the end. For "12.50" the state is 1250 with 2
 * fraction digits, giving 12.5. Value only reads the state, and a text without digits gives zero.
 */
#include "table/number_scan.h"

#include <cmath>
#include <limits>

namespace pm::table {

bool NumberScan::Feed(char c) {
  switch (phase_) {
    case Phase::kEnded:
      return false;
    case Phase::kLeading:
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return true;
      // The phase changes before the sign test, so a second sign reaches the digit check and ends
      // the number.
      phase_ = Phase::kNumber;
      if (c == '-' || c == '+') {
        negative_ = c == '-';
        return true;
      }
      break;
    case Phase::kNumber:
      break;
  }
  if (c == '.') {
    if (point_) {
      phase_ = Phase::kEnded;
      return false;
    }
    point_ = true;
    return true;
  }
  // Characters below '0' wrap to large unsigned values, so one comparison rejects both sides of
  // the range.
  const unsigned digit = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
  if (digit > 9) {
    phase_ = Phase::kEnded;
    return false;
  }
  if (point_) ++fraction_digits_;
  // As the whole-text conversion: up to 18 digits always fit 64 bits; from
  // then on each digit is checked, and the value goes on as a double once
  // it would not fit.
  if (++digits_ <= 18) {
    integer_ = integer_ * 10 + digit;
  } else if (!as_double_ && integer_ <= (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
    // After 922337203685477580 a digit 7 still fits, being the 64-bit maximum, but an 8 moves on
    // to the double.
    integer_ = integer_ * 10 + digit;
  } else {
    if (!as_double_) floating_ = static_cast<double>(integer_);
    as_double_ = true;
    floating_ = floating_ * 10 + digit;
  }
  return true;
}

Number NumberFromDigits(bool negative, bool point, std::int64_t integer, bool as_double, double floating,
                        std::int64_t fraction_digits, int decimals) {
  if (decimals < 0) decimals = 0;
  // A point alone is enough to leave the integer path: "12." gives a floating value even with no
  // decimals.
  if (!point && !as_double) {
    const std::int64_t signed_value = negative ? -integer : integer;
    if (decimals == 0) return Number::Int(signed_value);
    return Number::Float(static_cast<double>(signed_value), decimals);
  }
  double value = as_double ? floating : static_cast<double>(integer);
  if (negative) value = -value;
  if (fraction_digits > 0) {
    static constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Powers of ten up to 1e22 are exact in a double, so the division adds only one rounding.
    value /= fraction_digits <= 22 ? kExactPowers[fraction_digits]
                                   : std::pow(10.0, static_cast<double>(fraction_digits));
  }
  return Number::Float(value, decimals);
}

Number NumberScan::Value(int decimals) const {
  return NumberFromDigits(negative_, point_, integer_, as_double_, floating_, fraction_digits_, decimals);
}

}  // namespace pm::table
