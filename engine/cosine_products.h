// The two matrix products behind the similarity-weighted measures.
//
// With u_i = r_i / |r_i| the unit-length profile of row i (r_i the row of
// counts), X the counts and B the 0/1 matrix of the non-zero cells, the N x N
// matrices
//     G = U^T X = sum_i r_i r_i^T / |r_i|     (symmetric)
//     H = U^T B = sum_i r_i b_i^T / |r_i|
// give, for every column k, |G e_k|^2 = |U^T x_k|^2 and |H e_k|^2 =
// |U^T b_k|^2, from which RAO and DISPAR follow (measure_engine.h).
//
// Neither matrix is ever held whole. The rows are kept in compressed form
// (column and count of each non-zero cell) and the columns are taken in
// blocks of W: a thread computes the N x W slices of G and H of its block,
// adds up the squares of each column and moves on, so that memory is the
// counts plus, per thread, one N x W slice and one panel of a few dense rows
// (about 1 MB each). Within a block, rows with
// many non-zero cells ("dense" rows, as wide as about a quarter of the
// columns or more) go through a blocked, vectorised product of four rows at
// a time; the other rows through a sparse kernel that multiplies the row's
// non-zero cells pairwise (product_kernels.h).
//
// Every element of a slice is the sum, in one fixed order of the rows (dense
// rows first, then the others, each in file order), of the same products,
// whichever kernel, kernel set or thread computes it: the results are
// identical, bit for bit, for any number of threads, for the sparse and the
// dense kernels and on any processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/count_parser.h"

namespace pm::engine {

enum class ProductKernel {
  kAuto,    // dense kernel for dense rows, sparse kernel for the others
  kSparse,  // the sparse kernel for every row
  kDense,   // the dense kernel for every row
};

struct ProductOptions {
  ProductKernel kernel = ProductKernel::kAuto;
  unsigned threads = 0;          // 0: as many as the machine has
  bool generic_kernels = false;  // never the AVX2 kernels, even where they run
  // Called now and then from the calling thread while the products are
  // computed: blocks of columns done, and their number.
  std::function<void(std::size_t done, std::size_t total)> progress;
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
  // Computes the column norms over all rows added. Call once.
  ColumnNorms Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pm::engine
