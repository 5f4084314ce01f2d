// The field text of one numeric field shape (length and decimals), written
// and read through precomputed parts: a field assigned or read value by value
// (a matrix filled or read by name) does not go through the general
// conversions for its common texts.
// - An integer whose digits and sign fit the integer positions is written
//   over the shape's blank text (blanks, the point, the zero decimals) digit
//   by digit; the bytes are those of NumberToFieldText.
// - A text of blanks, an optional minus, digits and at most one point, with
//   at most 18 digits and nothing after them, is read in one pass; the
//   number is that of FieldTextToNumber.
// Everything else goes to the general conversions.
#pragma once

#include <bit>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "process/value.h"

namespace pm::table {

class NumericFieldShape final {
 public:
  NumericFieldShape() = default;
  NumericFieldShape(int length, int decimals);

  int length() const { return length_; }
  int decimals() const { return decimals_; }

  // NumberToFieldText(Number::Int(value), length, decimals, out).
  bool WriteInteger(std::int64_t value, char* out) const {
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    if (magnitude >= fast_limit_) return WriteGeneral(value, out);
    Blank(out);
    std::uint64_t m = magnitude;
    char* at = out + int_positions_;
    while (m >= 10) {  // two digits at a time
      const std::size_t pair = static_cast<std::size_t>(m % 100) * 2;
      m /= 100;
      *--at = kDigitPairs[pair + 1];
      *--at = kDigitPairs[pair];
    }
    // The last digit (or the only one, also of 0), unless the pairs ended
    // on the magnitude's leading digit.
    if (m != 0 || at == out + int_positions_) *--at = static_cast<char>('0' + m);
    if (value < 0) *--at = '-';
    return true;
  }
  // NumberToFieldText(value, length, decimals, out).
  bool Write(const Number& value, char* out) const {
    return value.is_integer ? WriteInteger(value.integer, out) : WriteFloat(value, out);
  }
  // FieldTextToNumber(text, decimals) for the length() bytes at text.
  Number Read(const char* text) const {
    if (!fast_read_) return ReadSlow(text);
    const int positions = int_positions_;
    const char* const stop = text + positions;  // the point, or the end
    if (decimals_ > 0 && *stop != '.') return ReadSlow(text);
    // Blanks, eight at a time: the first byte that is not one is the lowest
    // differing byte in memory order.
    const char* p = text;
    if constexpr (std::endian::native == std::endian::little) {
      while (stop - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t differs = word ^ 0x2020202020202020ull;
        if (differs != 0) {
          p += std::countr_zero(differs) / 8;
          break;
        }
        p += 8;
      }
    }
    while (p < stop && *p == ' ') ++p;
    const bool negative = p < stop && *p == '-';
    p += negative ? 1 : 0;
    std::uint64_t v = 0;
    for (; p < stop; ++p) {
      const unsigned digit = static_cast<unsigned>(*p - '0');
      if (digit > 9) return ReadSlow(text);
      v = v * 10 + digit;
    }
    if (decimals_ == 0) {
      const auto integer = static_cast<std::int64_t>(v);
      return Number::Int(negative ? -integer : integer);
    }
    const char* const end = text + length_;
    if (zero_decimals_mask_ != 0 && ZeroDecimals(end)) {
      v *= kPowersOfTen[decimals_];
    } else {
      for (p = stop + 1; p < end; ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        if (digit > 9) return ReadSlow(text);
        v = v * 10 + digit;
      }
    }
    double value = static_cast<double>(static_cast<std::int64_t>(v));
    if (negative) value = -value;
    return Number::Float(value / kExactPowers[decimals_], decimals_);
  }

 private:
  static constexpr std::uint64_t kPowersOfTen[] = {1ull,
                                                   10ull,
                                                   100ull,
                                                   1000ull,
                                                   10000ull,
                                                   100000ull,
                                                   1000000ull,
                                                   10000000ull,
                                                   100000000ull,
                                                   1000000000ull,
                                                   10000000000ull,
                                                   100000000000ull,
                                                   1000000000000ull,
                                                   10000000000000ull,
                                                   100000000000000ull,
                                                   1000000000000000ull};
  static constexpr double kExactPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

  // Whether the decimals before end are all zeros, in one word.
  bool ZeroDecimals(const char* end) const {
    std::uint64_t word;
    std::memcpy(&word, end - 8, 8);
    return ((word ^ 0x3030303030303030ull) & zero_decimals_mask_) == 0;
  }
  Number ReadSlow(const char* text) const;

  // The shape's text with no digits yet: blanks, and for decimals the point
  // and zeros. Fields of 8 to 16 characters in two words.
  void Blank(char* out) const {
    if (length_ >= 8) {
      std::uint64_t head, tail;
      std::memcpy(&head, blank_, 8);
      std::memcpy(&tail, blank_ + length_ - 8, 8);
      std::memcpy(out, &head, 8);
      std::memcpy(out + length_ - 8, &tail, 8);
    } else {
      std::memcpy(out, blank_, static_cast<std::size_t>(length_));
    }
  }
  bool WriteGeneral(std::int64_t value, char* out) const;
  bool WriteFloat(const Number& value, char* out) const;
  static constexpr char kDigitPairs[] =
      "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
      "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
  // The number of a text read as the digits v (at most 18), with its sign,
  // and whether it had a point with that many digits after it.
  Number Result(std::uint64_t v, bool negative, bool point, std::ptrdiff_t fraction) const;

  int length_ = 0;
  int decimals_ = 0;
  int int_positions_ = 0;
  // Magnitudes below this always fit with a sign (0 when no integer takes the
  // fast path).
  std::uint64_t fast_limit_ = 0;
  char blank_[16] = {};
  // Read's form applies: a field of 1 to 16 characters with integer positions.
  bool fast_read_ = false;
  // The bytes of the decimals in the word of the field's last 8 bytes (0 when
  // the field is shorter or has no decimals).
  std::uint64_t zero_decimals_mask_ = 0;
};

}  // namespace pm::table
