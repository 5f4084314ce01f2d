// Values that pass between the run driver and the operations it calls: text,
// numbers (a 64-bit integer, or a double carrying its count of decimals) and
// logicals. NIL is the empty state.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace pm {

// A number as the table store and the conversions see it. An integer is
// exact; a floating value remembers how many decimals it carries, which only
// matters where a number is turned into text without an explicit width.
struct Number {
  bool is_integer = true;
  std::int64_t integer = 0;
  double floating = 0.0;
  int decimals = 0;

  static Number Int(std::int64_t v) { return Number{true, v, 0.0, 0}; }
  static Number Float(double v, int decimals) { return Number{false, 0, v, decimals}; }
  double AsDouble() const { return is_integer ? static_cast<double>(integer) : floating; }
};

struct Nil {};

using Value = std::variant<Nil, std::string, Number, bool>;

inline bool IsText(const Value& v) { return std::holds_alternative<std::string>(v); }
inline bool IsNumber(const Value& v) { return std::holds_alternative<Number>(v); }
inline bool IsLogical(const Value& v) { return std::holds_alternative<bool>(v); }
inline bool IsNil(const Value& v) { return std::holds_alternative<Nil>(v); }

}  // namespace pm
