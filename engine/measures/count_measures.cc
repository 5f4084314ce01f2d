#include "engine/measures/count_measures.h"

#include <cmath>

namespace pm::engine {
namespace {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Gini numerator sum_h (2h - n - 1) x_(h) over the n values sorted ascending,
// of which the first `zeros` are 0 and the rest are the runs.
Int128 GiniNumerator(std::span<const ValueRun> runs, std::uint64_t zeros, std::uint64_t n) {
  Int128 sum = 0;
  Int128 before = zeros;  // values ranked below the current run
  for (const ValueRun& run : runs) {
    // Ranks before+1 ... before+m: sum of (2h - n - 1) = m (2 before + m - n).
    const Int128 m = run.count;
    sum += m * (2 * before + m - static_cast<Int128>(n)) * run.value;
    before += m;
  }
  return sum;
}

}  // namespace

CountMeasures MeasureCounts(std::span<const ValueRun> runs, std::uint64_t rows) {
  CountMeasures out;
  UInt128 squares = 0;
  for (const ValueRun& run : runs) {
    out.sum += run.count * run.value;
    out.nsub += run.count;
    squares += UInt128{run.count} * run.value * run.value;
  }
  const long double total = static_cast<long double>(out.sum);
  out.variety = static_cast<double>(static_cast<long double>(out.nsub) / rows);

  // 1 - sum x^2 / T^2, with the numerator T^2 - sum x^2 exact.
  const UInt128 total_squared = UInt128{out.sum} * out.sum;
  out.simpson = static_cast<double>(static_cast<long double>(total_squared - squares) /
                                    static_cast<long double>(total_squared));

  long double shannon = 0;
  for (const ValueRun& run : runs) {
    const long double p = run.value / total;
    shannon -= static_cast<long double>(run.count) * p * std::log(p);
  }
  out.shannon = static_cast<double>(shannon);

  // The Gini sums are exact (128-bit integers); so are n T - sum, whose
  // quotients by n T are the balances.
  const Int128 all = GiniNumerator(runs, rows - out.nsub, rows);
  const Int128 all_scale = static_cast<Int128>(rows) * out.sum;
  out.gini = static_cast<double>(static_cast<long double>(all) / static_cast<long double>(all_scale));
  out.balance = static_cast<long double>(all_scale - all) / static_cast<long double>(all_scale);
  if (out.nsub >= 2) {
    const Int128 nonzero = GiniNumerator(runs, 0, out.nsub);
    const Int128 nonzero_scale = static_cast<Int128>(out.nsub) * out.sum;
    out.n_gini = static_cast<double>(static_cast<long double>(nonzero) / static_cast<long double>(nonzero_scale));
    out.n_balance =
        static_cast<long double>(nonzero_scale - nonzero) / static_cast<long double>(nonzero_scale);
  }
  return out;
}

}  // namespace pm::engine
