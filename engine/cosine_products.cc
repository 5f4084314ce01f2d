#include "engine/cosine_products.h"

#include <Eigen/Core>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>

namespace pm::engine {
namespace {

using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor>;
using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Columns per chunk of work. Fixed, so that results do not depend on the
// number of threads.
constexpr std::size_t kChunkColumns = 64;

// Relative cost of one multiply-add in the sparse kernel (scattered, scalar)
// and in the dense product (blocked, vectorised), measured on x86-64 with
// AVX2; only their ratio matters.
constexpr double kSparseCost = 1.0;
constexpr double kDenseCost = 0.07;

// Below this many multiply-adds a block is not worth a thread.
constexpr double kThreadWork = 2e6;

}  // namespace

struct CosineProducts::State {
  std::size_t n;
  ProductOptions options;
  unsigned threads;
  Matrix g;  // lower triangle used
  Matrix h;

  // The block: rows in compressed form (y = x / sqrt|r|, scale = 1/sqrt|r|).
  std::vector<std::size_t> start{0};
  std::vector<std::uint32_t> columns;
  std::vector<double> y;
  std::vector<double> scale;
  double sparse_work = 0;  // sum of nnz_i^2 over the block

  RowMatrix dense_y;  // block_rows x n, filled for a dense block
  RowMatrix dense_z;

  std::size_t Rows() const { return scale.size(); }
  void Flush();
  void SparseChunk(std::size_t c0, std::size_t c1);
  void DenseChunk(std::size_t c0, std::size_t c1, std::size_t rows);
};

CosineProducts::CosineProducts(std::size_t columns, const ProductOptions& options)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.n = columns;
  s.options = options;
  if (s.options.block_rows == 0) s.options.block_rows = 1;
  s.threads = options.threads != 0 ? options.threads
                                   : std::max(1u, std::thread::hardware_concurrency());
  s.g = Matrix::Zero(static_cast<Eigen::Index>(columns), static_cast<Eigen::Index>(columns));
  s.h = Matrix::Zero(static_cast<Eigen::Index>(columns), static_cast<Eigen::Index>(columns));
}

CosineProducts::~CosineProducts() = default;

void CosineProducts::AddRow(std::span<const RowEntry> nonzeros) {
  if (nonzeros.empty()) return;
  State& s = *state_;
  long double squares = 0;
  for (const RowEntry& e : nonzeros) squares += static_cast<long double>(e.count) * e.count;
  const double scale = static_cast<double>(1.0L / std::sqrt(std::sqrt(squares)));  // 1 / sqrt|r|
  for (const RowEntry& e : nonzeros) {
    s.columns.push_back(e.column);
    s.y.push_back(e.count * scale);
  }
  s.start.push_back(s.columns.size());
  s.scale.push_back(scale);
  const double nnz = static_cast<double>(nonzeros.size());
  s.sparse_work += nnz * nnz;
  if (s.Rows() == s.options.block_rows) s.Flush();
}

void CosineProducts::State::SparseChunk(std::size_t c0, std::size_t c1) {
  for (std::size_t r = 0; r < Rows(); ++r) {
    const std::uint32_t* col = columns.data() + start[r];
    const double* val = y.data() + start[r];
    const std::size_t count = start[r + 1] - start[r];
    const double z = scale[r];
    std::size_t b = static_cast<std::size_t>(std::lower_bound(col, col + count, c0) - col);
    for (; b < count && col[b] < c1; ++b) {
      double* g_col = g.data() + std::size_t{col[b]} * n;
      const double yb = val[b];
      for (std::size_t a = b; a < count; ++a) g_col[col[a]] += val[a] * yb;
      double* h_col = h.data() + std::size_t{col[b]} * n;
      for (std::size_t a = 0; a < count; ++a) h_col[col[a]] += val[a] * z;
    }
  }
}

void CosineProducts::State::DenseChunk(std::size_t c0, std::size_t c1, std::size_t rows) {
  const auto r = static_cast<Eigen::Index>(rows);
  const auto first = static_cast<Eigen::Index>(c0);
  const auto width = static_cast<Eigen::Index>(c1 - c0);
  const auto rest = static_cast<Eigen::Index>(n - c0);
  g.block(first, first, rest, width).noalias() +=
      dense_y.topRows(r).rightCols(rest).transpose() * dense_y.topRows(r).middleCols(first, width);
  h.middleCols(first, width).noalias() +=
      dense_y.topRows(r).transpose() * dense_z.topRows(r).middleCols(first, width);
}

void CosineProducts::State::Flush() {
  const std::size_t rows = Rows();
  if (rows == 0) return;
  const double nn = static_cast<double>(n) * static_cast<double>(n);
  bool dense = false;
  switch (options.kernel) {
    case ProductKernel::kSparse: dense = false; break;
    case ProductKernel::kDense: dense = true; break;
    case ProductKernel::kAuto:
      dense = sparse_work * kSparseCost > static_cast<double>(rows) * nn * kDenseCost;
      break;
  }
  if (dense) {
    if (dense_y.rows() == 0) {
      dense_y.resize(static_cast<Eigen::Index>(options.block_rows), static_cast<Eigen::Index>(n));
      dense_z.resize(static_cast<Eigen::Index>(options.block_rows), static_cast<Eigen::Index>(n));
    }
    const auto r = static_cast<Eigen::Index>(rows);
    dense_y.topRows(r).setZero();
    dense_z.topRows(r).setZero();
    for (std::size_t i = 0; i < rows; ++i) {
      double* yi = dense_y.row(static_cast<Eigen::Index>(i)).data();
      double* zi = dense_z.row(static_cast<Eigen::Index>(i)).data();
      for (std::size_t e = start[i]; e < start[i + 1]; ++e) {
        yi[columns[e]] = y[e];
        zi[columns[e]] = scale[i];
      }
    }
  }

  const std::size_t chunks = (n + kChunkColumns - 1) / kChunkColumns;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t c = next++; c < chunks; c = next++) {
      const std::size_t c0 = c * kChunkColumns;
      const std::size_t c1 = std::min(n, c0 + kChunkColumns);
      if (dense) {
        DenseChunk(c0, c1, rows);
      } else {
        SparseChunk(c0, c1);
      }
    }
  };
  const double total_work = dense ? static_cast<double>(rows) * nn : sparse_work;
  const unsigned helpers =
      total_work < kThreadWork ? 0u : std::min<unsigned>(threads, static_cast<unsigned>(chunks)) - 1;
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (unsigned t = 0; t < helpers; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();

  start.assign(1, 0);
  columns.clear();
  y.clear();
  scale.clear();
  sparse_work = 0;
}

ColumnNorms CosineProducts::Finish() {
  State& s = *state_;
  s.Flush();
  ColumnNorms out;
  out.weighted.assign(s.n, 0.0);
  out.indicator.assign(s.n, 0.0);
  // G is symmetric with only its lower triangle filled: G(l,k) for l > k is
  // also G(k,l), part of column l.
  for (std::size_t k = 0; k < s.n; ++k) {
    const double* col = s.g.data() + k * s.n;
    out.weighted[k] += col[k] * col[k];
    for (std::size_t l = k + 1; l < s.n; ++l) {
      const double v2 = col[l] * col[l];
      out.weighted[k] += v2;
      out.weighted[l] += v2;
    }
    out.indicator[k] = s.h.col(static_cast<Eigen::Index>(k)).squaredNorm();
  }
  return out;
}

}  // namespace pm::engine
