// a * b + c rounded once to the nearest double (ties to even), for the
// non-negative, finite operands of the cosine products, in portable integer
// arithmetic: the fused multiply-add of the generic kernels. It gives the
// bits of the processor's FMA instruction on every platform; C libraries'
// fma() do not all round exactly (one that rounds twice would make the
// results depend on the processor).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace pm::engine {

namespace exact_fma_detail {

__extension__ typedef unsigned __int128 UInt128;

// x = mantissa * 2^exponent with the mantissa below 2^53 (subnormals too).
inline void Split(double x, std::uint64_t* mantissa, int* exponent) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int field = static_cast<int>(bits >> 52) & 0x7FF;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (field == 0) {
    *mantissa = fraction;
    *exponent = 1 - 1075;
  } else {
    *mantissa = fraction | (std::uint64_t{1} << 52);
    *exponent = field - 1075;
  }
}

inline int TopBit(UInt128 x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  return high != 0 ? 127 - __builtin_clzll(high) : 63 - __builtin_clzll(static_cast<std::uint64_t>(x));
}

}  // namespace exact_fma_detail

inline double ExactFma(double a, double b, double c) {
  using exact_fma_detail::UInt128;
  if (!(a > 0 && b > 0 && c >= 0) || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) {
    if ((a == 0 || b == 0) && std::isfinite(a) && std::isfinite(b)) return c;
    return std::fma(a, b, c);  // outside the products' domain
  }
  if (c == 0) return a * b;  // one rounding already
  std::uint64_t ma, mb, mc;
  int ea, eb, ec;
  exact_fma_detail::Split(a, &ma, &ea);
  exact_fma_detail::Split(b, &mb, &eb);
  exact_fma_detail::Split(c, &mc, &ec);
  // Both terms as integers with their top bit at 125 or below, and the unit
  // (the exponent of bit 0) of each.
  UInt128 p = static_cast<UInt128>(ma) * mb;
  int unit_p = ea + eb;
  UInt128 q = mc;
  int unit_q = ec;
  const int shift_p = 125 - exact_fma_detail::TopBit(p);
  p <<= shift_p;
  unit_p -= shift_p;
  const int shift_q = 125 - exact_fma_detail::TopBit(q);
  q <<= shift_q;
  unit_q -= shift_q;
  // Align the smaller unit to the larger: the bits shifted out only matter as
  // "something below" (both terms are positive), far below the rounding bit.
  if (unit_p < unit_q) {
    std::swap(p, q);
    std::swap(unit_p, unit_q);
  }
  const int d = unit_p - unit_q;
  bool sticky;
  if (d >= 126) {
    sticky = q != 0;
    q = 0;
  } else {
    sticky = (q & ((UInt128{1} << d) - 1)) != 0;
    q >>= d;
  }
  const UInt128 sum = p + q;  // below 2^127
  const int top = exact_fma_detail::TopBit(sum);
  const int drop = top - 52;  // at least 72
  std::uint64_t mantissa = static_cast<std::uint64_t>(sum >> drop);
  const bool half = ((sum >> (drop - 1)) & 1) != 0;
  const bool rest = sticky || (sum & ((UInt128{1} << (drop - 1)) - 1)) != 0;
  int exponent = unit_p + drop;
  if (half && (rest || (mantissa & 1) != 0)) {
    ++mantissa;
    if (mantissa == (std::uint64_t{1} << 53)) {
      mantissa >>= 1;
      ++exponent;
    }
  }
  // mantissa * 2^exponent, mantissa in [2^52, 2^53): a normal double unless
  // out of range (never for the products' values).
  const int field = exponent + 1075;
  if (field <= 0 || field >= 0x7FF) return std::fma(a, b, c);
  const std::uint64_t bits =
      (static_cast<std::uint64_t>(field) << 52) | (mantissa & ((std::uint64_t{1} << 52) - 1));
  double out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

}  // namespace pm::engine
