// The two matrix products behind the similarity-weighted measures.
//
// With u_i = r_i / |r_i| the unit-length profile of row i (r_i the row of
// counts), X the counts and B the 0/1 matrix of the non-zero cells, it
// accumulates over the rows the N x N matrices
//     G = U^T X = sum_i r_i r_i^T / |r_i|     (symmetric)
//     H = U^T B = sum_i r_i b_i^T / |r_i|
// and returns, for every column k, |G e_k|^2 = |U^T x_k|^2 and |H e_k|^2 =
// |U^T b_k|^2. RAO and DISPAR follow from these (measure_engine.h).
//
// Rows arrive one at a time and are gathered in blocks; each block is added
// either by a sparse kernel (per row, the products of its non-zero cells:
// cost sum of nnz_i^2) or, when the block is dense enough for that to cost
// more, as a dense matrix product (Eigen's blocked, vectorised GEMM: cost
// rows x N^2, at many times the speed per operation). Memory: the two N x N
// matrices plus one block; the rows themselves are not kept.
//
// The columns are split into fixed chunks that threads take in turn. Each
// chunk is computed the same way whichever thread takes it, so the results
// are identical, bit for bit, for any number of threads.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "engine/count_parser.h"

namespace pm::engine {

enum class ProductKernel {
  kAuto,    // per block, whichever is cheaper
  kSparse,  // always the sparse kernel
  kDense,   // always the dense product
};

struct ProductOptions {
  ProductKernel kernel = ProductKernel::kAuto;
  unsigned threads = 0;  // 0: as many as the machine has
  std::size_t block_rows = 512;
};

struct ColumnNorms {
  std::vector<double> weighted;   // |U^T x_k|^2
  std::vector<double> indicator;  // |U^T b_k|^2
};

class CosineProducts final {
 public:
  CosineProducts(std::size_t columns, const ProductOptions& options);
  ~CosineProducts();
  CosineProducts(const CosineProducts&) = delete;
  CosineProducts& operator=(const CosineProducts&) = delete;

  // Adds a row given by its non-zero cells in column order; an all-zero row
  // changes nothing.
  void AddRow(std::span<const RowEntry> nonzeros);
  // Adds the rows still buffered and returns the column norms.
  ColumnNorms Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pm::engine
