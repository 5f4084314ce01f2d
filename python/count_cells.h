// Reading counts of any NumPy number type into the engine's cells: every
// value is checked (a whole number from 0 to the largest count), and a value
// that is not names its place.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "engine/plurimet.h"

namespace plurimet::python {

// Largest count one cell may hold (the program's limit).
inline constexpr std::uint64_t kLargestCount = 4294967295u;

// One non-zero cell of a category: the unit (column, from 0) and its count.
using Cell = pm::UnitCount;

// A value that is no count, at a place the caller names (a cell of the
// matrix, a triple).
class CountFault : public std::runtime_error {
 public:
  CountFault(const std::string& what, std::size_t first, std::size_t second)
      : std::runtime_error(what), first_(first), second_(second) {}
  std::size_t first() const { return first_; }
  std::size_t second() const { return second_; }

 private:
  std::size_t first_, second_;
};

inline std::string ShownValue(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// The count of a value; throws CountFault(what, first, second) when it is
// none.
template <typename T>
inline std::uint32_t ToCount(T v, std::size_t first, std::size_t second) {
  if constexpr (std::is_same_v<T, bool>) {
    return v ? 1u : 0u;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(v)) throw CountFault("NaN is not a count: counts are whole numbers from 0", first, second);
    if (v < 0) {
      throw CountFault("negative count " + ShownValue(static_cast<double>(v)) + ": counts must be 0 or more", first,
                       second);
    }
    if (std::isinf(v) || v != std::floor(v)) {
      throw CountFault("value " + ShownValue(static_cast<double>(v)) + " is not a whole number: counts are whole numbers",
                       first, second);
    }
    if (static_cast<double>(v) > static_cast<double>(kLargestCount)) {
      throw CountFault("count " + ShownValue(static_cast<double>(v)) +
                           " is larger than the largest count accepted, 4294967295",
                       first, second);
    }
    return static_cast<std::uint32_t>(v);
  } else {
    if constexpr (std::is_signed_v<T>) {
      if (v < 0) {
        throw CountFault("negative count " + std::to_string(v) + ": counts must be 0 or more", first, second);
      }
    }
    if constexpr (sizeof(T) > 4) {
      if (static_cast<std::uint64_t>(v) > kLargestCount) {
        throw CountFault("count " + std::to_string(v) + " is larger than the largest count accepted, 4294967295",
                         first, second);
      }
    }
    return static_cast<std::uint32_t>(v);
  }
}

}  // namespace plurimet::python
