/*
 * Prepares the parts that the inline reads and writes of a numeric field shape depend on, and
 * holds the slower paths they fall back to. The constructor decides through the limit, flag and
 * mask it sets which values and texts may take the inline route. A text declined there reaches
 * ReadSlow, which scans it once and gives the digits to Result, or passes the whole text to
 * FieldTextToNumber.
 */
#include "table/numeric_field.h"

#include <bit>

#include "table/number_text.h"

namespace pm::table {

namespace {

constexpr int kFastLength = 16;  // the blank text fits blank_
constexpr int kFastDigits = 18;  // always an exact 64-bit integer

}  // namespace

NumericFieldShape::NumericFieldShape(int length, int decimals)
    : length_(length), decimals_(decimals < 0 ? 0 : decimals) {
  int_positions_ = decimals_ > 0 ? length_ - decimals_ - 1 : length_;
  // Returning here leaves fast_limit_ at 0 and fast_read_ false, so integers, even 0, go to
  // WriteGeneral and texts to ReadSlow.
  if (length_ < 1 || length_ > kFastLength || int_positions_ < 1) {
    length_ = length;  // the general conversions see the length as given
    return;
  }
  // Any magnitude of at most P - 1 digits leaves a position for the sign.
  fast_limit_ = 1;
  // N(10,2) has 10 - 2 - 1 = 7 integer positions, which gives a limit of 10^6: 999999 and -999999
  // both fit.
  for (int i = 1; i < int_positions_; ++i) fast_limit_ *= 10;
  fast_read_ = true;
  std::memset(blank_, ' ', sizeof blank_);
  if constexpr (std::endian::native == std::endian::little) {
    if (length_ >= 8 && decimals_ > 0 && decimals_ <= 8) {
      // The decimals are the last bytes in memory, hence the high bytes of a little-endian word:
      // two decimals give 0xFFFF000000000000.
      decimals_mask_ = decimals_ == 8 ? ~0ull : ~((1ull << ((8 - decimals_) * 8)) - 1);
    }
  }
  if (decimals_ > 0) {
    blank_[int_positions_] = '.';
    std::memset(blank_ + int_positions_ + 1, '0', static_cast<std::size_t>(decimals_));
  }
}

bool NumericFieldShape::WriteGeneral(std::int64_t value, char* out) const {
  return NumberToFieldText(Number::Int(value), length_, decimals_, out);
}

bool NumericFieldShape::WriteFloat(const Number& value, char* out) const {
  return NumberToFieldText(value, length_, decimals_, out);
}

Number NumericFieldShape::ReadSlow(const char* text_start) const {
  const std::string_view text(text_start, static_cast<std::size_t>(length_ < 0 ? 0 : length_));
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && *p == ' ') ++p;
  bool negative = false;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
  }
  // Unsigned, so a long run of digits wraps harmlessly; the digit count checked after the scan
  // discards such a value.
  std::uint64_t v = 0;
  bool point = false;
  std::ptrdiff_t fraction = 0;
  const char* q = p;
  while (q < end && static_cast<unsigned>(*q - '0') <= 9u) v = v * 10 + static_cast<unsigned>(*q++ - '0');
  const auto whole = q - p;
  if (q < end && *q == '.') {
    point = true;
    const char* const f = ++q;
    while (q < end && static_cast<unsigned>(*q - '0') <= 9u) v = v * 10 + static_cast<unsigned>(*q++ - '0');
    fraction = q - f;
  }
  // Anything after the number (a second point, letters, a tab), a plus sign
  // or more digits than fit 64 bits: the general reading decides.
  if (q != end || whole + fraction > kFastDigits) return FieldTextToNumber(text, decimals_);
  return Result(v, negative, point, fraction);
}

Number NumericFieldShape::Result(std::uint64_t v, bool negative, bool point, std::ptrdiff_t fraction) const {
  const auto integer = static_cast<std::int64_t>(v);
  if (!point) {
    const std::int64_t signed_value = negative ? -integer : integer;
    if (decimals_ == 0) return Number::Int(signed_value);
    return Number::Float(static_cast<double>(signed_value), decimals_);
  }
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                       1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
  double value = static_cast<double>(integer);
  if (negative) value = -value;
  // The point in the text counts here, not decimals_: "1.5" in a field with two decimals arrives
  // as 15 with fraction 1. The caller's limit of 18 digits keeps the index inside kPowers.
  if (fraction > 0) value /= kPowers[fraction];
  return Number::Float(value, decimals_);
}

}  // namespace pm::table
