#include "console/val_str.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace pm::console {
namespace {

bool IsLeadingSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of a double as text with a point: "[-]int[.frac]", rounded
// half away from zero at the last kept decimal, taken from the value's first
// 16 significant digits (the same precision the table store keeps), so that
// 2.5 gives 3 and 1.005 gives 1.01 instead of following the binary value.
std::string FixedText(double v, int decimals) {
  const bool negative = std::signbit(v);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15e", std::fabs(v));
  // buf: "d.ddddddddddddddde[+-]x..."
  std::string digits;
  const char* p = buf;
  for (; *p != 'e'; ++p) {
    if (IsDigit(*p)) digits.push_back(*p);
  }
  long point = std::strtol(p + 1, nullptr, 10) + 1;  // integer digits before the point
  if (point < 1) {
    digits.insert(0, static_cast<std::size_t>(1 - point), '0');
    point = 1;
  }
  const std::size_t keep = static_cast<std::size_t>(point) + static_cast<std::size_t>(decimals);
  if (digits.size() < keep + 1) digits.append(keep + 1 - digits.size(), '0');
  const bool round_up = digits[keep] >= '5';
  digits.resize(keep);
  if (round_up) {
    std::size_t i = keep;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
      ++point;
    } else {
      ++digits[i - 1];
    }
  }
  std::string int_part = digits.substr(0, static_cast<std::size_t>(point));
  const std::size_t first_nonzero = int_part.find_first_not_of('0');
  int_part = first_nonzero == std::string::npos ? "0" : int_part.substr(first_nonzero);
  std::string text;
  // A value that rounds to zero is written without a sign.
  if (negative && digits.find_first_not_of('0') != std::string::npos) text.push_back('-');
  text += int_part;
  if (decimals > 0) {
    text.push_back('.');
    text += digits.substr(static_cast<std::size_t>(point));
  }
  return text;
}

std::string NumberText(const Number& n, int decimals) {
  if (n.is_integer) {
    std::string text = std::to_string(n.integer);
    if (decimals > 0) text += "." + std::string(static_cast<std::size_t>(decimals), '0');
    return text;
  }
  return FixedText(n.floating, decimals);
}

std::string RightAligned(const std::string& text, int width) {
  const auto w = static_cast<std::size_t>(width);
  if (text.size() > w) return std::string(w, '*');
  return std::string(w - text.size(), ' ') + text;
}

bool IsNarrow(const Number& n) {
  if (n.is_integer) return n.integer > -1000000000 && n.integer < 1000000000;
  return std::fabs(n.floating) < 1e9;
}

}  // namespace

Number VAL(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsLeadingSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // Collect "[-]digits[.digits]" for an exact conversion of the double form.
  std::string number = negative ? "-" : "";
  bool has_point = false;
  int digit_count = 0;
  int fraction_digits = 0;
  int significant_int_digits = 0;
  std::uint64_t magnitude = 0;
  bool magnitude_overflow = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !has_point) {
      has_point = true;
    } else if (IsDigit(c)) {
      ++digit_count;
      if (has_point) {
        ++fraction_digits;
      } else {
        if (significant_int_digits > 0 || c != '0') ++significant_int_digits;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
          magnitude_overflow = true;
        } else {
          magnitude = magnitude * 10 + d;
        }
      }
    } else {
      break;
    }
    number.push_back(c);
  }
  if (digit_count == 0) return Number::Int(0);

  if (!has_point && !magnitude_overflow) {
    constexpr auto kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative && magnitude <= kMaxPositive) return Number::Int(static_cast<std::int64_t>(magnitude));
    if (negative && magnitude <= kMaxPositive + 1) {
      // -(2^63) is representable although 2^63 is not.
      return Number::Int(magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                                       : -static_cast<std::int64_t>(magnitude));
    }
  }

  double value = 0.0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                      std::chars_format::fixed);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: an overflow when the integer part has
    // digits (hundreds of them), otherwise an underflow to zero.
    value = significant_int_digits > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) value = -value;
  }
  if (value == 0.0) value = 0.0;  // no negative zero
  return Number::Float(value, fraction_digits);
}

std::string STR(const Number& n) {
  const int int_width = IsNarrow(n) ? 10 : 20;
  const int decimals = n.is_integer ? 0 : n.decimals;
  if (decimals <= 0) return STR(n, int_width, 0);
  return STR(n, int_width + 1 + decimals, decimals);
}

std::string STR(const Number& n, int width, int decimals) {
  if (width < 1) return STR(n);
  if (decimals < 0) decimals = 0;
  if (!n.is_integer && !std::isfinite(n.floating)) return std::string(static_cast<std::size_t>(width), '*');
  return RightAligned(NumberText(n, decimals), width);
}

std::string SPACE(int n) { return n <= 0 ? std::string() : std::string(static_cast<std::size_t>(n), ' '); }

}  // namespace pm::console
