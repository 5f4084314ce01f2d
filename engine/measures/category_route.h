// The category route: the similarity-weighted measures of every unit from the
// categories' Gram matrix G = R R^T (M x M, R the counts, categories by
// units) and the unit's own counts.
//
// With G exact, cos_ij = G_ij / sqrt(G_ii G_jj) and the distance d_ij =
// 1 - cos_ij = (G_ii G_jj - G_ij^2) / (sqrt(G_ii G_jj) (sqrt(G_ii G_jj) +
// G_ij)), its numerator exact in integers: 0 for proportional rows, accurate
// for nearly parallel ones. For a unit with counts x over the categories S
// present, T = sum x_i:
//   RAO    = sum over i != j in S of x_i x_j d_ij / T^2
//   TRUE   = 1 / (1 - RAO)           (= 1 / sum_ij p_i p_j cos_ij)
//   DISPAR = sum over i != j in S of d_ij / (n_c (n_c - 1))
// and the other measures from the counts alone (count_measures.h).
//
// Work: sum over units of nnz_k^2 (the pairs within each unit) for G and again
// for the measures, where the row route (cosine_products.h) does about
// sum over categories of nnz(r_i)^2: for many units of a few categories each
// (publications and their fields) this route is far cheaper.
//
// G is kept exactly: its upper triangle in 64-bit words, the rare carries
// past 2^64 apart. Its value is the same whatever the order in which units are
// added, and the sum of the G of any split of the units into parts is the G of
// all of them. Each unit's values then depend only on G and the unit's counts,
// summed in a fixed order (pairs by ascending category): the same bits for
// any thread count and any split into parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/measures/measure_engine.h"
#include "engine/readers/count_parser.h"

namespace pm::engine {

__extension__ typedef unsigned __int128 GramValue;

// A unit's non-zero cells: RowEntry::column holds the category (from 0), in
// ascending order, each category once, counts above 0.
using UnitCells = std::span<const RowEntry>;

class GramMatrix final {
 public:
  explicit GramMatrix(std::size_t categories);

  std::size_t categories() const { return m_; }
  // More categories, all-zero at first (the values kept).
  void Grow(std::size_t categories);
  // The matrix with category i moved to position[i] (a permutation).
  GramMatrix Permuted(std::span<const std::uint32_t> position) const;

  // Adds x x^T of one unit.
  void AddUnit(UnitCells cells);
  // Adds another part's G (the same number of categories).
  void Add(const GramMatrix& other);
  // G_ij (= G_ji).
  GramValue At(std::size_t i, std::size_t j) const;

  // The upper triangle row after row (G_00, G_01, ... G_0,M-1, G_11, ...),
  // each value as two words, low then high: for sending G between processes.
  std::vector<std::uint64_t> Words() const;
  static GramMatrix FromWords(std::size_t categories, std::span<const std::uint64_t> words);

 private:
  std::size_t Index(std::size_t i, std::size_t j) const { return row_base_[i] + j; }

  std::size_t m_;
  std::vector<std::size_t> row_base_;  // index of (i, j), j >= i: row_base_[i] + j
  std::vector<std::uint64_t> low_;
  std::unordered_map<std::size_t, std::uint64_t> high_;  // the words above 2^64, where not 0
};

// The distances d_ij of the categories (upper triangle), from G.
class CategoryDistances final {
 public:
  explicit CategoryDistances(const GramMatrix& gram);

  std::size_t categories() const { return m_; }
  // d_ij for i < j.
  double At(std::size_t i, std::size_t j) const { return d_[row_base_[i] + j]; }

 private:
  std::size_t m_;
  std::vector<std::size_t> row_base_;
  std::vector<double> d_;
};

// The twelve measures of one unit. categories: M, all categories of the
// matrix (all-zero ones included). The unit's counts must sum to above 0.
ColumnMeasures MeasureUnit(UnitCells cells, const CategoryDistances& distances, std::uint64_t categories);

// Most categories the category route takes (its G and distances grow with M^2).
inline constexpr std::size_t kMaxRouteCategories = 8192;

// The rule: the category route when M <= kMaxRouteCategories and
// sum_k nnz_k^2 + M^2 (the pairs within units, and G's distances) is below
// sum_i nnz(r_i)^2 (the pairs within categories).
bool CategoryRouteCheaper(double unit_pairs, double category_pairs, std::size_t categories);

// The measures of `units` (each unit's cells) through the category route, on
// `threads` threads (0: all cores); unit k's results go to (*measures)[k].
void MeasureUnits(std::span<const UnitCells> units, const CategoryDistances& distances,
                  std::uint64_t categories, unsigned threads, std::vector<ColumnMeasures>* measures);

}  // namespace pm::engine
