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
// Rows are of two kinds. The few "heavy" rows, whose non-zero cells are so
// many that pairing them up (nnz^2) would cost more than a pass over all the
// counts, enter through their cosines with every row instead: with D the
// heavy rows and L the others, c_ij the cosine of rows i and j,
//     |U^T x_k|^2 = sum_{i,j in L} x_ik x_jk c_ij
//                 + sum_{i in D} x_ik (sum_{j in L} 2 x_jk c_ij + sum_{j in D} x_jk c_ij),
// and the same with b for |U^T b_k|^2. The first term is the product of the
// light rows alone; the others take, for a group of heavy rows, one pass over
// all the counts (about h x nnz work in all). Which rows are heavy depends on
// the counts alone.
//
// The products of the light rows are never held whole. The rows are kept in
// compressed form (column and count of each non-zero cell) and the columns
// are taken in blocks of W: a thread computes the N x W slices of G and H of
// its block, adds up the squares of each column and moves on, so that memory
// is the counts plus, per thread, one N x W slice and one panel of a few
// dense rows (about 1 MB each). Within a block, rows with many non-zero cells
// ("dense" rows, as wide as about a quarter of the columns or more) go
// through a blocked, vectorised product of four rows at a time; the other
// rows through a sparse kernel that multiplies the row's non-zero cells
// pairwise (product_kernels.h), and only the rows of the slice they touched
// are squared and cleared, so that wide, thin data cost what their counts
// cost, not N^2. With dense rows a block computes G only from its own first
// column down (G is symmetric: a quarter less arithmetic on dense grids);
// each column's sum of squares of G takes the terms above that from the
// blocks before it, in block order.
//
// Long columns. DISPAR enters DIV_STAR multiplied by the number of
// categories present, so a column present in thousands of rows or more needs
// |U^T b_k|^2 to nearly every bit. A plain sum of thousands of similar terms
// does not keep them: its running total outgrows each term, and with the
// repeated counts of real data the roundings lean one way, so that the error
// grows with the number of terms. For every column with more than
// kLongColumnRows non-zero cells, U^T b_k is therefore summed once more, row
// by row in file order, each element with its rounding error kept apart (a
// compensated sum), and its squares added in extended precision; that value
// replaces the products'. Its cost is the cells of the column's rows; below
// the limit no column pays it (on the repeated rows of a test matrix, plain
// sums first miss DIV_STAR's last digit at about 16,000 categories).
//
// Every element of a slice is the sum, in one fixed order of the rows (dense
// rows first, then the others, each in file order), of the same products,
// whichever kernel, kernel set or thread computes it (so G[l, k] and G[k, l]
// are the same bits); every column's sum of squares adds its terms in the
// order of l, and the heavy rows' terms are added in file order after it:
// the results are identical, bit for bit, for any number of threads, for the
// sparse and the dense kernels and on any processor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/readers/count_parser.h"

namespace pm::engine {

// Columns with more non-zero cells than this have their |U^T b_k|^2 summed
// with compensation (above).
inline constexpr std::size_t kLongColumnRows = 8192;

enum class ProductKernel {
  kAuto,    // dense kernel for dense rows, sparse kernel for the others
  kSparse,  // the sparse kernel for every row
  kDense,   // the dense kernel for every row
};

enum class HeavyRows {
  kAuto,    // the rows for which the cosines cost less than the pairs
  kNever,   // every row through the products
  kAlways,  // every row through its cosines
};

struct ProductOptions {
  ProductKernel kernel = ProductKernel::kAuto;  // for the rows that are not heavy
  HeavyRows heavy = HeavyRows::kAuto;
  unsigned threads = 0;          // 0: as many as the machine has
  bool generic_kernels = false;  // never the AVX2 kernels, even where they run
  // Columns per block (rounded to the layout's multiple); 0: chosen from the
  // number of columns. Changes no result: tests set it small to have many
  // blocks on small matrices.
  std::size_t block_columns = 0;
  // Columns with more non-zero cells than this are long (above); 0:
  // kLongColumnRows. Tests set it small to have long columns in small
  // matrices.
  std::size_t long_column_rows = 0;
  // Called now and then from the calling thread while the products are
  // computed: blocks of columns done, and their number.
  std::function<void(std::size_t done, std::size_t total)> progress;
  // When set and true, the threads stop taking work: Finish then returns
  // norms that are not complete, for a caller that discards them.
  const std::atomic<bool>* cancel = nullptr;
};

struct ColumnNorms {
  std::vector<double> weighted;        // |U^T x_k|^2
  std::vector<long double> indicator;  // |U^T b_k|^2, in extended precision
};

class CosineProducts final {
 public:
  CosineProducts(std::size_t columns, const ProductOptions& options);
  ~CosineProducts();
  CosineProducts(const CosineProducts&) = delete;
  CosineProducts& operator=(const CosineProducts&) = delete;

  // Sets aside room for this many non-zero cells in all.
  void Reserve(std::uint64_t cells);
  // Adds a row given by its non-zero cells in column order; an all-zero row
  // changes nothing.
  void AddRow(std::span<const RowEntry> nonzeros);
  // Computes the column norms over all rows added. Call once.
  ColumnNorms Finish();

  // The rows added (all-zero rows left out), in the order added, as
  // compressed rows: row r's cells are [start[r], start[r + 1]). Hands them
  // over and keeps none, for a caller that computes the measures another way
  // (instead of Finish).
  struct Rows {
    std::vector<std::uint64_t> start;
    std::vector<std::uint32_t> columns;
    std::vector<std::uint32_t> counts;
  };
  Rows TakeRows();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pm::engine
