// The generic kernels' fused multiply-add against the processor's FMA
// instruction: the same bits for the products' operands (non-negative,
// finite), ties included.
#include "engine/products/exact_fma.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine/reference_measures.h"

namespace pm::engine::testing {
namespace {

#if defined(__x86_64__)
__attribute__((target("fma"))) double HardwareFma(double a, double b, double c) { return __builtin_fma(a, b, c); }

TEST(ExactFma, RoundsAsTheProcessorsFmaInstruction) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "the processor has no FMA instruction";
  Random random(31);
  auto uniform = [&random](int low_exponent, int high_exponent) {
    const int e = low_exponent + static_cast<int>(random.Below(static_cast<std::uint32_t>(high_exponent - low_exponent)));
    return std::ldexp(static_cast<double>(random.Next() >> 11) * 0x1.0p-53, e);
  };
  int differ = 0;
  auto check = [&differ](double a, double b, double c) {
    const double got = ExactFma(a, b, c);
    const double want = HardwareFma(a, b, c);
    if (std::memcmp(&got, &want, sizeof got) != 0 && ++differ <= 5) {
      ADD_FAILURE() << std::hexfloat << a << " * " << b << " + " << c << ": " << got << ", FMA gives " << want;
    }
  };
  for (int i = 0; i < 300000; ++i) {
    const double a = uniform(-40, 40);
    const double b = uniform(-40, 40);
    check(a, b, uniform(-100, 100));  // any sizes
    check(a, b, a * b);               // near the product
    check(a, b, 0.0);
    check(0.0, b, a);
    // Small whole numbers: exact products and many ties.
    const double x = random.Below(1u << 27);
    const double y = random.Below(1u << 27);
    check(x, y, static_cast<double>(random.Next() >> 10));
    check(x, y, random.Below(4096));
  }
  EXPECT_EQ(differ, 0);
}
#endif

}  // namespace
}  // namespace pm::engine::testing
