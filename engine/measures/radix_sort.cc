/*
 * Sorts 32-bit keys byte by byte from the lowest, moving them back and forth between the caller's
 * vector and a scratch buffer.
 */
#include "engine/measures/radix_sort.h"

#include <array>
#include <cstddef>

namespace pm::engine {

void RadixSort(std::vector<std::uint32_t>& values) {
  if (values.size() < 2) return;
  std::vector<std::uint32_t> scratch(values.size());
  std::vector<std::uint32_t>* from = &values;
  std::vector<std::uint32_t>* to = &scratch;
  for (int shift = 0; shift < 32; shift += 8) {
    std::array<std::size_t, 257> start{};
    for (const std::uint32_t v : *from) ++start[((v >> shift) & 0xFF) + 1];
    bool one_bucket = false;
    for (std::size_t b = 1; b <= 256; ++b) {
      if (start[b] == from->size()) one_bucket = true;
    }
    if (one_bucket) continue;
    // Counts sit one slot up, so the running sum turns counts 2, 0, 3 into first positions 0, 2,
    // 2.
    for (std::size_t b = 1; b <= 256; ++b) start[b] += start[b - 1];
    for (const std::uint32_t v : *from) (*to)[start[(v >> shift) & 0xFF]++] = v;
    std::swap(from, to);
  }
  if (from != &values) values.swap(scratch);
}

}  // namespace pm::engine
