// Fuzz target: the input reader and the measures behind it must take any
// bytes without crashing, and either name an error or yield finite values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/readers/count_parser.h"
#include "engine/measures/measure_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pm::engine::ProductOptions options;
  options.threads = 1;
  pm::engine::MeasureEngine engine(options);
  pm::engine::CountParser parser(engine);
  // Two chunks, so that values and line ends straddle a chunk boundary.
  const std::size_t half = size / 2;
  const char* bytes = reinterpret_cast<const char*>(data);
  if (!parser.Feed(bytes, half) || !parser.Feed(bytes + half, size - half) || !parser.Finish()) {
    if (parser.error().what.empty()) std::abort();
    return 0;
  }
  if (parser.columns() > 4096) return 0;
  std::vector<pm::engine::ColumnMeasures> measures;
  pm::engine::InputError error;
  if (!engine.Finish(&measures, &error)) return 0;
  for (const auto& m : measures) {
    if (!std::isfinite(m.div_star) || !std::isfinite(m.true_diversity) || !std::isfinite(m.shannon) ||
        m.rao < 0 || m.rao > 1 || m.dispar < 0 || m.dispar > 1) {
      std::abort();
    }
  }
  return 0;
}
