#include "engine/cosine_products.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "engine/product_kernels.h"

namespace pm::engine {
namespace {

// Relative cost of one multiply-add pair in the sparse kernel (scattered,
// scalar) and in the dense kernel (blocked, vectorised); only their ratio
// matters. A row is dense when nnz^2 * kSparseCost > N^2 * kDenseCost, that
// is when about a quarter of its cells or more are non-zero.
constexpr double kSparseCost = 1.0;
constexpr double kDenseCost = 0.07;

// Dense rows go through the kernel in groups whose panel (group x N values)
// takes about this many bytes, 4 to 64 rows.
constexpr std::size_t kPanelBytes = std::size_t{1} << 20;

// Bytes of one thread's accumulator slice (N x W pairs of doubles): sets W.
constexpr std::size_t kSliceBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxBlockColumns = 64;

// Below this many multiply-adds the products are not worth a thread.
constexpr double kThreadWork = 2e6;

std::size_t RoundUp4(std::size_t n) { return (n + 3) / 4 * 4; }

}  // namespace

struct CosineProducts::State {
  std::size_t n = 0;
  ProductOptions options;

  // The non-empty rows in compressed form; scale = 1 / sqrt|r|.
  std::vector<std::uint64_t> start{0};
  std::vector<std::uint32_t> columns;
  std::vector<std::uint32_t> counts;
  std::vector<double> scale;

  // Set up by Finish.
  KernelSet kernels = KernelSet::kGeneric;
  std::size_t n_pad = 0;
  std::size_t width = 0;  // W, columns per block
  std::vector<std::uint32_t> order;  // rows in the order they are summed
  std::size_t dense_rows = 0;        // order[0, dense_rows) go through panels
  std::size_t panel_rows = 0;        // dense rows per group
  // The sparse rows of every column (positions in `order`), ascending.
  std::vector<std::uint64_t> column_start;
  std::vector<std::uint32_t> column_rows;

  std::size_t Rows() const { return scale.size(); }
  std::size_t Nnz(std::size_t i) const { return static_cast<std::size_t>(start[i + 1] - start[i]); }
  void Prepare();
  // Per thread: the accumulator slice, a panel of dense rows and its pairs
  // for the block, the sparse rows met in the block.
  struct Scratch {
    std::vector<double> acc;
    std::vector<double> panel;
    std::vector<double> rhs;
    std::vector<std::uint32_t> stamp;
    std::vector<std::uint32_t> hits;
  };
  void Block(std::size_t c0, std::size_t c1, Scratch& scratch, ColumnNorms& out) const;
};

CosineProducts::CosineProducts(std::size_t columns, const ProductOptions& options)
    : state_(std::make_unique<State>()) {
  state_->n = columns;
  state_->options = options;
}

CosineProducts::~CosineProducts() = default;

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
}

void CosineProducts::State::Prepare() {
  kernels = options.generic_kernels ? KernelSet::kGeneric : DetectKernelSet();
  n_pad = RoundUp4(n);
  width = std::clamp<std::size_t>(kSliceBytes / (16 * n_pad) / 4 * 4, 4, kMaxBlockColumns);

  // The summing order: rows dense enough for the dense kernel first, then the
  // others, each group in file order. It depends on the counts alone, never
  // on the kernel chosen, so that every kernel sums in the same order.
  const double dense_nnz = static_cast<double>(n_pad) * std::sqrt(kDenseCost / kSparseCost);
  const std::size_t rows = Rows();
  order.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    if (static_cast<double>(Nnz(i)) > dense_nnz) order.push_back(static_cast<std::uint32_t>(i));
  }
  const std::size_t heavy = order.size();
  for (std::size_t i = 0; i < rows; ++i) {
    if (static_cast<double>(Nnz(i)) <= dense_nnz) order.push_back(static_cast<std::uint32_t>(i));
  }
  switch (options.kernel) {
    case ProductKernel::kAuto: dense_rows = heavy; break;
    case ProductKernel::kSparse: dense_rows = 0; break;
    case ProductKernel::kDense: dense_rows = rows; break;
  }

  panel_rows = std::clamp<std::size_t>(kPanelBytes / (8 * n_pad), 4, 64);

  // Column lists of the sparse rows, by counting sort (positions ascending).
  column_start.assign(n + 1, 0);
  for (std::size_t p = dense_rows; p < rows; ++p) {
    const std::size_t i = order[p];
    for (std::uint64_t e = start[i]; e < start[i + 1]; ++e) ++column_start[columns[e] + 1];
  }
  for (std::size_t k = 0; k < n; ++k) column_start[k + 1] += column_start[k];
  column_rows.resize(column_start[n]);
  std::vector<std::uint64_t> fill(column_start.begin(), column_start.end() - 1);
  for (std::size_t p = dense_rows; p < rows; ++p) {
    const std::size_t i = order[p];
    for (std::uint64_t e = start[i]; e < start[i + 1]; ++e) {
      column_rows[fill[columns[e]]++] = static_cast<std::uint32_t>(p);
    }
  }
}

void CosineProducts::State::Block(std::size_t c0, std::size_t c1, Scratch& scratch, ColumnNorms& out) const {
  const std::size_t w = c1 - c0;
  const std::size_t w_pad = RoundUp4(w);
  const std::size_t width2 = 2 * w_pad;
  std::vector<double>& acc = scratch.acc;
  if (acc.size() < n_pad * width2) acc.assign(n_pad * width2, 0.0);  // else cleared by the last block

  // Dense rows, a group at a time: the rows as n_pad / 4 panels of
  // (rows in group) x 4 values, the block's pairs (y, z) of each row, then
  // the product. The panels are made anew for every block: that costs a
  // fraction 1 / (2 width2) of the product and keeps memory to one panel.
  for (std::size_t g0 = 0; g0 < dense_rows; g0 += panel_rows) {
    const std::size_t group = std::min(panel_rows, dense_rows - g0);
    std::vector<double>& panel = scratch.panel;
    panel.assign(group * n_pad, 0.0);
    std::vector<double>& rhs = scratch.rhs;
    rhs.assign(group * width2, 0.0);
    for (std::size_t r = 0; r < group; ++r) {
      const std::size_t i = order[g0 + r];
      for (std::uint64_t e = start[i]; e < start[i + 1]; ++e) {
        const std::size_t l = columns[e];
        const double y = counts[e] * scale[i];
        panel[(l / 4) * group * 4 + r * 4 + l % 4] = y;
        if (l >= c0 && l < c1) {
          rhs[r * width2 + 2 * (l - c0)] = y;
          rhs[r * width2 + 2 * (l - c0) + 1] = scale[i];
        }
      }
    }
    DenseUpdate(kernels, panel.data(), group, n_pad, rhs.data(), width2, acc.data());
  }

  // Sparse rows with a cell in the block, in summing order.
  std::vector<std::uint32_t>& hits = scratch.hits;
  std::vector<std::uint32_t>& stamp = scratch.stamp;
  hits.clear();
  const auto mark = static_cast<std::uint32_t>(c0 / width + 1);
  for (std::size_t k = c0; k < c1; ++k) {
    for (std::uint64_t e = column_start[k]; e < column_start[k + 1]; ++e) {
      const std::uint32_t p = column_rows[e];
      if (stamp[p] != mark) {
        stamp[p] = mark;
        hits.push_back(p);
      }
    }
  }
  std::sort(hits.begin(), hits.end());
  for (const std::uint32_t p : hits) {
    const std::size_t i = order[p];
    const std::uint32_t* col = columns.data() + start[i];
    const std::size_t count = Nnz(i);
    const auto b0 = static_cast<std::size_t>(std::lower_bound(col, col + count, c0) - col);
    std::size_t b1 = b0;
    while (b1 < count && col[b1] < c1) ++b1;
    SparseRowUpdate(kernels, col, counts.data() + start[i], count, scale[i], b0, b1,
                    static_cast<std::uint32_t>(c0), width2, acc.data());
  }

  double sums[2 * kMaxBlockColumns];
  SquaredColumnSums(kernels, acc.data(), n_pad, width2, sums);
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

  const std::size_t blocks = (s.n + s.width - 1) / s.width;
  double work = static_cast<double>(s.dense_rows) * static_cast<double>(s.n_pad) * static_cast<double>(s.n_pad);
  for (std::size_t p = s.dense_rows; p < s.order.size(); ++p) {
    const double nnz = static_cast<double>(s.Nnz(s.order[p]));
    work += nnz * nnz;
  }
  unsigned threads = s.options.threads != 0 ? s.options.threads : std::max(1u, std::thread::hardware_concurrency());
  threads = std::min<std::size_t>(threads, blocks);
  if (work < kThreadWork) threads = 1;

  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  auto run = [&](bool reports) {
    State::Scratch scratch;
    scratch.stamp.assign(s.order.size(), 0);
    for (std::size_t b = next++; b < blocks; b = next++) {
      const std::size_t c0 = b * s.width;
      s.Block(c0, std::min(s.n, c0 + s.width), scratch, out);
      const std::size_t finished = ++done;
      if (reports && s.options.progress) s.options.progress(finished, blocks);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run, false);
  run(true);
  for (std::thread& t : pool) t.join();
  return out;
}

}  // namespace pm::engine
