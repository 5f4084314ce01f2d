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

#include "core/value.h"
#include "table/powers_of_ten.h"

namespace pm::table {

class NumericFieldShape final {
 public:
  NumericFieldShape() = default;
  NumericFieldShape(int length, int decimals);

  int length() const { return length_; }
  int decimals() const { return decimals_; }

  // NumberToFieldText(Number::Int(value), length, decimals, out).
  [[gnu::always_inline]] bool WriteInteger(std::int64_t value, char* out) const {
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    if (magnitude >= fast_limit_) return WriteGeneral(value, out);
    Blank(out);
    std::uint64_t m = magnitude;
    char* at = out + int_positions_;
    if (m < 10) {  // the counts of a matrix: mostly one or two digits
      *--at = static_cast<char>('0' + m);
    } else if (m < 100) {
      at -= 2;
      std::memcpy(at, kDigitPairs + 2 * m, 2);
    } else {
      while (m >= 10) {  // two digits at a time
        const std::size_t pair = static_cast<std::size_t>(m % 100) * 2;
        m /= 100;
        *--at = kDigitPairs[pair + 1];
        *--at = kDigitPairs[pair];
      }
      if (m != 0) *--at = static_cast<char>('0' + m);
    }
    if (value < 0) *--at = '-';
    return true;
  }
  // NumberToFieldText(value, length, decimals, out).
  [[gnu::always_inline]] bool Write(const Number& value, char* out) const {
    return value.is_integer ? WriteInteger(value.integer, out) : WriteFloat(value, out);
  }
  // FieldTextToNumber(text, decimals) for the length() bytes at text.
  Number Read(const char* text) const {
    Number number;
    ReadInto(text, &number);
    return number;
  }
  // Read, stored into *out: a value read for the caller's own result is
  // written there field by field, not built aside and copied over.
  [[gnu::always_inline]] void ReadInto(const char* text, Number* out) const {
    if (!fast_read_) return ReadSlowInto(text, out);
    const int positions = int_positions_;
    const char* const stop = text + positions;  // the point, or the end
    if (decimals_ > 0 && *stop != '.') return ReadSlowInto(text, out);
    std::uint64_t v = 0;
    bool negative = false;
    if (!ReadInteger(text, stop, &v, &negative)) {
      return ReadSlowInto(text, out);
    }
    if (decimals_ == 0) {
      const auto integer = static_cast<std::int64_t>(v);
      *out = Number::Int(negative ? -integer : integer);
      return;
    }
    const char* const end = text + length_;
    if (decimals_mask_ != 0) {
      // The decimals in the word of the last 8 bytes, as digit values.
      std::uint64_t word;
      std::memcpy(&word, end - 8, 8);
      const std::uint64_t digits = (word ^ kZeros) & decimals_mask_;
      if (digits == 0) {
        // Only zeros after the point: v * 10^D / 10^D, both exact below
        // 2^53 (at most 15 digits), is v itself.
        const double whole = static_cast<double>(static_cast<std::int64_t>(v));
        *out = Number::Float(negative ? -whole : whole, decimals_);
        return;
      }
      if (NotDigits(digits) != 0) return ReadSlowInto(text, out);
      v = v * kPowersOfTen[decimals_] + EightDigitValues(digits);
    } else {
      for (const char* p = stop + 1; p < end; ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        if (digit > 9) return ReadSlowInto(text, out);
        v = v * 10 + digit;
      }
    }
    double value = static_cast<double>(static_cast<std::int64_t>(v));
    if (negative) value = -value;
    *out = Number::Float(value / kExactPowers[decimals_], decimals_);
  }

 private:
  static constexpr double kExactPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

  static constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
  static constexpr std::uint64_t kZeros = 0x3030303030303030ull;

  // The bytes of x (digit characters XOR '0') that are not 0 to 9: their
  // high bit set, the others clear.
  static std::uint64_t NotDigits(std::uint64_t x) {
    return (((x & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | x) & 0x8080808080808080ull;
  }
  // The number of eight digit values (0 to 9), the first in memory the most
  // significant.
  static std::uint64_t EightDigitValues(std::uint64_t x) {
    x = x * 10 + (x >> 8);
    constexpr std::uint64_t kMask = 0x000000FF000000FFull;
    constexpr std::uint64_t kMul1 = 100 + (1000000ull << 32);
    constexpr std::uint64_t kMul2 = 1 + (10000ull << 32);
    return static_cast<std::uint32_t>((((x & kMask) * kMul1) + (((x >> 16) & kMask) * kMul2)) >> 32);
  }
  // The integer positions before stop as blanks, an optional minus and
  // digits. False when the text is not of that form.
  [[gnu::always_inline]] static bool ReadInteger(const char* text, const char* stop, std::uint64_t* v, bool* negative) {
    const char* p = text;
    // Blanks, eight at a time: the first byte that is not one is the lowest
    // differing byte in memory order.
    if constexpr (std::endian::native == std::endian::little) {
      while (stop - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t differs = word ^ kBlanks;
        if (differs != 0) {
          p += std::countr_zero(differs) / 8;
          break;
        }
        p += 8;
      }
    }
    while (p < stop && *p == ' ') ++p;
    *negative = p < stop && *p == '-';
    p += *negative ? 1 : 0;
    std::uint64_t value = 0;
    for (; p < stop; ++p) {
      const unsigned digit = static_cast<unsigned>(*p - '0');
      if (digit > 9) return false;
      value = value * 10 + digit;
    }
    *v = value;
    return true;
  }
  Number ReadSlow(const char* text) const;
  void ReadSlowInto(const char* text, Number* out) const { *out = ReadSlow(text); }

  // The shape's text with no digits yet: blanks, and for decimals the point
  // and zeros. Fields of 8 to 16 characters in two words.
  [[gnu::always_inline]] void Blank(char* out) const {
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
  // the field is shorter or has no decimals, or more than 8).
  std::uint64_t decimals_mask_ = 0;

};

}  // namespace pm::table
