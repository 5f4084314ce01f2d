#include "textio/field_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "table/number_text.h"
#include "textio/delimited_format.h"

namespace pm::textio {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Digits(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool IsValidDate(std::string_view d) {
  if (d.size() != 8 || !std::all_of(d.begin(), d.end(), IsDigit)) return false;
  const int year = Digits(d.substr(0, 4));
  const int month = Digits(d.substr(4, 2));
  const int day = Digits(d.substr(6, 2));
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const int last = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  return day <= last;
}

bool AllBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

}  // namespace

namespace {

// The common text of a matrix, a plain count: up to 18 digits always fit a
// 64-bit integer, so it is read here without the general conversion, which
// gives the same integer for it.
bool PlainCount(std::string_view text, std::int64_t* value) {
  if (text.empty() || text.size() > 18) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

CountTexts::CountTexts(int length, int decimals)
    : length_(length), decimals_(decimals), texts_(static_cast<std::size_t>(kCount) * length, ' ') {
  for (int v = 0; v < kCount; ++v) {
    table::NumberToFieldText(Number::Int(v), length, decimals, texts_.data() + static_cast<std::size_t>(v) * length);
  }
}

bool CountTexts::Store(std::string_view text, char* out) const {
  if (text.empty() || text.size() > 4) return false;
  int v = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  if (v >= kCount) return false;
  StoreCount(v, out);
  return true;
}

void StoreNumberText(std::string_view text, int length, int decimals, char* out) {
  if (length <= 0) return;
  // Straight from the digits where that gives the bytes the conversion
  // through a number gives (the import keeps asterisks without a report).
  if (table::DeriveFieldText(text, 0, length, decimals, out) != table::DerivedText::kNotDerived) return;
  std::int64_t count = 0;
  // Read as an integer while it is one, so that whole values are written
  // exactly whatever the field's decimals.
  const Number value = PlainCount(text, &count) ? Number::Int(count) : table::FieldTextToNumber(text, 0);
  table::NumberToFieldText(value, length, decimals, out);
}

bool LogicalFromText(std::string_view text) {
  if (text.empty()) return false;
  const char c = text[0];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

void StoreDateText(std::string_view text, int length, char* out) {
  const std::string_view date = text.substr(0, 8);
  if (length >= 8 && IsValidDate(date)) std::copy(date.begin(), date.end(), out);
}

char* PutFieldText(char type, int decimals, std::string_view stored, char quote, char* out) {
  switch (type) {
    case 'C': {
      const auto last = stored.find_last_not_of(' ');
      *out++ = quote;
      if (last != std::string_view::npos) {
        const std::string_view text = stored.substr(0, last + 1);
        if (quote == kSeparator || text.find(quote) == std::string_view::npos) {
          std::memcpy(out, text.data(), text.size());
          out += text.size();
        } else {
          // A quote character inside the value is doubled, so that CSV
          // readers (and this program's) read the value back whole.
          for (const char c : text) {
            *out++ = c;
            if (c == quote) *out++ = quote;
          }
        }
      }
      *out++ = quote;
      return out;
    }
    case 'N':
    case 'F': {
      std::size_t first = 0;
      constexpr std::uint64_t kEightBlanks = 0x2020202020202020ull;
      for (std::uint64_t word; first + 8 <= stored.size(); first += 8) {
        std::memcpy(&word, stored.data() + first, 8);
        if (word != kEightBlanks) break;
      }
      while (first < stored.size() && stored[first] == ' ') ++first;
      if (first < stored.size()) {
        const std::size_t n = stored.size() - first;
        std::memcpy(out, stored.data() + first, n);
        return out + n;
      }
      *out++ = '0';
      if (decimals > 0) {
        *out++ = '.';
        std::memset(out, '0', static_cast<std::size_t>(decimals));
        out += decimals;
      }
      return out;
    }
    case 'L': {
      const char c = stored.empty() ? ' ' : stored[0];
      *out++ = c == 'T' || c == 't' || c == 'Y' || c == 'y' ? 'T' : 'F';
      return out;
    }
    case 'D':
      if (!AllBlank(stored)) {
        const std::size_t n = std::min<std::size_t>(stored.size(), 8);
        std::memcpy(out, stored.data(), n);
        out += n;
      }
      return out;
    default:
      return out;  // types without a text form give an empty field
  }
}

std::size_t FieldTextRoom(char type, int length, int decimals) {
  const auto n = static_cast<std::size_t>(length > 0 ? length : 0);
  switch (type) {
    case 'C':
      return 2 * n + 2;  // every byte may be a doubled quote character
    case 'N':
    case 'F':
      return std::max(n, static_cast<std::size_t>(decimals > 0 ? decimals : 0) + 2);
    case 'L':
      return 1;
    case 'D':
      return 8;
    default:
      return 0;
  }
}

}  // namespace pm::textio
