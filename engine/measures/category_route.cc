/*
 * Builds the exact matrix of products between categories, turns it into distances and measures
 * each unit with them. Units enter through AddUnit, and partial matrices are joined with Add, if
 * need be after a trip through Words and FromWords. CategoryDistances copies what it needs from
 * the matrix, so it must be built after the last addition. MeasureUnits then shares those
 * distances, read-only, between its threads. Matrix and distances use the same triangular
 * indexing, in which the smaller category comes first.
 */
#include "engine/measures/category_route.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "engine/measures/count_measures.h"

namespace pm::engine {
namespace {

std::vector<std::size_t> RowBases(std::size_t m) {
  // Row i of the upper triangle starts after the rows above it; minus i so
  // that (i, j) is at base[i] + j.
  std::vector<std::size_t> base(m);
  std::size_t at = 0;
  for (std::size_t i = 0; i < m; ++i) {
    // For m = 3 the rows start at 0, 3 and 5, so the bases are 0, 2 and 3, and (2, 2) is at 3 + 2
    // = 5, the last of 6 cells.
    base[i] = at - i;
    at += m - i;
  }
  return base;
}

std::size_t TriangleSize(std::size_t m) { return m * (m + 1) / 2; }

// 1 - G_ij / sqrt(G_ii G_jj) with its numerator in exact integers where the
// values fit 64 bits (always but for sums past 2^64).
double Distance(GramValue gii, GramValue gjj, GramValue gij) {
  if (gii == 0 || gjj == 0) return 1.0;  // a category without counts meets no other
  constexpr GramValue kWord = ~std::uint64_t{0};
  if (gii <= kWord && gjj <= kWord) {
    const GramValue product = gii * gjj;  // below 2^128
    const GramValue square = gij * gij;   // at most the product (Cauchy-Schwarz)
    // Proportional rows end here: (1, 2) and (2, 4) give 5 * 20 = 100 and 10 * 10 = 100, hence
    // exactly 0. It also keeps the unsigned subtraction below from wrapping.
    if (square >= product) return 0.0;
    const double root = std::sqrt(static_cast<double>(product));
    // Subtracting before rounding keeps the digits that 1 - cosine would lose for nearly parallel
    // rows. With G_ii = 2, G_jj = 1 and G_ij = 1 this is 1 / (1.41421 * 2.41421) = 0.29289.
    return static_cast<double>(product - square) / (root * (root + static_cast<double>(gij)));
  }
  // Here the product of the diagonals could pass 2^128, so the cosine is taken in floating point
  // and rounding is clamped away.
  const long double cosine =
      static_cast<long double>(gij) / std::sqrt(static_cast<long double>(gii) * static_cast<long double>(gjj));
  return static_cast<double>(std::clamp(1.0L - cosine, 0.0L, 1.0L));
}

}  // namespace

GramMatrix::GramMatrix(std::size_t categories)
    : m_(categories), row_base_(RowBases(categories)), low_(TriangleSize(categories), 0) {}

void GramMatrix::Grow(std::size_t categories) {
  if (categories <= m_) return;
  GramMatrix grown(categories);
  for (std::size_t i = 0; i < m_; ++i) {
    // Longer rows shift the cells after them, so each is copied by its pair: (1, 1) is at 3 with
    // three categories and at 4 with four.
    for (std::size_t j = i; j < m_; ++j) grown.low_[grown.Index(i, j)] = low_[Index(i, j)];
  }
  for (std::size_t i = 0; i < m_ && !high_.empty(); ++i) {
    for (std::size_t j = i; j < m_; ++j) {
      // The keys of high_ are cell indices too and must be translated in the same way.
      if (const auto it = high_.find(Index(i, j)); it != high_.end()) grown.high_[grown.Index(i, j)] = it->second;
    }
  }
  *this = std::move(grown);
}

GramMatrix GramMatrix::Permuted(std::span<const std::uint32_t> position) const {
  GramMatrix out(position.size());
  for (std::size_t i = 0; i < position.size(); ++i) {
    for (std::size_t j = i; j < position.size(); ++j) {
      std::size_t a = position[i];
      std::size_t b = position[j];
      // A permutation can turn a pair round; the matrix is symmetric, so it is stored under its
      // upper-triangle position.
      if (a > b) std::swap(a, b);
      const GramValue value = At(i, j);
      out.low_[out.Index(a, b)] = static_cast<std::uint64_t>(value);
      if ((value >> 64) != 0) out.high_[out.Index(a, b)] = static_cast<std::uint64_t>(value >> 64);
    }
  }
  return out;
}

void GramMatrix::AddUnit(UnitCells cells) {
  const std::size_t n = cells.size();
  for (std::size_t a = 0; a < n; ++a) {
    const std::uint64_t xa = cells[a].count;
    std::uint64_t* const row = low_.data() + row_base_[cells[a].column];
    // Starting at b = a relies on the cells' ascending order: the second column is then not below
    // the first, and the index stays in this row of the triangle.
    for (std::size_t b = a; b < n; ++b) {
      const std::uint64_t product = xa * cells[b].count;  // below 2^64
      std::uint64_t& word = row[cells[b].column];
      word += product;
      // Unsigned addition wraps, and a sum below its addend means one carry: 2^64 - 1 plus 2
      // leaves 1 and adds 1 to the high word.
      if (word < product) ++high_[static_cast<std::size_t>(&word - low_.data())];
    }
  }
}

void GramMatrix::Add(const GramMatrix& other) {
  // Equal sizes are required because the addition goes by cell index, which names the same pair
  // only then.
  if (other.m_ != m_) throw std::invalid_argument("the Gram matrices have different numbers of categories");
  for (std::size_t e = 0; e < low_.size(); ++e) {
    low_[e] += other.low_[e];
    if (low_[e] < other.low_[e]) ++high_[e];
  }
  // Added to the carries just counted; a cell without a high word so far starts from 0.
  for (const auto& [e, high] : other.high_) high_[e] += high;
}

GramValue GramMatrix::At(std::size_t i, std::size_t j) const {
  if (i > j) std::swap(i, j);
  const std::size_t e = Index(i, j);
  GramValue value = low_[e];
  if (!high_.empty()) {
    if (const auto it = high_.find(e); it != high_.end()) value += static_cast<GramValue>(it->second) << 64;
  }
  return value;
}

std::vector<std::uint64_t> GramMatrix::Words() const {
  std::vector<std::uint64_t> words(2 * low_.size(), 0);
  for (std::size_t e = 0; e < low_.size(); ++e) words[2 * e] = low_[e];
  for (const auto& [e, high] : high_) words[2 * e + 1] = high;
  return words;
}

GramMatrix GramMatrix::FromWords(std::size_t categories, std::span<const std::uint64_t> words) {
  GramMatrix g(categories);
  // Three categories have 6 cells and so need 12 words.
  if (words.size() != 2 * g.low_.size()) {
    throw std::invalid_argument("the Gram matrix words do not match its number of categories");
  }
  for (std::size_t e = 0; e < g.low_.size(); ++e) {
    g.low_[e] = words[2 * e];
    // Zero high words are left out to keep the map sparse, which lets At skip the lookup when it
    // is empty.
    if (words[2 * e + 1] != 0) g.high_[e] = words[2 * e + 1];
  }
  return g;
}

CategoryDistances::CategoryDistances(const GramMatrix& gram)
    : m_(gram.categories()), row_base_(RowBases(m_)), d_(TriangleSize(m_), 0.0) {
  std::vector<GramValue> diagonal(m_);
  for (std::size_t i = 0; i < m_; ++i) diagonal[i] = gram.At(i, i);
  for (std::size_t i = 0; i < m_; ++i) {
    // Diagonal cells keep their initial 0.
    for (std::size_t j = i + 1; j < m_; ++j) d_[row_base_[i] + j] = Distance(diagonal[i], diagonal[j], gram.At(i, j));
  }
}

ColumnMeasures MeasureUnit(UnitCells cells, const CategoryDistances& distances, std::uint64_t categories) {
  // The counts alone: their distribution, ascending, equal values merged.
  thread_local std::vector<ValueRun> runs;  // kept between units: no allocation each
  runs.clear();
  for (const RowEntry& cell : cells) runs.push_back({cell.count, 1});
  std::sort(runs.begin(), runs.end(), [](const ValueRun& a, const ValueRun& b) { return a.value < b.value; });
  std::size_t kept = 0;
  // Merges in place: kept does not run ahead of r, so no unread run is overwritten. Counts 3, 1, 3
  // become one 1 and two 3s.
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (kept > 0 && runs[kept - 1].value == runs[r].value) {
      ++runs[kept - 1].count;
    } else {
      runs[kept++] = runs[r];
    }
  }
  runs.resize(kept);
  const CountMeasures counts = MeasureCounts(runs, categories);

  // The pairs of categories present, in ascending order of both. Summed in
  // extended precision: a column of thousands of categories adds millions of
  // pairs, and DIV_STAR multiplies DISPAR by their number.
  long double weighted = 0;  // sum over a < b of x_a x_b d_ab
  long double spread = 0;    // sum over a < b of d_ab
  const std::size_t n = cells.size();
  for (std::size_t a = 0; a < n; ++a) {
    const std::uint64_t xa = cells[a].count;
    const std::size_t ia = cells[a].column;
    for (std::size_t b = a + 1; b < n; ++b) {
      // Ascending cells make ia the smaller category, as At requires.
      const double d = distances.At(ia, cells[b].column);
      weighted += static_cast<long double>(xa * cells[b].count) * d;
      spread += d;
    }
  }
  const long double total = static_cast<long double>(counts.sum);
  // The loop saw each pair once, hence the factor 2. Counts 1 and 3 at distance 0.5 give weighted
  // = 1.5 and RAO = 3 / 16 = 0.1875.
  const double rao = static_cast<double>(std::clamp(2.0L * weighted / total / total, 0.0L, 1.0L));
  double dispar = 0;
  // A single category has no pairs and would divide by 0; its DISPAR stays 0.
  if (counts.nsub >= 2) {
    const long double nc = static_cast<long double>(counts.nsub);
    dispar = static_cast<double>(std::clamp(2.0L * spread / (nc * (nc - 1.0L)), 0.0L, 1.0L));
  }
  return CombineMeasures(counts, rao, 1.0 / (1.0 - rao), dispar);
}

bool CategoryRouteCheaper(double unit_pairs, double category_pairs, std::size_t categories) {
  if (categories > kMaxRouteCategories) return false;
  const double m = static_cast<double>(categories);
  // A tie goes to the other route.
  return unit_pairs + m * m < category_pairs;
}

void MeasureUnits(std::span<const UnitCells> units, const CategoryDistances& distances, std::uint64_t categories,
                  unsigned threads, std::vector<ColumnMeasures>* measures) {
  // Sized before the threads start, so that none of them reallocates the vector while others write
  // their own elements.
  measures->resize(units.size());
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  constexpr std::size_t kChunk = 4096;
  const std::size_t chunks = (units.size() + kChunk - 1) / kChunk;
  // No more threads than chunks, but at least one: 10000 units make 3 chunks, so 8 requested
  // threads become 3.
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(chunks, 1)));
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    // The atomic increment hands a chunk to one thread only; which thread gets it doesn't matter,
    // since results are placed by unit index.
    for (std::size_t c = next++; c < chunks; c = next++) {
      const std::size_t end = std::min(units.size(), (c + 1) * kChunk);
      for (std::size_t k = c * kChunk; k < end; ++k) (*measures)[k] = MeasureUnit(units[k], distances, categories);
    }
  };
  std::vector<std::thread> pool;
  // Counting starts at 1 because the calling thread works as well.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  // The workers use this function's locals by reference, so they must end before it returns.
  for (std::thread& t : pool) t.join();
}

}  // namespace pm::engine
