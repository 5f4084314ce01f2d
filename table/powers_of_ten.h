// Powers of ten as 64-bit integers, 10^0 to 10^19 (the largest that fits),
// for the digit-level conversions of numeric field text.
#pragma once

#include <array>
#include <cstdint>

namespace pm::table {

inline constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
  std::array<std::uint64_t, 20> p{};
  std::uint64_t v = 1;
  for (auto& e : p) {
    e = v;
    if (&e != &p.back()) v *= 10;
  }
  return p;
}();

}  // namespace pm::table
