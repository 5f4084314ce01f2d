#include "engine/products/cosine_products.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "engine/products/product_kernels.h"

namespace pm::engine {
namespace {

// Relative cost of one multiply-add pair in the sparse kernel (scattered,
// scalar) and in the dense kernel (blocked, vectorised); only their ratio
// matters. A row is dense when nnz^2 * kSparseCost > N^2 * kDenseCost, that
// is when about a quarter of its cells or more are non-zero.
constexpr double kSparseCost = 1.0;
constexpr double kDenseCost = 0.07;
// Cost, per non-zero count of the whole matrix, of the pass that brings a
// heavy row in through its cosines. A row is heavy when that pass costs less
// than the row would cost in the products.
constexpr double kHeavyCost = 0.3;
// Heavy rows taken together in one pass over the counts.
constexpr std::size_t kHeavyGroup = 4;

// Dense rows go through the kernel in groups whose panel (group x N values)
// takes about this many bytes, 4 to 64 rows.
constexpr std::size_t kPanelBytes = std::size_t{1} << 20;

// Bytes of one thread's accumulator slice (N x W pairs of doubles): sets W.
// Measured on 20,000 columns: 2 columns a block (640 KB) run a quarter
// faster than 4 (1.3 MB), the slice then staying in the cache.
constexpr std::size_t kSliceBytes = std::size_t{1} << 20;

// Below this many multiply-adds the products are not worth a thread.
constexpr double kThreadWork = 2e6;

std::size_t RoundUp4(std::size_t n) { return (n + 3) / 4 * 4; }
std::size_t RoundUp8(std::size_t n) { return (n + 7) / 8 * 8; }

// hi + lo += a, with hi + lo kept to about twice the precision of a double:
// the rounding error of hi + a goes to lo (Knuth's two-sum, exact whatever
// the sizes of hi and a).
inline void AddCompensated(double a, double& hi, double& lo) {
  const double s = hi + a;
  const double b = s - hi;
  lo += (hi - (s - b)) + (a - b);
  hi = s;
}

// The first element of `v` (at least 8 longer than needed) on a 64-byte
// boundary: vectors loaded from there then never straddle two cache lines.
double* CacheAligned(std::vector<double>& v) {
  const auto misalignment = reinterpret_cast<std::uintptr_t>(v.data()) % 64;
  return v.data() + (misalignment == 0 ? 0 : (64 - misalignment) / sizeof(double));
}

}  // namespace

struct CosineProducts::State {
  std::size_t n = 0;
  ProductOptions options;

  // The non-empty rows in compressed form; scale = 1 / sqrt|r|, inverse = 1 / |r|.
  std::vector<std::uint64_t> start{0};
  std::vector<std::uint32_t> columns;
  std::vector<std::uint32_t> counts;
  std::vector<double> scale;
  std::vector<double> inverse;

  // Set up by Finish.
  KernelSet kernels = KernelSet::kGeneric;
  std::size_t n_pad = 0;
  std::size_t width = 0;  // W, columns per block
  // With dense rows the blocks' accumulators are split (G | H) and hold G
  // only from the block's first column down (product_kernels.h); the rest of
  // each column's sum of squares of G comes from the blocks before it, in
  // block order (SymmetricFold).
  bool split = false;
  std::vector<std::uint32_t> heavy;  // the heavy rows, in file order
  std::vector<std::uint8_t> is_heavy;
  // The heavy rows' terms, one per non-zero cell of a heavy row, in the
  // order of `heavy` and of the cells: x_ik A_ik and b_ik E_ik.
  std::vector<std::uint64_t> heavy_start;
  std::vector<double> heavy_weighted;
  std::vector<double> heavy_indicator;
  std::vector<std::uint32_t> order;  // the other rows, in the order they are summed
  std::size_t dense_rows = 0;        // order[0, dense_rows) go through panels
  std::size_t panel_rows = 0;        // dense rows per group
  // The cells of the sparse rows by column: the row's position in `order`
  // (ascending) and the cell's place in the row.
  struct Cell {
    std::uint32_t row;
    std::uint32_t place;
  };
  std::vector<std::uint64_t> column_start;
  std::vector<Cell> column_cells;

  std::size_t Rows() const { return scale.size(); }
  std::size_t Nnz(std::size_t i) const { return static_cast<std::size_t>(start[i + 1] - start[i]); }
  void Prepare();
  // The panel of dense rows order[g0, g0 + group): n_pad / 4 panels of
  // group x 4 scaled counts. `panel` must be all zero.
  void FillPanel(std::size_t g0, std::size_t group, double* panel) const {
    for (std::size_t r = 0; r < group; ++r) {
      const std::size_t i = order[g0 + r];
      for (std::uint64_t e = start[i]; e < start[i + 1]; ++e) {
        const std::size_t l = columns[e];
        panel[(l / 4) * group * 4 + r * 4 + l % 4] = counts[e] * scale[i];
      }
    }
  }
  // Per thread: the accumulator slice, a panel of dense rows and its pairs
  // for the block, the sparse rows met in the block, the slice rows they
  // touched; for the heavy rows, their counts and the sums A and E.
  struct Scratch {
    std::vector<double> acc;
    std::vector<double> panel;
    std::vector<double> rhs;
    std::vector<std::uint32_t> stamp;
    std::vector<Cell> hits;
    std::vector<std::uint32_t> touched_stamp;
    std::vector<std::uint32_t> touched;
    std::vector<std::uint32_t> heavy_counts;
    std::vector<double> heavy_cells;
  };
  class SymmetricFold;
  // Computes the block of columns [c0, c1) and its column sums; in the split
  // layout the sums of G through `fold`.
  void Block(std::size_t c0, std::size_t c1, Scratch& scratch, ColumnNorms& out, SymmetricFold* fold) const;
  void HeavyGroup(std::size_t g0, Scratch& scratch);
  // |U^T b_k|^2 of the long columns, summed anew with compensation, in
  // place of the products' values.
  void SumLongColumns(unsigned threads, ColumnNorms& out) const;
};

// The sums of squares of the columns of G in a split layout. Column k sums
// G[l, k]^2 for l = 0, 1, ... in turn, exactly as the paired layout does;
// the terms above the block of k are the rows k of the blocks before it
// (G[l, k] = G[k, l], bit for bit: the same products in the same order). So
// the blocks are folded in block order: block b adds its rows below it to
// those columns' running sums, then finishes its own columns with its rows
// from c0 down. A block done before the ones ahead of it waits, kept whole,
// until they are folded; past one per thread, its thread waits instead.
class CosineProducts::State::SymmetricFold final {
 public:
  SymmetricFold(const State& s, std::size_t limit) : s_(s), limit_(limit), sums_(s.split ? s.n : 0, 0.0) {}

  // Takes the accumulator of block `block` with its H half already summed and
  // cleared; hands back an all-zero accumulator (or an empty one).
  void Add(std::size_t block, std::vector<double>& acc, ColumnNorms& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (block != next_ && pending_.size() >= limit_) {
      turn_.wait(lock, [&] { return next_ == block; });
    }
    if (block != next_) {
      pending_.emplace(block, std::move(acc));
      acc.clear();
      if (!spare_.empty()) {
        acc = std::move(spare_.back());
        spare_.pop_back();
      }
      return;
    }
    Fold(block, CacheAligned(acc), out);
    for (auto it = pending_.find(next_); it != pending_.end(); it = pending_.find(next_)) {
      Fold(next_, CacheAligned(it->second), out);
      spare_.push_back(std::move(it->second));
      pending_.erase(it);
    }
    turn_.notify_all();
  }

 private:
  void Fold(std::size_t block, double* acc, ColumnNorms& out) {
    const std::size_t c0 = block * s_.width;
    const std::size_t c1 = std::min(s_.n, c0 + s_.width);
    const std::size_t w = c1 - c0;
    const std::size_t half = RoundUp8(w);
    const std::size_t width2 = 2 * half;
    // Rows below the block: G[l, c0 .. c1) are column l's terms of the rows
    // c0 .. c1 - 1, which come next in its sum.
    for (std::size_t l = c1; l < s_.n; ++l) {
      const double* row = acc + l * width2;
      double sum = sums_[l];
      for (std::size_t j = 0; j < w; ++j) sum += row[j] * row[j];
      sums_[l] = sum;
    }
    // The block's own columns: their rows from c0 down finish their sums.
    double own[kMaxBlockColumns] = {};
    for (std::size_t j = 0; j < w; ++j) own[j] = sums_[c0 + j];
    AddSquaredColumns(s_.kernels, acc, c0, s_.n_pad, width2, 0, half, own);
    for (std::size_t j = 0; j < w; ++j) out.weighted[c0 + j] = own[j];
    next_ = block + 1;
  }

  const State& s_;
  const std::size_t limit_;
  std::vector<double> sums_;  // per column, its sum of squares of G so far
  std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t next_ = 0;  // the block to fold next
  std::map<std::size_t, std::vector<double>> pending_;
  std::vector<std::vector<double>> spare_;
};

CosineProducts::CosineProducts(std::size_t columns, const ProductOptions& options)
    : state_(std::make_unique<State>()) {
  state_->n = columns;
  state_->options = options;
}

CosineProducts::~CosineProducts() = default;

void CosineProducts::Reserve(std::uint64_t cells) {
  state_->columns.reserve(static_cast<std::size_t>(cells));
  state_->counts.reserve(static_cast<std::size_t>(cells));
}

void CosineProducts::AddRow(std::span<const RowEntry> nonzeros) {
  if (nonzeros.empty()) return;
  State& s = *state_;
  long double squares = 0;
  for (const RowEntry& e : nonzeros) {
    squares += static_cast<long double>(e.count) * e.count;
    s.columns.push_back(e.column);
    s.counts.push_back(e.count);
  }
  s.start.push_back(s.columns.size());
  s.scale.push_back(static_cast<double>(1.0L / std::sqrt(std::sqrt(squares))));  // 1 / sqrt|r|
  s.inverse.push_back(static_cast<double>(1.0L / std::sqrt(squares)));           // 1 / |r|
}

void CosineProducts::State::Prepare() {
  kernels = options.generic_kernels ? KernelSet::kGeneric : DetectKernelSet();
  n_pad = RoundUp4(n);

  // The heavy rows: those whose pairs would cost more than a pass over all
  // the counts, in the sparse and in the dense kernel alike.
  const std::size_t rows = Rows();
  const double nnz_all = static_cast<double>(columns.size());
  const double dense_nnz = static_cast<double>(n_pad) * std::sqrt(kDenseCost / kSparseCost);
  is_heavy.assign(rows, 0);
  for (std::size_t i = 0; i < rows; ++i) {
    const double nnz = static_cast<double>(Nnz(i));
    const double as_product =
        std::min(nnz * nnz * kSparseCost, kDenseCost * static_cast<double>(n_pad) * static_cast<double>(n_pad));
    bool h = as_product > kHeavyCost * nnz_all;
    if (options.heavy == HeavyRows::kNever) h = false;
    if (options.heavy == HeavyRows::kAlways) h = true;
    if (h) {
      is_heavy[i] = 1;
      heavy.push_back(static_cast<std::uint32_t>(i));
    }
  }
  heavy_start.assign(1, 0);
  for (const std::uint32_t i : heavy) heavy_start.push_back(heavy_start.back() + Nnz(i));
  heavy_weighted.assign(heavy_start.back(), 0.0);
  heavy_indicator.assign(heavy_start.back(), 0.0);

  // The summing order of the other rows: rows dense enough for the dense
  // kernel first, then the others, each group in file order. It depends on
  // the counts alone, never on the kernel chosen, so that every kernel sums
  // in the same order.
  order.reserve(rows - heavy.size());
  for (std::size_t i = 0; i < rows; ++i) {
    if (!is_heavy[i] && static_cast<double>(Nnz(i)) > dense_nnz) order.push_back(static_cast<std::uint32_t>(i));
  }
  const std::size_t dense = order.size();
  for (std::size_t i = 0; i < rows; ++i) {
    if (!is_heavy[i] && static_cast<double>(Nnz(i)) <= dense_nnz) order.push_back(static_cast<std::uint32_t>(i));
  }
  switch (options.kernel) {
    case ProductKernel::kAuto: dense_rows = dense; break;
    case ProductKernel::kSparse: dense_rows = 0; break;
    case ProductKernel::kDense: dense_rows = order.size(); break;
  }

  panel_rows = std::clamp<std::size_t>(kPanelBytes / (8 * n_pad), 4, 64);
  // Blocks of a multiple of 8 columns for the dense kernel and the split
  // layout; without dense rows, 2 columns will do where N is large, so that
  // the slice stays in the processor's cache. (The width changes no sum:
  // every element of a slice and every column's sum of squares add the same
  // terms in the same order.)
  split = dense_rows > 0;
  const std::size_t multiple = split ? 8 : 2;
  width = options.block_columns != 0 ? options.block_columns : kSliceBytes / (16 * n_pad);
  width = std::clamp<std::size_t>(width / multiple * multiple, multiple, kMaxBlockColumns);

  // Column lists of the sparse rows, by counting sort (positions ascending).
  column_start.assign(n + 1, 0);
  for (std::size_t p = dense_rows; p < order.size(); ++p) {
    const std::size_t i = order[p];
    for (std::uint64_t e = start[i]; e < start[i + 1]; ++e) ++column_start[columns[e] + 1];
  }
  for (std::size_t k = 0; k < n; ++k) column_start[k + 1] += column_start[k];
  column_cells.resize(column_start[n]);
  std::vector<std::uint64_t> fill(column_start.begin(), column_start.end() - 1);
  for (std::size_t p = dense_rows; p < order.size(); ++p) {
    const std::size_t i = order[p];
    for (std::uint64_t e = start[i]; e < start[i + 1]; ++e) {
      column_cells[fill[columns[e]]++] = {static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(e - start[i])};
    }
  }
}

// The heavy rows heavy[g0, g0 + kHeavyGroup) in one pass over all the rows j
// in file order: their cosines c_ij with row j, then for every cell (k, x_jk)
// of row j, A_ik += (f x_jk) c_ij and E_ik += f c_ij, with f = 1 for a heavy
// row j and 2 for the others. The terms x_ik A_ik and E_ik of the group's
// cells are kept for Finish. Plain scalar arithmetic, the same on every
// processor and kernel set.
void CosineProducts::State::HeavyGroup(std::size_t g0, Scratch& scratch) {
  constexpr std::size_t G = kHeavyGroup;
  const std::size_t g = std::min(G, heavy.size() - g0);
  // Per column l: the counts x of the group's rows, side by side (small
  // enough to stay in the processor's cache during the pass), and apart
  // from them their sums A and E, side by side.
  std::vector<std::uint32_t>& group_counts = scratch.heavy_counts;
  group_counts.assign(n * G, 0);
  // The sums of a column on one cache line of 64 bytes, not two.
  std::vector<double>& cells = scratch.heavy_cells;
  cells.assign(n * 2 * G + 8, 0.0);
  double* const sums = CacheAligned(cells);
  double inv[G] = {};
  for (std::size_t t = 0; t < g; ++t) {
    const std::size_t i = heavy[g0 + t];
    inv[t] = inverse[i];
    for (std::uint64_t e = start[i]; e < start[i + 1]; ++e) group_counts[std::size_t{columns[e]} * G + t] = counts[e];
  }
  constexpr std::size_t kAhead = 8;  // the columns of a row are scattered: fetched ahead
  const std::size_t rows = Rows();
  for (std::size_t j = 0; j < rows; ++j) {
    double dot[G] = {};
    const std::uint32_t* col = columns.data() + start[j];
    const std::uint32_t* cnt = counts.data() + start[j];
    const std::size_t m = Nnz(j);
    for (std::size_t a = 0; a < m; ++a) {
      const std::uint32_t* xl = group_counts.data() + std::size_t{col[a]} * G;
      const double v = cnt[a];
      for (std::size_t t = 0; t < G; ++t) dot[t] += v * static_cast<double>(xl[t]);
    }
    bool any = false;
    for (std::size_t t = 0; t < G; ++t) any = any || dot[t] != 0;
    if (!any) continue;  // nothing in common with the group: adds only zeros
    const double f = is_heavy[j] ? 1.0 : 2.0;
    double c[G];
    for (std::size_t t = 0; t < G; ++t) c[t] = f * (dot[t] * inverse[j] * inv[t]);
    for (std::size_t a = 0; a < m && a < kAhead; ++a) __builtin_prefetch(sums + std::size_t{col[a]} * 2 * G);
    for (std::size_t a = 0; a < m; ++a) {
      if (a + kAhead < m) __builtin_prefetch(sums + std::size_t{col[a + kAhead]} * 2 * G);
      double* sl = sums + std::size_t{col[a]} * 2 * G;
      const double v = cnt[a];
      for (std::size_t t = 0; t < G; ++t) sl[t] += v * c[t];
      for (std::size_t t = 0; t < G; ++t) sl[G + t] += c[t];
    }
  }
  for (std::size_t t = 0; t < g; ++t) {
    const std::size_t i = heavy[g0 + t];
    std::uint64_t h = heavy_start[g0 + t];
    for (std::uint64_t e = start[i]; e < start[i + 1]; ++e, ++h) {
      const double* sl = sums + std::size_t{columns[e]} * 2 * G;
      heavy_weighted[h] = counts[e] * sl[t];
      heavy_indicator[h] = sl[G + t];
    }
  }
}

void CosineProducts::State::Block(std::size_t c0, std::size_t c1, Scratch& scratch, ColumnNorms& out,
                                  SymmetricFold* fold) const {
  const std::size_t w = c1 - c0;
  // Split: G then H, each half a multiple of 8; else pairs (G, H).
  const std::size_t half = split ? RoundUp8(w) : 0;
  const std::size_t width2 = split ? 2 * half : 2 * ((w + 1) / 2 * 2);
  // Else cleared by the last block.
  if (scratch.acc.size() < n_pad * width2 + 8) scratch.acc.assign(n_pad * width2 + 8, 0.0);
  double* const acc = CacheAligned(scratch.acc);

  // Dense rows, a group at a time: the rows as n_pad / 4 panels of
  // (rows in group) x 4 values, the block's values y of each row and then
  // its values z, then the product. The panels are made anew for every
  // block (kept, they would cost more in memory than they save): that costs
  // a fraction 1 / (2 width2) of the product and keeps memory to one panel.
  for (std::size_t g0 = 0; g0 < dense_rows; g0 += panel_rows) {
    const std::size_t group = std::min(panel_rows, dense_rows - g0);
    scratch.panel.assign(group * n_pad, 0.0);
    FillPanel(g0, group, scratch.panel.data());
    const double* panel = scratch.panel.data();
    scratch.rhs.assign(group * width2 + 8, 0.0);
    double* const rhs = CacheAligned(scratch.rhs);
    for (std::size_t r = 0; r < group; ++r) {
      const std::size_t i = order[g0 + r];
      const std::uint32_t* first = columns.data() + start[i];
      const std::uint32_t* last = columns.data() + start[i + 1];
      for (const std::uint32_t* c = std::lower_bound(first, last, c0); c != last && *c < c1; ++c) {
        const std::size_t e = start[i] + static_cast<std::size_t>(c - first);
        rhs[r * width2 + (*c - c0)] = counts[e] * scale[i];
        rhs[r * width2 + half + (*c - c0)] = scale[i];
      }
    }
    DenseUpdate(kernels, panel, group, n_pad, rhs, width2, c0, acc);
  }

  // Sparse rows with a cell in the block, in summing order, each with its
  // first cell in the block.
  std::vector<Cell>& hits = scratch.hits;
  std::vector<std::uint32_t>& stamp = scratch.stamp;
  hits.clear();
  const auto mark = static_cast<std::uint32_t>(c0 / width + 1);
  if (c1 - c0 <= 2) {
    // The column lists are in summing order: merged, a row in both taken
    // once, with its cell in the first column.
    const Cell* a = column_cells.data() + column_start[c0];
    const Cell* a_end = column_cells.data() + column_start[c0 + 1];
    const Cell* b = column_cells.data() + column_start[c1 - 1];
    const Cell* b_end = column_cells.data() + column_start[c1];
    if (c1 - c0 == 1) b = b_end;
    while (a != a_end || b != b_end) {
      if (b == b_end || (a != a_end && a->row <= b->row)) {
        if (b != b_end && b->row == a->row) ++b;
        hits.push_back(*a++);
      } else {
        hits.push_back(*b++);
      }
    }
  } else {
    for (std::size_t k = c0; k < c1; ++k) {
      for (std::uint64_t e = column_start[k]; e < column_start[k + 1]; ++e) {
        const Cell cell = column_cells[e];
        if (stamp[cell.row] != mark) {
          stamp[cell.row] = mark;
          hits.push_back(cell);
        }
      }
    }
    std::sort(hits.begin(), hits.end(), [](const Cell& a, const Cell& b) { return a.row < b.row; });
  }
  // Without dense rows only the slice rows of the hit rows' cells can be
  // non-zero: they are noted, so that only they are squared and cleared
  // while they are few.
  std::vector<std::uint32_t>& touched = scratch.touched;
  std::vector<std::uint32_t>& touched_stamp = scratch.touched_stamp;
  touched.clear();
  bool few = dense_rows == 0;
  if (few) {  // not worth noting when the hit rows' cells are many
    std::size_t cells = 0;
    for (std::size_t h = 0; h < hits.size() && few; ++h) {
      cells += Nnz(order[hits[h].row]);
      few = cells * 8 < n_pad;
    }
  }
  // The hit rows lie scattered in memory: their bounds are fetched well
  // ahead, their cells a little ahead.
  constexpr std::size_t kAhead = 8;
  for (std::size_t h = 0; h < hits.size() && h < 2 * kAhead; ++h) __builtin_prefetch(&start[order[hits[h].row]]);
  for (std::size_t h = 0; h < hits.size(); ++h) {
    if (h + 2 * kAhead < hits.size()) __builtin_prefetch(&start[order[hits[h + 2 * kAhead].row]]);
    if (h + kAhead < hits.size()) {
      const std::size_t ahead = start[order[hits[h + kAhead].row]] + hits[h + kAhead].place;
      __builtin_prefetch(columns.data() + ahead);
      __builtin_prefetch(counts.data() + ahead);
    }
    const Cell& hit = hits[h];
    const std::size_t i = order[hit.row];
    const std::uint32_t* col = columns.data() + start[i];
    const std::size_t count = Nnz(i);
    if (few) {
      for (std::size_t a = 0; a < count; ++a) {
        if (touched_stamp[col[a]] != mark) {
          touched_stamp[col[a]] = mark;
          touched.push_back(col[a]);
        }
      }
      few = touched.size() * 8 < n_pad;
    }
    const std::size_t b0 = hit.place;
    std::size_t b1 = b0 + 1;
    while (b1 < count && col[b1] < c1) ++b1;
    if (split) {
      SparseSplitRowUpdate(kernels, col, counts.data() + start[i], count, scale[i], b0, b1,
                           static_cast<std::uint32_t>(c0), half, c0, acc);
    } else {
      SparseRowUpdate(kernels, col, counts.data() + start[i], count, scale[i], b0, b1,
                      static_cast<std::uint32_t>(c0), width2, acc);
    }
  }

  double sums[2 * kMaxBlockColumns] = {};
  if (split) {
    AddSquaredColumns(kernels, acc, 0, n_pad, width2, half, width2, sums);
    for (std::size_t k = c0; k < c1; ++k) out.indicator[k] = sums[k - c0];
    fold->Add(c0 / width, scratch.acc, out);
    return;
  }
  if (few) {
    std::sort(touched.begin(), touched.end());
    SquaredRowSums(kernels, acc, touched.data(), touched.size(), width2, sums);
  } else {
    SquaredColumnSums(kernels, acc, n_pad, width2, sums);
  }
  for (std::size_t k = c0; k < c1; ++k) {
    out.weighted[k] = sums[2 * (k - c0)];
    out.indicator[k] = sums[2 * (k - c0) + 1];
  }
}

ColumnNorms CosineProducts::Finish() {
  State& s = *state_;
  s.Prepare();
  ColumnNorms out;
  out.weighted.assign(s.n, 0.0);
  out.indicator.assign(s.n, 0.0);
  if (s.n == 0) return out;

  const std::size_t heavy_groups = (s.heavy.size() + kHeavyGroup - 1) / kHeavyGroup;
  const std::size_t blocks = (s.n + s.width - 1) / s.width;
  const std::size_t items = heavy_groups + blocks;
  double work = static_cast<double>(s.dense_rows) * static_cast<double>(s.n_pad) * static_cast<double>(s.n_pad);
  for (std::size_t p = s.dense_rows; p < s.order.size(); ++p) {
    const double nnz = static_cast<double>(s.Nnz(s.order[p]));
    work += nnz * nnz;
  }
  work += static_cast<double>(s.heavy.size()) * static_cast<double>(s.columns.size() + s.n);
  unsigned threads = s.options.threads != 0 ? s.options.threads : std::max(1u, std::thread::hardware_concurrency());
  threads = std::min<std::size_t>(threads, items);
  if (work < kThreadWork) threads = 1;

  // The heavy groups first (they are the longest items), then the blocks.
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  State::SymmetricFold fold(s, threads);
  auto run = [&](bool reports) {
    State::Scratch scratch;
    for (std::size_t b = next++; b < items; b = next++) {
      if (s.options.cancel != nullptr && s.options.cancel->load()) break;
      if (b < heavy_groups) {
        s.HeavyGroup(b * kHeavyGroup, scratch);
      } else {
        if (scratch.stamp.empty()) {
          scratch.stamp.assign(s.order.size() + 1, 0);
          scratch.touched_stamp.assign(s.n_pad, 0);
        }
        const std::size_t c0 = (b - heavy_groups) * s.width;
        s.Block(c0, std::min(s.n, c0 + s.width), scratch, out, &fold);
      }
      const std::size_t finished = ++done;
      if (reports && s.options.progress) s.options.progress(finished, items);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run, false);
  run(true);
  for (std::thread& t : pool) t.join();

  // The heavy rows' terms, after the products, in file order.
  for (std::size_t t = 0; t < s.heavy.size(); ++t) {
    const std::size_t i = s.heavy[t];
    std::uint64_t h = s.heavy_start[t];
    for (std::uint64_t e = s.start[i]; e < s.start[i + 1]; ++e, ++h) {
      out.weighted[s.columns[e]] += s.heavy_weighted[h];
      out.indicator[s.columns[e]] += s.heavy_indicator[h];
    }
  }
  if (s.options.cancel == nullptr || !s.options.cancel->load()) s.SumLongColumns(threads, out);
  return out;
}

void CosineProducts::State::SumLongColumns(unsigned threads, ColumnNorms& out) const {
  const std::size_t limit = options.long_column_rows != 0 ? options.long_column_rows : kLongColumnRows;
  std::vector<std::uint64_t> cells(n, 0);
  for (const std::uint32_t c : columns) ++cells[c];
  // The long columns, and the rows of each in file order (by counting sort).
  constexpr std::uint32_t kShort = ~std::uint32_t{0};
  std::vector<std::uint32_t> slot(n, kShort);
  std::vector<std::uint32_t> long_columns;
  for (std::size_t k = 0; k < n; ++k) {
    if (cells[k] > limit) {
      slot[k] = static_cast<std::uint32_t>(long_columns.size());
      long_columns.push_back(static_cast<std::uint32_t>(k));
    }
  }
  if (long_columns.empty()) return;
  std::vector<std::uint64_t> first(long_columns.size() + 1, 0);
  for (std::size_t t = 0; t < long_columns.size(); ++t) first[t + 1] = first[t] + cells[long_columns[t]];
  std::vector<std::uint32_t> rows_of(first.back());
  std::vector<std::uint64_t> fill(first.begin(), first.end() - 1);
  for (std::size_t i = 0; i < Rows(); ++i) {
    for (std::uint64_t e = start[i]; e < start[i + 1]; ++e) {
      if (slot[columns[e]] != kShort) rows_of[fill[slot[columns[e]]]++] = static_cast<std::uint32_t>(i);
    }
  }

  // Each column by one thread, alone: its value does not depend on how many.
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    std::vector<double> hi(n, 0.0);
    std::vector<double> lo(n, 0.0);
    std::vector<std::uint8_t> seen(n, 0);
    std::vector<std::uint32_t> touched;
    for (std::size_t t = next++; t < long_columns.size(); t = next++) {
      if (options.cancel != nullptr && options.cancel->load()) break;
      // U^T b_k: the sum over the column's rows i of their terms y_il scale_i
      // (the products' terms, cosine_products.h), in file order.
      touched.clear();
      for (std::uint64_t r = first[t]; r < first[t + 1]; ++r) {
        const std::size_t i = rows_of[r];
        const double row_scale = scale[i];
        for (std::uint64_t e = start[i]; e < start[i + 1]; ++e) {
          const std::uint32_t l = columns[e];
          if (!seen[l]) {
            seen[l] = 1;
            touched.push_back(l);
          }
          AddCompensated(counts[e] * row_scale * row_scale, hi[l], lo[l]);
        }
      }
      // Its squares in the order of l, in extended precision.
      std::sort(touched.begin(), touched.end());
      long double squares = 0;
      for (const std::uint32_t l : touched) {
        const long double v = static_cast<long double>(hi[l]) + lo[l];
        squares += v * v;
        hi[l] = lo[l] = 0;
        seen[l] = 0;
      }
      out.indicator[long_columns[t]] = squares;
    }
  };
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, long_columns.size()));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
}

CosineProducts::Rows CosineProducts::TakeRows() {
  State& s = *state_;
  Rows rows{std::move(s.start), std::move(s.columns), std::move(s.counts)};
  s.start.assign(1, 0);
  s.columns.clear();
  s.counts.clear();
  s.scale.clear();
  s.inverse.clear();
  return rows;
}

}  // namespace pm::engine
