// The inner loops of the cosine products, compiled twice: once for any
// x86-64 (SSE2) and once for processors with AVX2 and FMA, chosen at run time
// from what the processor offers. Both versions do the same floating-point
// operations in the same order: every output element is a sum, in row order,
// of fused multiply-adds acc = fma(a, b, acc), each rounded once (the
// generic kernels use the FMA instruction where the processor has one and
// compute it in integers elsewhere, exact_fma.h; no reordered sums; the vector lanes only compute different elements side by
// side). So they give identical results, bit for bit, and the choice never
// shows in a result.
//
// The accumulator of a block of W columns is a matrix of n_pad rows (one per
// column l of the whole matrix, padded with zero rows to a multiple of 4) and
// 2W values per row, with G = U^T X and H = U^T B (cosine_products.h), laid
// out in one of two ways:
// - in pairs: for column k of the block, the pair (G[l,k], H[l,k]);
// - split: the W values G[l,k] of the block's columns, then their W values
//   H[l,k]. G is symmetric, so a block needs G only from its own first
//   column c0 down (l >= c0): the rows above hold only H.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pm::engine {

// Most columns in a block of the products.
inline constexpr std::size_t kMaxBlockColumns = 64;

enum class KernelSet {
  kGeneric,  // any x86-64 (and any other processor)
  kAvx2,     // x86-64 with AVX2 and FMA
};

// The fastest set this processor runs.
KernelSet DetectKernelSet();
const char* KernelSetName(KernelSet set);

// Dense rows, four at a time, into a split accumulator: `panel` holds
// `rows` x n_pad values (the scaled counts y of `rows` rows) as n_pad/4
// panels of rows x 4 values; rhs holds rows x width2 values (per row, the
// values y_k of the block's columns, then their z_k). acc[l][j] += sum over r
// of panel(r, l) * rhs[r][j], r ascending, for l >= g_from (a multiple of 4)
// and every j, and for l < g_from only in the H half (j >= width2 / 2).
// width2 is a multiple of 16.
void DenseUpdate(KernelSet set, const double* panel, std::size_t rows, std::size_t n_pad,
                 const double* rhs, std::size_t width2, std::size_t g_from, double* acc);

// One sparse row: its non-zero cells (columns col, counts cnt, `count` of
// them, ascending columns) scaled by `scale`; the cells [b0, b1) lie in the
// block, whose first column is c0. For every cell a of the row and every cell
// b of the block: acc[col_a][2 (col_b - c0)] += y_a y_b and
// acc[col_a][2 (col_b - c0) + 1] += y_a scale, with y = cnt * scale.
void SparseRowUpdate(KernelSet set, const std::uint32_t* col, const std::uint32_t* cnt,
                     std::size_t count, double scale, std::size_t b0, std::size_t b1,
                     std::uint32_t c0, std::size_t width2, double* acc);

// SparseRowUpdate into a split accumulator of 2 x half values per row: the
// G terms y_a y_b to acc[col_a][col_b - c0], only where col_a >= g_from, the
// H terms y_a scale to acc[col_a][half + col_b - c0]. The same fused
// multiply-adds as SparseRowUpdate.
void SparseSplitRowUpdate(KernelSet set, const std::uint32_t* col, const std::uint32_t* cnt,
                          std::size_t count, double scale, std::size_t b0, std::size_t b1,
                          std::uint32_t c0, std::size_t half, std::size_t g_from, double* acc);

// sums[j - j0] += acc[l][j]^2 for l = row0, row0 + 1, ... row1 - 1 in turn
// (one rounded square and one rounded sum each), for j in [j0, j1), j1 - j0 a
// multiple of 4; leaves those elements zero.
void AddSquaredColumns(KernelSet set, double* acc, std::size_t row0, std::size_t row1, std::size_t width2,
                       std::size_t j0, std::size_t j1, double* sums);

// out[j] = sum over l of acc[l][j]^2, l ascending, for j < width2; leaves
// acc all zero, ready for the next block.
void SquaredColumnSums(KernelSet set, double* acc, std::size_t n_pad, std::size_t width2,
                       double* out);

// The same when only the rows `rows` (ascending, `count` of them) of acc can
// be non-zero: the others would add exact zeros, so the sums are those of
// SquaredColumnSums to the last bit. Leaves those rows zero.
void SquaredRowSums(KernelSet set, double* acc, const std::uint32_t* rows, std::size_t count,
                    std::size_t width2, double* out);

}  // namespace pm::engine
