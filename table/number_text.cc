#include "table/number_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "table/number_scan.h"
#include "table/powers_of_ten.h"

namespace pm::table {

namespace {

// The most significant digits the floating path keeps before it rounds.
constexpr int kSignificantDigits = 16;
// Added before taking an integer part, so that a digit computed as 6.9999...
// from a binary fraction still counts as 7.
constexpr double kNudge = 0.01;

// Splits v >= 0 into its integer part (*int_part) and its fraction, as modf
// does; below 2^63 by a conversion, which is exact and much cheaper than the
// library call in the digit loops.
double Split(double v, double* int_part) {
  if (v < 9.0e18) {
    *int_part = static_cast<double>(static_cast<std::int64_t>(v));
    return v - *int_part;
  }
  return std::modf(v, int_part);
}

int DigitOf(double d) {
  const int digit = static_cast<int>(d + kNudge);
  return digit > 9 ? 9 : digit;  // cannot happen for the values the loops see; keeps the text a digit
}

// Writes n copies of c at out (n is at most a field's length), eight bytes
// at a time rather than through a call.
inline void FillWith(char* out, char c, int n) {
  const std::uint64_t word = 0x0101010101010101ull * static_cast<unsigned char>(c);
  if (n >= 8) {  // whole words, the last one overlapping the one before
    for (int at = 0; at + 8 < n; at += 8) std::memcpy(out + at, &word, 8);
    std::memcpy(out + n - 8, &word, 8);
  } else if (n >= 4) {
    std::memcpy(out, &word, 4);
    std::memcpy(out + n - 4, &word, 4);
  } else {
    for (int at = 0; at < n; ++at) out[at] = c;
  }
}

void FillBlanks(char* out, int n) { FillWith(out, ' ', n); }

// Integer values: exact digits right-aligned in the P integer positions.
bool IntegerToText(std::int64_t value, int length, int decimals, int int_positions, char* out) {
  if (int_positions <= 0) return false;
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  int pos = int_positions - 1;
  // Two digits at a time while at least two are left.
  static constexpr char kPairs[] =
      "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
      "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
  while (magnitude >= 10) {
    if (pos < 1) return false;
    const std::size_t pair = static_cast<std::size_t>(magnitude % 100) * 2;
    magnitude /= 100;
    out[pos--] = kPairs[pair + 1];
    out[pos--] = kPairs[pair];
  }
  if (magnitude != 0 || pos == int_positions - 1) {
    if (pos < 0) return false;
    out[pos--] = static_cast<char>('0' + magnitude);
  }
  if (value < 0) {
    if (pos < 0) return false;
    out[pos--] = '-';
  }
  FillWith(out, ' ', pos + 1);
  if (decimals > 0) {
    out[int_positions] = '.';
    FillWith(out + int_positions + 1, '0', length - int_positions - 1);
  }
  return true;
}

// Floating values, digit by digit in double arithmetic. "first" is the
// position of the most significant non-zero digit (for a value below 1, the
// position just left of it, so that first..pos spans the digits counted),
// -1 while unset.
bool FloatToText(double x, int length, int decimals, int int_positions, char* out) {
  if (!std::isfinite(x)) return false;
  if (int_positions <= 0) return false;
  const int L = length;
  const int P = int_positions;
  std::memset(out, ' ', static_cast<std::size_t>(L));

  double int_part = 0.0;
  double frac = Split(std::fabs(x), &int_part);
  int first = -1;

  // Integer digits from position P - 1 leftwards; at least one is written.
  int pos = P - 1;
  for (;;) {
    if (pos < 0) return false;
    double next_int = 0.0;
    const double g = Split(int_part / 10 + kNudge, &next_int);
    int_part = next_int;
    const int digit = DigitOf(g * 10);
    out[pos] = static_cast<char>('0' + digit);
    if (digit != 0) first = pos;
    --pos;
    if (int_part < 1) break;
  }

  // Fraction digits, stopping once 16 significant digits are written.
  if (decimals > 0) {
    for (int p = P + 1; p < L; ++p) {
      double d = 0.0;
      frac = Split(frac * 10, &d);
      const int digit = DigitOf(d);
      out[p] = static_cast<char>('0' + digit);
      if (first < 0 && digit != 0) first = p - 1;
      if (first >= 0 && p - first >= kSignificantDigits) break;
    }
  }

  // The rounding digit. Z > 0: that many positions at the right lie beyond
  // the 16 significant digits; Z < 0: that many more digits would still be
  // significant, and a 4 followed by 9s up to there counts as a half.
  double d = 0.0;
  frac = Split(frac * 10, &d);
  int rounding_digit = DigitOf(d);
  int excess = first >= 0 ? L - first - kSignificantDigits - (decimals > 0 ? 1 : 0) : 0;
  if (rounding_digit == 4 && excess < 0) {
    bool stopped = false;
    for (int k = -excess; k >= 1; --k) {
      frac = Split(frac * 10, &d);
      if (d + kNudge < 9 && (k != 1 || d < 2)) {
        stopped = true;
        break;
      }
    }
    if (!stopped) rounding_digit = 5;
  }
  bool round_up = rounding_digit >= 5;

  // From the right: zero the positions beyond the significant digits, then
  // carry the rounding leftwards.
  int p = L - 1;
  for (; p >= 0; --p) {
    if (decimals > 0 && p == P) continue;
    if (excess > 0) {
      if (decimals == 0 || p <= P + 1) round_up = out[p] >= '5';
      out[p] = '0';
      --excess;
      continue;
    }
    if (!round_up) break;
    if (out[p] == '9') {
      out[p] = '0';
      continue;
    }
    if (out[p] == ' ') {
      out[p] = '1';
      first = p;
    } else {
      ++out[p];
      if (first < 0) first = p;
    }
    round_up = false;
    break;
  }
  if (p < 0 && round_up) return false;  // the carry ran past position 0

  if (x < 0 && first >= 0) {
    const int sign_pos = (decimals > 0 && first >= P) ? P - 2 : first - 1;
    if (sign_pos < 0) return false;
    out[sign_pos] = '-';
  }
  if (decimals > 0) out[P] = '.';
  return true;
}

// The index of the first byte of text at or after i that is not a blank,
// eight bytes at a time over the blanks of a right-aligned field text.
std::size_t SkipBlanks(std::string_view text, std::size_t i) {
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020ull;
  while (i + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    const std::uint64_t differs = word ^ kEightBlanks;
    if (differs != 0) {
      // The first byte that is not a blank: the lowest differing byte in
      // memory order.
      if constexpr (std::endian::native == std::endian::little) {
        return i + static_cast<std::size_t>(std::countr_zero(differs) / 8);
      }
      break;
    }
    i += 8;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

}  // namespace

bool NumberToFieldText(const Number& value, int length, int decimals, char* out) {
  if (length <= 0) return false;
  if (decimals < 0) decimals = 0;
  const int int_positions = decimals > 0 ? length - decimals - 1 : length;
  const bool ok = value.is_integer ? IntegerToText(value.integer, length, decimals, int_positions, out)
                                   : FloatToText(value.floating, length, decimals, int_positions, out);
  if (!ok) std::memset(out, '*', static_cast<std::size_t>(length));
  return ok;
}

std::optional<std::string> NumberToFieldText(const Number& value, int length, int decimals) {
  if (length <= 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(length), ' ');
  if (!NumberToFieldText(value, length, decimals, text.data())) return std::nullopt;
  return text;
}

Number FieldTextToNumber(std::string_view text, int decimals) {
  std::size_t i = SkipBlanks(text, 0);  // the usual right-aligned text
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';

  // At most 18 digits in all always fit 64 bits: read in two plain runs.
  const char* const begin = text.data() + i;
  const char* const end = text.data() + text.size();
  const char* q = begin;
  std::uint64_t v = 0;
  while (q < end && static_cast<unsigned>(*q - '0') <= 9u) v = v * 10 + static_cast<unsigned>(*q++ - '0');
  const auto whole = q - begin;
  std::ptrdiff_t fraction = 0;
  bool seen_point = false;
  if (q < end && *q == '.') {
    seen_point = true;
    const char* const f = ++q;
    // A run of zeros (the decimals of a whole number) only scales v.
    while (q < end && *q == '0') ++q;
    const auto zeros = q - f;
    v *= kPowersOfTen[zeros < 19 ? static_cast<std::size_t>(zeros) : 19];  // beyond 18 digits v is not used
    while (q < end && static_cast<unsigned>(*q - '0') <= 9u) v = v * 10 + static_cast<unsigned>(*q++ - '0');
    fraction = q - f;
  }
  if (whole + fraction <= 18) {
    return NumberFromDigits(negative, seen_point, static_cast<std::int64_t>(v), false, 0.0, fraction, decimals);
  }
  // Longer digit runs: digit by digit, going on as a double once the value
  // no longer fits 64 bits.
  NumberScan scan;
  scan.Feed(text);
  return scan.Value(decimals);
}

namespace {

// n (8 to 16) bytes from src to dst in two words that may overlap.
void CopyShort(char* dst, const char* src, int n) {
  std::uint64_t head, tail;
  std::memcpy(&head, src, 8);
  std::memcpy(&tail, src + n - 8, 8);
  std::memcpy(dst, &head, 8);
  std::memcpy(dst + n - 8, &tail, 8);
}

// The text of a whole count in a field with decimals, as this store writes
// it (blanks, an optional minus, digits without a leading zero, the point and
// only zeros), into a field of 8 to 16 characters without decimals: the
// integer positions move right-aligned, as they stand. The same bytes as the
// general derivation below, which takes every other text (and an overflow).
// False when the text is not of that form (or not 8 to 16 bytes, or with more
// than 7 decimals).
bool DeriveWholeCount(std::string_view text, int from_decimals, int length, char* out) {
  const auto n = static_cast<int>(text.size());
  const int point = n - from_decimals - 1;
  if (n < 8 || n > 16 || length < 8 || length > 16 || from_decimals < 1 || from_decimals > 7 || point < 1) {
    return false;
  }
  if (text[static_cast<std::size_t>(point)] != '.') return false;
  // The decimals, the last bytes of the text, all '0': in the last word.
  std::uint64_t last;
  std::memcpy(&last, text.data() + n - 8, 8);
  constexpr std::uint64_t kZeros = 0x3030303030303030ull;
  const std::uint64_t decimals_mask = ~std::uint64_t{0} << (8 * (8 - from_decimals));
  if constexpr (std::endian::native != std::endian::little) return false;
  if (((last ^ kZeros) & decimals_mask) != 0) return false;
  const char* p = text.data();
  const char* const stop = p + point;
  while (stop - p >= 8) {  // blanks, eight at a time
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t differs = word ^ 0x2020202020202020ull;
    if (differs != 0) {
      p += std::countr_zero(differs) / 8;
      break;
    }
    p += 8;
  }
  while (p < stop && *p == ' ') ++p;
  const char* const used = p;  // the sign or the first digit
  const bool negative = p < stop && *p == '-';
  if (negative) ++p;
  const auto digits = static_cast<int>(stop - p);
  if (digits == 0 || stop - used > length) return false;
  if (*p == '0' && (digits > 1 || negative)) return false;  // leading zeros, or minus zero
  for (const char* d = p; d < stop; ++d) {
    if (static_cast<unsigned>(*d - '0') > 9u) return false;
  }
  if (point <= length) {
    FillBlanks(out, length - point);
    if (point >= 8) {
      CopyShort(out + (length - point), text.data(), point);
    } else {
      std::memcpy(out + (length - point), text.data(), static_cast<std::size_t>(point));
    }
  } else {
    CopyShort(out, stop - length, length);  // what is cut off is blanks
  }
  return true;
}

}  // namespace

DerivedText DeriveFieldText(std::string_view text, int from_decimals, int length, int decimals, char* out) {
  if (length <= 0) return DerivedText::kNotDerived;
  if (decimals < 0) decimals = 0;
  // The matrix's counts copied into the integer matrix (N(15,5) to N(9,0)).
  if (decimals == 0 && DeriveWholeCount(text, from_decimals, length, out)) {
    return DerivedText::kWritten;
  }
  const char* p = text.data();
  const char* const end = p + text.size();
  // The same reading as FieldTextToNumber: leading white space, one sign,
  // digits with at most one point; anything else ends the number.
  p += SkipBlanks(text, 0);
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  const auto is_digit = [](char c) { return static_cast<unsigned>(c - '0') <= 9u; };
  while (p < end && *p == '0') ++p;  // leading zeros carry nothing
  const char* const int_begin = p;
  while (p < end && is_digit(*p)) ++p;
  const char* const int_end = p;
  bool point = false;
  const char* frac_begin = p;
  if (p < end && *p == '.') {
    point = true;
    frac_begin = ++p;
    while (p < end && is_digit(*p)) ++p;
  }
  const char* const frac_end = p;
  const auto int_count = static_cast<int>(int_end - int_begin);
  const auto frac_count = static_cast<int>(frac_end - frac_begin);

  constexpr int kMaxExactDigits = 18;    // always an exact 64-bit integer
  constexpr int kMaxFloatDigits = 15;    // significant digits of a floating value
  constexpr int kMaxFloatLength = 16;    // the sixteen digit rule never acts
  const bool integer = !point && from_decimals <= 0;
  if (integer) {
    if (int_count > kMaxExactDigits) return DerivedText::kNotDerived;
  } else {
    int significant = int_count + frac_count;
    if (int_count == 0) {
      for (const char* z = frac_begin; z < frac_end && *z == '0'; ++z) --significant;
    }
    if (significant > kMaxFloatDigits || frac_count > kMaxFloatDigits || length > kMaxFloatLength) {
      return DerivedText::kNotDerived;
    }
  }

  // Rounding on the digits: half away from zero at the last kept decimal.
  const int kept_frac = frac_count < decimals ? frac_count : decimals;
  bool carry = false;
  if (frac_count > decimals) {
    const char r = frac_begin[decimals];
    carry = r > '5';
    if (r == '5') {
      bool rest_zero = true;
      for (const char* z = frac_begin + decimals + 1; z < frac_end && rest_zero; ++z) rest_zero = *z == '0';
      // An exact half: a whole number and a half is exact in binary as well;
      // a half beyond a kept decimal is not, and is left to the conversion.
      if (rest_zero && decimals > 0) return DerivedText::kNotDerived;
      carry = true;
    }
  }

  // Written from the right: decimals, point, integer digits, sign, blanks.
  const int int_positions = decimals > 0 ? length - decimals - 1 : length;
  const auto overflow = [&] {
    std::memset(out, '*', static_cast<std::size_t>(length));
    return DerivedText::kOverflow;
  };
  if (int_positions <= 0) return overflow();
  bool nonzero = false;
  const auto put = [&](char*& w, char d) {
    if (carry) {
      carry = d == '9';
      d = carry ? '0' : static_cast<char>(d + 1);
    }
    nonzero = nonzero || d != '0';
    *--w = d;
  };
  char* w = out + length;
  if (decimals > 0) {
    for (int j = decimals - 1; j >= kept_frac; --j) put(w, '0');
    for (int j = kept_frac - 1; j >= 0; --j) put(w, frac_begin[j]);
    *--w = '.';
  }
  int room = int_positions;
  for (const char* d = int_end; d > int_begin;) {
    if (room == 0) return overflow();
    put(w, *--d);
    --room;
  }
  if (carry || int_count == 0) {
    if (room == 0) return overflow();
    *--w = carry ? '1' : '0';
    nonzero = nonzero || carry;
    --room;
  }
  if (negative && nonzero) {  // a value that gives only zeros has no sign
    if (room == 0) return overflow();
    *--w = '-';
    --room;
  }
  FillBlanks(out, room);
  return DerivedText::kWritten;
}

std::string TextToFieldText(std::string_view text, int length) {
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length), ' ');
  std::memcpy(out.data(), text.data(), std::min(text.size(), out.size()));
  return out;
}

}  // namespace pm::table
