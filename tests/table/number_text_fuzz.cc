// Fuzz target: any double, integer, length and decimals through the number
// to field text conversion, and any bytes through field text to number. The
// text must be exactly L characters of the field alphabet, asterisks only on
// overflow, and read back without trouble. Field text derived from the digits
// must equal the conversion through a number wherever it is derived.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "table/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 11) {
    pm::table::FieldTextToNumber(std::string_view(reinterpret_cast<const char*>(data), size), 2);
    return 0;
  }
  double x = 0;
  std::int64_t i = 0;
  std::memcpy(&x, data, 8);
  std::memcpy(&i, data, 8);
  const int length = data[8];
  const int decimals = static_cast<signed char>(data[9]);
  const bool as_integer = (data[10] & 1) != 0;
  const pm::Number value = as_integer ? pm::Number::Int(i) : pm::Number::Float(x, decimals);
  std::string text(static_cast<std::size_t>(length) + 1, '#');  // one guard byte
  const bool ok = pm::table::NumberToFieldText(value, length, decimals, text.data());
  if (text.back() != '#') std::abort();  // wrote past the field
  text.pop_back();
  for (char c : text) {
    const bool allowed = ok ? (c == ' ' || c == '-' || c == '.' || (c >= '0' && c <= '9')) : c == '*';
    if (!allowed) std::abort();
  }
  pm::table::FieldTextToNumber(text, decimals);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 11, size - 11);
  pm::table::FieldTextToNumber(rest, decimals);

  const int from_decimals = (data[10] >> 1) & 7;
  std::string derived(static_cast<std::size_t>(length), '#');
  std::string through(static_cast<std::size_t>(length), '#');
  const auto result = pm::table::DeriveFieldText(rest, from_decimals, length, decimals, derived.data());
  if (result != pm::table::DerivedText::kNotDerived) {
    const bool fits = pm::table::NumberToFieldText(pm::table::FieldTextToNumber(rest, from_decimals), length,
                                                   decimals, through.data());
    if (derived != through || fits != (result == pm::table::DerivedText::kWritten)) std::abort();
  }
  return 0;
}
