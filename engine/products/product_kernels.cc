/*
 * Adds the products of scaled counts into a block's accumulator, then reduces that accumulator to
 * a sum of squares per column and zeroes what it has read. Each loop is written once as an
 * always-inline template, wrapped in plain functions that fix the vector type, the kind of
 * multiply-add and the processor features, and reached through a public function that picks a
 * wrapper by KernelSet. The caller owns the buffers and must start with a zeroed accumulator,
 * since the updates add to what is there. It makes the update calls in a fixed row order, because
 * each call continues the rounded sums of the one before, and takes the squares last.
 */
#include "engine/products/product_kernels.h"

#include "engine/products/exact_fma.h"

namespace pm::engine {
namespace {

// Doubles side by side: two in an SSE2 register for the generic kernels,
// four in an AVX2 register. Each lane computes its own elements; the width
// changes how many elements are done at once, never how one is summed.
typedef double V2 __attribute__((vector_size(16)));
typedef double V4 __attribute__((vector_size(32)));

// acc += a * b, lane by lane, rounded once (a fused multiply-add). In the
// AVX2 kernels (kFma) the compiler's fma per lane, which makes one vfmadd
// instruction for the whole vector; in the generic ones ExactFma, which
// rounds the same way on any processor and C library.
template <bool kFma, class V>
[[gnu::always_inline]] inline void MulAdd(V& acc, const V& a, const V& b) {
  // The lane count comes from the vector type: 16 / 8 = 2 for V2 and 32 / 8 = 4 for V4. The old
  // value of acc enters unrounded as the third operand, so a lane is rounded once per call and its
  // result depends on the order of the calls.
  for (std::size_t l = 0; l < sizeof(V) / sizeof(double); ++l) {
    acc[l] = kFma ? __builtin_fma(a[l], b[l], acc[l]) : ExactFma(a[l], b[l], acc[l]);
  }
}

// Unaligned loads and stores. (By reference: a vector passed or returned by
// value would change the calling convention between the two kernel sets.)
template <class V>
[[gnu::always_inline]] inline void Load(V& v, const double* p) {
  // Copying through memcpy asks for no alignment of p, which matters because the callers step
  // through the buffers two or four doubles at a time from arbitrary columns. The size is a
  // constant, so this normally becomes a single move instruction.
  __builtin_memcpy(&v, p, sizeof v);
}
template <class V>
[[gnu::always_inline]] inline void Store(double* p, const V& v) {
  __builtin_memcpy(p, &v, sizeof v);
}

// A tile of 4 rows (l) x 2 vectors (j) of the accumulator stays in registers
// while the rows r stream past. width2 is a multiple of 16; the rows above
// g_from (a multiple of 4) take only the H half.
template <class V, bool kFma>
[[gnu::always_inline]] inline void DenseBody(const double* panel, std::size_t rows, std::size_t n_pad,
                                             const double* rhs, std::size_t width2, std::size_t g_from,
                                             double* acc) {
  // A tile spans 2 * kLanes values, 4 with V2 and 8 with V4. As width2 is a multiple of 16, both
  // width2 and width2 / 2 are multiples of 8, so tiles starting at either place end exactly at
  // width2 and need no remainder loop.
  constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
  for (std::size_t lp = 0; lp < n_pad; lp += 4) {
    // Panel number lp / 4 holds rows * 4 values, so it starts at (lp / 4) * rows * 4 = lp * rows.
    // With 3 rows, the panel for lp = 8 starts at value 24, after two panels of 12.
    const double* pan = panel + lp * rows;
    double* out = acc + lp * width2;
    // Four rows share one starting column, which is why g_from must be a multiple of 4: a group
    // then lies wholly above or wholly below it. With width2 = 32 and g_from = 8, the groups at 0
    // and 4 start at j = 16 (H only) and the group at 8 starts at j = 0.
    for (std::size_t j = lp < g_from ? width2 / 2 : 0; j < width2; j += 2 * kLanes) {
      V t00, t01, t10, t11, t20, t21, t30, t31;
      // The tile is loaded once and stored once, however many rows pass between. Loading the old
      // values, rather than starting at zero, lets a later call with more rows carry on the same
      // sums.
      Load(t00, out + j);
      Load(t01, out + j + kLanes);
      Load(t10, out + width2 + j);
      Load(t11, out + width2 + j + kLanes);
      Load(t20, out + 2 * width2 + j);
      Load(t21, out + 2 * width2 + j + kLanes);
      Load(t30, out + 3 * width2 + j);
      Load(t31, out + 3 * width2 + j + kLanes);
      // The rows must stay in ascending order, as each addition is rounded and another order could
      // change the last bits. Eight sums, two right-hand vectors and four factors make 14 vectors,
      // which fit the 16 vector registers of x86-64.
      for (std::size_t r = 0; r < rows; ++r) {
        V b0, b1;
        Load(b0, rhs + r * width2 + j);
        Load(b1, rhs + r * width2 + j + kLanes);
        const double* p = pan + r * 4;
        V p0, p1, p2, p3;
        // Each of the four panel values is copied to every lane, so that p0 to p3 multiply whole
        // vectors of columns for rows lp to lp + 3.
        for (std::size_t l = 0; l < kLanes; ++l) p0[l] = p[0], p1[l] = p[1], p2[l] = p[2], p3[l] = p[3];
        MulAdd<kFma>(t00, p0, b0);
        MulAdd<kFma>(t01, p0, b1);
        MulAdd<kFma>(t10, p1, b0);
        MulAdd<kFma>(t11, p1, b1);
        MulAdd<kFma>(t20, p2, b0);
        MulAdd<kFma>(t21, p2, b1);
        MulAdd<kFma>(t30, p3, b0);
        MulAdd<kFma>(t31, p3, b1);
      }
      Store(out + j, t00);
      Store(out + j + kLanes, t01);
      Store(out + width2 + j, t10);
      Store(out + width2 + j + kLanes, t11);
      Store(out + 2 * width2 + j, t20);
      Store(out + 2 * width2 + j + kLanes, t21);
      Store(out + 3 * width2 + j, t30);
      Store(out + 3 * width2 + j + kLanes, t31);
    }
  }
}

// Adds one row's outer product to an accumulator in the paired layout. With scale 0.5, a cell a of
// count 3 and a block cell b of count 2 give y_a = 1.5 and the pair (1.0, 0.5), so 1.5 is added to
// G and 0.75 to H. The columns of a row are distinct, so an element gets at most one term per
// call, and only the order of the calls affects rounding.
template <bool kFma>
[[gnu::always_inline]] inline void SparseBody(const std::uint32_t* col, const std::uint32_t* cnt,
                                              std::size_t count, double scale, std::size_t b0,
                                              std::size_t b1, std::uint32_t c0, std::size_t width2,
                                              double* acc) {
  // The pair (G, H) of an element is updated at once, with a two-lane add.
  const std::size_t m = b1 - b0;
  // This path does the same arithmetic as the general one below, without its arrays and inner
  // loop. A row with no cell in the block (b0 == b1) takes the general path, which then adds
  // nothing.
  if (m == 1) {  // most common: one cell of a sparse row in the block
    // Each column takes two values, so column 70 in a block starting at 64 has its G at 12 and its
    // H at 13. The subtraction is unsigned, so the cells from b0 on must not lie before c0.
    const std::size_t jb = 2 * std::size_t{col[b0] - c0};
    const V2 pair = {cnt[b0] * scale, scale};
    constexpr std::size_t kAhead = 6;  // the accumulator rows are scattered: fetched ahead
    // The first six rows are fetched here and the main loop fetches the one six ahead, so each row
    // is requested once: with 8 cells, 0 to 5 here, then 6 and 7 at a = 0 and a = 1. Prefetching
    // affects speed only.
    for (std::size_t a = 0; a < count && a < kAhead; ++a) __builtin_prefetch(acc + std::size_t{col[a]} * width2 + jb);
    for (std::size_t a = 0; a < count; ++a) {
      if (a + kAhead < count) __builtin_prefetch(acc + std::size_t{col[a + kAhead]} * width2 + jb);
      const double ya = cnt[a] * scale;
      const V2 factor = {ya, ya};
      double* p = acc + std::size_t{col[a]} * width2 + jb;
      V2 cur;
      Load(cur, p);
      MulAdd<kFma>(cur, factor, pair);
      Store(p, cur);
    }
    return;
  }
  // The block's cells of this row: at most width2 / 2 of them.
  std::size_t jb[kMaxBlockColumns];
  V2 pairs[kMaxBlockColumns];
  // Offsets and scaled pairs are worked out once and reused for every cell a. The arrays have a
  // fixed size, so m must not exceed kMaxBlockColumns; distinct columns within a block of at most
  // that width ensure it.
  for (std::size_t t = 0; t < m; ++t) {
    jb[t] = 2 * std::size_t{col[b0 + t] - c0};
    pairs[t] = V2{cnt[b0 + t] * scale, scale};
  }
  for (std::size_t a = 0; a < count; ++a) {
    const double ya = cnt[a] * scale;
    const V2 factor = {ya, ya};
    double* base = acc + std::size_t{col[a]} * width2;
    for (std::size_t t = 0; t < m; ++t) {
      V2 cur;
      Load(cur, base + jb[t]);
      MulAdd<kFma>(cur, factor, pairs[t]);
      Store(base + jb[t], cur);
    }
  }
}

// The same for the split layout: the row's G terms go to acc[l][j] and its
// H terms to acc[l][half + j], the G terms only for l >= g_from.
template <bool kFma>
[[gnu::always_inline]] inline void SparseSplitBody(const std::uint32_t* col, const std::uint32_t* cnt,
                                                   std::size_t count, double scale, std::size_t b0,
                                                   std::size_t b1, std::uint32_t c0, std::size_t half,
                                                   std::size_t g_from, double* acc) {
  const std::size_t m = b1 - b0;
  std::size_t jb[kMaxBlockColumns];
  double ys[kMaxBlockColumns];
  for (std::size_t t = 0; t < m; ++t) {
    // The offset is not doubled here, because G and H lie in separate halves. With half = 32 and
    // c0 = 64, column 70 has its G at 6 and its H at 6 + 32 = 38.
    jb[t] = std::size_t{col[b0 + t] - c0};
    // Written as the same expression as ya below, so a cell has the same bits whether it serves as
    // the row or the column of an element.
    ys[t] = cnt[b0 + t] * scale;
  }
  const std::size_t width2 = 2 * half;
  for (std::size_t a = 0; a < count; ++a) {
    const double ya = cnt[a] * scale;
    double* base = acc + std::size_t{col[a]} * width2;
    // Decided per cell, so this loop works for any g_from. An accumulator also filled by
    // DenseUpdate needs the same g_from in both, or some G rows would hold the terms of only part
    // of the rows.
    const bool g = col[a] >= g_from;
    for (std::size_t t = 0; t < m; ++t) {
      if (g) base[jb[t]] = kFma ? __builtin_fma(ya, ys[t], base[jb[t]]) : ExactFma(ya, ys[t], base[jb[t]]);
      double& h = base[half + jb[t]];
      h = kFma ? __builtin_fma(ya, scale, h) : ExactFma(ya, scale, h);
    }
  }
}

// sums[j - j0] += acc[l][j]^2 for l from row0 to row1 - 1 in that order,
// j in [j0, j1) (a multiple of the lanes); clears those elements.
template <class V>
[[gnu::always_inline]] inline void AddSquaresBody(double* acc, std::size_t row0, std::size_t row1,
                                                  std::size_t width2, std::size_t j0, std::size_t j1,
                                                  double* sums) {
  constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
  const V zero = {};
  // Works down the rows for one vector of columns at a time, so each column's terms are added in
  // row order whatever the vector width. The range j1 - j0 must divide by the lanes, as there is
  // no remainder loop.
  for (std::size_t j = j0; j < j1; j += kLanes) {
    V s;
    // Starts from the sum already there, so a column can be built up over several calls: with 10
    // in sums and elements 1, 2 and 3, the result is 10 + 1 + 4 + 9 = 24. Entry 0 of sums belongs
    // to column j0, not to column 0.
    Load(s, sums + (j - j0));
    for (std::size_t l = row0; l < row1; ++l) {
      V v;
      Load(v, acc + l * width2 + j);
      s += v * v;
      Store(acc + l * width2 + j, zero);
    }
    Store(sums + (j - j0), s);
  }
}

// Unlike AddSquaresBody, this overwrites out and covers the full width. The results keep the order
// of the accumulator's columns, so in the paired layout out[0] belongs to G and out[1] to H of the
// block's first column.
template <class V>
[[gnu::always_inline]] inline void SquaresBody(double* acc, std::size_t n_pad, std::size_t width2,
                                               double* out) {
  constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
  const V zero = {};
  for (std::size_t j = 0; j < width2; j += kLanes) {
    V s = {};
    for (std::size_t l = 0; l < n_pad; ++l) {
      V v;
      Load(v, acc + l * width2 + j);
      s += v * v;
      Store(acc + l * width2 + j, zero);
    }
    Store(out + j, s);
  }
}

// The list must name every row that was touched: one left out would be missing from the sums and
// keep its values for the next block. A row listed twice does no harm, since it is already zero
// when read again. With count 0, out is filled with zeros.
template <class V>
[[gnu::always_inline]] inline void RowSquaresBody(double* acc, const std::uint32_t* rows, std::size_t count,
                                                  std::size_t width2, double* out) {
  constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
  const V zero = {};
  for (std::size_t j = 0; j < width2; j += kLanes) {
    V s = {};
    for (std::size_t t = 0; t < count; ++t) {
      double* p = acc + std::size_t{rows[t]} * width2 + j;
      V v;
      Load(v, p);
      s += v * v;
      Store(p, zero);
    }
    Store(out + j, s);
  }
}

// The generic kernels take the FMA instruction where the processor has it
// (the same bits as ExactFma, only faster), ExactFma elsewhere.
#if defined(__x86_64__)
#define PM_GENERIC_FMA_TARGET __attribute__((target("fma")))
#else
#define PM_GENERIC_FMA_TARGET
#endif
bool ProcessorHasFma() {
#if defined(__x86_64__)
  // A local static is initialised once, even when several threads arrive together, so later calls
  // only read the flag.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
  }();
  return has;
#else
  return false;
#endif
}

// The target attribute applies to a whole function, so the FMA variant needs its own wrapper; the
// body inlined into it can then use the instruction for __builtin_fma. The vectors stay two lanes
// wide.
PM_GENERIC_FMA_TARGET void DenseGenericFma(const double* panel, std::size_t rows, std::size_t n_pad,
                                           const double* rhs, std::size_t width2, std::size_t g_from,
                                           double* acc) {
  DenseBody<V2, true>(panel, rows, n_pad, rhs, width2, g_from, acc);
}
PM_GENERIC_FMA_TARGET void SparseSplitGenericFma(const std::uint32_t* col, const std::uint32_t* cnt,
                                                 std::size_t count, double scale, std::size_t b0, std::size_t b1,
                                                 std::uint32_t c0, std::size_t half, std::size_t g_from,
                                                 double* acc) {
  SparseSplitBody<true>(col, cnt, count, scale, b0, b1, c0, half, g_from, acc);
}
PM_GENERIC_FMA_TARGET void SparseGenericFma(const std::uint32_t* col, const std::uint32_t* cnt,
                                            std::size_t count, double scale, std::size_t b0, std::size_t b1,
                                            std::uint32_t c0, std::size_t width2, double* acc) {
  SparseBody<true>(col, cnt, count, scale, b0, b1, c0, width2, acc);
}
void DenseGeneric(const double* panel, std::size_t rows, std::size_t n_pad, const double* rhs,
                  std::size_t width2, std::size_t g_from, double* acc) {
  // The test must come before entering the FMA variant, whose instructions would fault on a
  // processor lacking them. It is made once per call, outside the loops.
  if (ProcessorHasFma()) return DenseGenericFma(panel, rows, n_pad, rhs, width2, g_from, acc);
  DenseBody<V2, false>(panel, rows, n_pad, rhs, width2, g_from, acc);
}
void SparseSplitGeneric(const std::uint32_t* col, const std::uint32_t* cnt, std::size_t count, double scale,
                        std::size_t b0, std::size_t b1, std::uint32_t c0, std::size_t half, std::size_t g_from,
                        double* acc) {
  if (ProcessorHasFma()) return SparseSplitGenericFma(col, cnt, count, scale, b0, b1, c0, half, g_from, acc);
  SparseSplitBody<false>(col, cnt, count, scale, b0, b1, c0, half, g_from, acc);
}
// No FMA variant is needed here or in the two other squaring wrappers, as their bodies do not use
// MulAdd.
void AddSquaresGeneric(double* acc, std::size_t row0, std::size_t row1, std::size_t width2, std::size_t j0,
                       std::size_t j1, double* sums) {
  AddSquaresBody<V2>(acc, row0, row1, width2, j0, j1, sums);
}
void SparseGeneric(const std::uint32_t* col, const std::uint32_t* cnt, std::size_t count, double scale,
                   std::size_t b0, std::size_t b1, std::uint32_t c0, std::size_t width2, double* acc) {
  if (ProcessorHasFma()) return SparseGenericFma(col, cnt, count, scale, b0, b1, c0, width2, acc);
  SparseBody<false>(col, cnt, count, scale, b0, b1, c0, width2, acc);
}
void SquaresGeneric(double* acc, std::size_t n_pad, std::size_t width2, double* out) {
  SquaresBody<V2>(acc, n_pad, width2, out);
}
void RowSquaresGeneric(double* acc, const std::uint32_t* rows, std::size_t count, std::size_t width2,
                       double* out) {
  RowSquaresBody<V2>(acc, rows, count, width2, out);
}

#if defined(__x86_64__)
// Set only where the AVX2 wrappers are compiled; each later mention of them is guarded by it, so
// other platforms build with the generic set alone.
#define PM_HAVE_AVX2_KERNELS 1
// AVX2 with FMA: the same fused multiply-adds as the generic kernels, in
// hardware and four lanes at a time.
__attribute__((target("avx2,fma"))) void DenseAvx2(const double* panel, std::size_t rows, std::size_t n_pad,
                                               const double* rhs, std::size_t width2, std::size_t g_from,
                                               double* acc) {
  DenseBody<V4, true>(panel, rows, n_pad, rhs, width2, g_from, acc);
}
__attribute__((target("avx2,fma"))) void SparseSplitAvx2(const std::uint32_t* col, const std::uint32_t* cnt,
                                                     std::size_t count, double scale, std::size_t b0,
                                                     std::size_t b1, std::uint32_t c0, std::size_t half,
                                                     std::size_t g_from, double* acc) {
  // The split body works on single doubles, so it takes no vector type, and the two kernel sets
  // share the same source loop.
  SparseSplitBody<true>(col, cnt, count, scale, b0, b1, c0, half, g_from, acc);
}
__attribute__((target("avx2,fma"))) void AddSquaresAvx2(double* acc, std::size_t row0, std::size_t row1,
                                                    std::size_t width2, std::size_t j0, std::size_t j1,
                                                    double* sums) {
  AddSquaresBody<V4>(acc, row0, row1, width2, j0, j1, sums);
}
__attribute__((target("avx2,fma"))) void SparseAvx2(const std::uint32_t* col, const std::uint32_t* cnt,
                                                std::size_t count, double scale, std::size_t b0,
                                                std::size_t b1, std::uint32_t c0, std::size_t width2,
                                                double* acc) {
  // The body keeps its two-lane vectors here too, because its unit of work is one (G, H) pair.
  SparseBody<true>(col, cnt, count, scale, b0, b1, c0, width2, acc);
}
__attribute__((target("avx2,fma"))) void SquaresAvx2(double* acc, std::size_t n_pad, std::size_t width2,
                                                 double* out) {
  SquaresBody<V4>(acc, n_pad, width2, out);
}
__attribute__((target("avx2,fma"))) void RowSquaresAvx2(double* acc, const std::uint32_t* rows, std::size_t count,
                                                    std::size_t width2, double* out) {
  RowSquaresBody<V4>(acc, rows, count, width2, out);
}
#endif

}  // namespace

// Both features are required, since the AVX2 wrappers are compiled for the two together. The
// answer is worked out anew on each call and has to be handed to the kernels as their set
// argument.
KernelSet DetectKernelSet() {
#if defined(PM_HAVE_AVX2_KERNELS)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return KernelSet::kAvx2;
#endif
  return KernelSet::kGeneric;
}

// Returns a string literal, which lives as long as the program and must not be freed.
const char* KernelSetName(KernelSet set) { return set == KernelSet::kAvx2 ? "avx2" : "generic"; }

void DenseUpdate(KernelSet set, const double* panel, std::size_t rows, std::size_t n_pad, const double* rhs,
                 std::size_t width2, std::size_t g_from, double* acc) {
#if defined(PM_HAVE_AVX2_KERNELS)
  // The set is taken at its word: kAvx2 may be passed only on a processor that has the features,
  // as DetectKernelSet reports. Where the AVX2 wrappers are not built, either value leads to the
  // generic kernel.
  if (set == KernelSet::kAvx2) return DenseAvx2(panel, rows, n_pad, rhs, width2, g_from, acc);
#endif
  (void)set;
  DenseGeneric(panel, rows, n_pad, rhs, width2, g_from, acc);
}

void SparseSplitRowUpdate(KernelSet set, const std::uint32_t* col, const std::uint32_t* cnt, std::size_t count,
                          double scale, std::size_t b0, std::size_t b1, std::uint32_t c0, std::size_t half,
                          std::size_t g_from, double* acc) {
#if defined(PM_HAVE_AVX2_KERNELS)
  if (set == KernelSet::kAvx2) return SparseSplitAvx2(col, cnt, count, scale, b0, b1, c0, half, g_from, acc);
#endif
  (void)set;
  SparseSplitGeneric(col, cnt, count, scale, b0, b1, c0, half, g_from, acc);
}

void AddSquaredColumns(KernelSet set, double* acc, std::size_t row0, std::size_t row1, std::size_t width2,
                       std::size_t j0, std::size_t j1, double* sums) {
#if defined(PM_HAVE_AVX2_KERNELS)
  if (set == KernelSet::kAvx2) return AddSquaresAvx2(acc, row0, row1, width2, j0, j1, sums);
#endif
  (void)set;
  AddSquaresGeneric(acc, row0, row1, width2, j0, j1, sums);
}

// Writes the paired layout, so its accumulator must not also be given to DenseUpdate or
// SparseSplitRowUpdate, which place G and H in separate halves.
void SparseRowUpdate(KernelSet set, const std::uint32_t* col, const std::uint32_t* cnt, std::size_t count,
                     double scale, std::size_t b0, std::size_t b1, std::uint32_t c0, std::size_t width2,
                     double* acc) {
#if defined(PM_HAVE_AVX2_KERNELS)
  if (set == KernelSet::kAvx2) return SparseAvx2(col, cnt, count, scale, b0, b1, c0, width2, acc);
#endif
  (void)set;
  SparseGeneric(col, cnt, count, scale, b0, b1, c0, width2, acc);
}

// Reads and clears n_pad * width2 values however few are non-zero; SquaredRowSums costs only count
// * width2, which pays off when few rows were touched.
void SquaredColumnSums(KernelSet set, double* acc, std::size_t n_pad, std::size_t width2, double* out) {
#if defined(PM_HAVE_AVX2_KERNELS)
  if (set == KernelSet::kAvx2) return SquaresAvx2(acc, n_pad, width2, out);
#endif
  (void)set;
  SquaresGeneric(acc, n_pad, width2, out);
}

void SquaredRowSums(KernelSet set, double* acc, const std::uint32_t* rows, std::size_t count,
                    std::size_t width2, double* out) {
#if defined(PM_HAVE_AVX2_KERNELS)
  if (set == KernelSet::kAvx2) return RowSquaresAvx2(acc, rows, count, width2, out);
#endif
  (void)set;
  RowSquaresGeneric(acc, rows, count, width2, out);
}

}  // namespace pm::engine
