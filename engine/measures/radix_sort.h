// Sorting of counts in ascending order by LSD radix sort (8-bit digits,
// passes over digits that all keys share are skipped): linear time, stable,
// one scratch buffer of the input's size.
#pragma once

#include <cstdint>
#include <vector>

namespace pm::engine {

void RadixSort(std::vector<std::uint32_t>& values);

}  // namespace pm::engine
