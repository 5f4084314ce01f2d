// Fuzz target: the similarity-matrix reader must take any bytes without
// crashing, and either name an error or yield a symmetric matrix of
// similarities in (0, 1] with sorted neighbour lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/readers/similarity_matrix.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto kind : {pm::engine::MatrixKind::kSimilarity, pm::engine::MatrixKind::kDistance}) {
    pm::engine::SimilarityMatrix z;
    const std::string error = pm::engine::ParseSimilarityMatrix(text, "f", kind, &z);
    if (!error.empty()) {
      if (error.rfind("f, line ", 0) != 0) std::abort();
      continue;
    }
    if (z.names.empty() || z.offsets.size() != z.names.size() + 1) std::abort();
    for (std::size_t i = 0; i < z.size(); ++i) {
      const auto nb = z.Neighbours(i);
      const auto sv = z.Similarities(i);
      for (std::size_t t = 0; t < nb.size(); ++t) {
        if (nb[t] == i || (t > 0 && nb[t] <= nb[t - 1]) || !(sv[t] > 0 && sv[t] <= 1)) std::abort();
        if (z.At(nb[t], i) != sv[t]) std::abort();
      }
    }
  }
  return 0;
}
