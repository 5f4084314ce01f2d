#include "engine/measures/diversity_measures.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "engine/readers/name_lines.h"
#include "engine/readers/triple_parser.h"

namespace pm::engine {

std::string OrderText(double q) {
  if (std::isinf(q)) return "inf";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, q);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::vector<std::string> ExtraColumnNames(const DiversityOptions& options) {
  std::vector<std::string> names;
  if (options.RaoStirling()) {
    names.push_back("RAO_A" + OrderText(options.alpha.value_or(1.0)) + "_B" + OrderText(options.beta.value_or(1.0)));
  }
  for (const double q : options.orders) names.push_back("DZ_" + OrderText(q));
  for (const double q : options.orders) names.push_back("HILL_" + OrderText(q));
  return names;
}

namespace {

// A category's list of neighbours is scanned when it is at most this many
// times longer than the column; else each of the column's categories is
// searched for in it.
constexpr std::size_t kScanFactor = 8;

__extension__ typedef unsigned __int128 UInt128;

// A sum of many doubles with the rounding error of every addition carried
// along (Neumaier): as accurate as one rounding of the exact sum, however
// many terms; the pairs of a column with millions of categories are
// trillions.
class CompensatedSum {
 public:
  void Add(double v) {
    const double t = sum_ + v;
    error_ += std::fabs(sum_) >= std::fabs(v) ? (sum_ - t) + v : (v - t) + sum_;
    sum_ = t;
  }
  double Value() const { return sum_ + error_; }

 private:
  double sum_ = 0;
  double error_ = 0;
};

// An unsigned 256-bit integer, four 64-bit words, least significant first:
// room for the product of two 128-bit dot products.
struct UInt256 {
  std::uint64_t w[4] = {0, 0, 0, 0};
};

UInt256 Multiply(UInt128 a, UInt128 b) {
  const std::uint64_t a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
  const std::uint64_t b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
  const UInt128 p00 = UInt128{a0} * b0, p01 = UInt128{a0} * b1, p10 = UInt128{a1} * b0, p11 = UInt128{a1} * b1;
  UInt256 out;
  out.w[0] = static_cast<std::uint64_t>(p00);
  // The middle word: the high half of p00 and the low halves of p01, p10.
  const UInt128 mid = (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p10);
  out.w[1] = static_cast<std::uint64_t>(mid);
  const UInt128 high = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + p11;
  out.w[2] = static_cast<std::uint64_t>(high);
  out.w[3] = static_cast<std::uint64_t>(high >> 64);
  return out;
}

// a - b for a >= b.
UInt256 Subtract(const UInt256& a, const UInt256& b) {
  UInt256 out;
  unsigned borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint64_t d = a.w[i] - b.w[i];
    const unsigned next = a.w[i] < b.w[i] || (d == 0 && borrow != 0);
    out.w[i] = d - borrow;
    borrow = next;
  }
  return out;
}

// The value to about 64 significant bits, in a double.
double ToDouble(const UInt256& v) {
  int top = 3;
  while (top > 0 && v.w[top] == 0) --top;
  if (top == 0) return static_cast<double>(v.w[0]);
  const long double high = static_cast<long double>(v.w[top]) * 18446744073709551616.0L +
                           static_cast<long double>(v.w[top - 1]);
  return static_cast<double>(std::ldexp(high, 64 * (top - 1)));
}

// 1 - cos of two rows of counts from their exact dot products (g_ii, g_jj
// their squared lengths, g_ij their product), as
//   (g_ii g_jj - g_ij^2) / (sqrt(g_ii g_jj) (sqrt(g_ii g_jj) + g_ij))
// with the numerator in exact integers: 0 for proportional rows, whatever
// their size, and a few units of the last place for nearly parallel ones,
// where 1 - cos in floating point leaves a rounding error of about 1e-16
// that a power d^a with a < 1 magnifies.
double CosineDistance(UInt128 gii, UInt128 gjj, UInt128 gij) {
  const UInt256 num = Subtract(Multiply(gii, gjj), Multiply(gij, gij));
  if ((num.w[0] | num.w[1] | num.w[2] | num.w[3]) == 0) return 0.0;
  const double root = std::sqrt(static_cast<double>(gii) * static_cast<double>(gjj));
  return std::min(1.0, ToDouble(num) / (root * (root + static_cast<double>(gij))));
}

// (sum_i w_i x_i^(q-1))^(1/(1-q)) with the limits at q = 1 and q = inf; the
// weights sum to 1 and every x_i is above 0 (and at most about 1: p_i or
// (Zp)_i).
double OrderMean(std::span<const double> w, std::span<const double> x, double q) {
  double largest = 0;
  for (const double v : x) largest = std::max(largest, v);
  if (std::isinf(q)) return 1.0 / largest;
  if (q == 1.0) {
    double sum = 0;
    for (std::size_t a = 0; a < x.size(); ++a) sum += w[a] * std::log(x[a]);
    return std::exp(-sum);
  }
  const double t = q - 1.0;
  if (std::fabs(t) < 1.0) {
    // Near q = 1 the sum tends to 1 and its power 1/(1-q) magnifies every
    // rounding of it by 1/|1-q|. As exp(-log(1 + S) / t) with S = sum w_i
    // (x_i^t - 1) = sum w_i expm1(t ln x_i), the 1 is never added in: the
    // terms of S share one sign (every ln x_i <= 0), so S keeps its relative
    // accuracy however small t is, and log(1 + S) / t tends smoothly to the
    // mean of the logarithms of q = 1. For |t| < 1 no term overflows: ln x_i
    // is above ln(1 / 2^64) for every count.
    long double sum = 0;
    for (std::size_t a = 0; a < x.size(); ++a) {
      sum += static_cast<long double>(w[a]) * std::expm1(static_cast<long double>(t) * std::log(static_cast<long double>(x[a])));
    }
    return static_cast<double>(std::exp(-std::log1p(sum) / static_cast<long double>(t)));
  }
  // Far from 1: scaled by the largest x, so that no power underflows or
  // overflows for large orders.
  double sum = 0;
  for (std::size_t a = 0; a < x.size(); ++a) sum += w[a] * std::pow(x[a] / largest, q - 1.0);
  return std::pow(sum, 1.0 / (1.0 - q)) / largest;
}

}  // namespace

// The counts in both orders and what every column's computation shares.
struct DiversityRun::Work {
  Work(const DiversityOptions& o, const SimilarityMatrix* m, const std::vector<std::uint32_t>& c,
       const std::vector<std::uint64_t>& offsets, const std::vector<RowEntry>& row_cells)
      : options(o), matrix(m), category(c), row_offsets(offsets), cells(row_cells) {}

  const DiversityOptions& options;
  const SimilarityMatrix* matrix;        // null: the cosines of the rows
  const std::vector<std::uint32_t>& category;  // matrix index of each row
  // By row (as read) with the unit-length values, for the cosines.
  const std::vector<std::uint64_t>& row_offsets;
  const std::vector<RowEntry>& cells;
  std::vector<double> unit;  // cells[e].count / |r_i|
  std::vector<UInt128> norm2;  // |r_i|^2, exact, for the distances of pairs
  // By column.
  std::vector<std::uint64_t> col_offsets;
  std::vector<std::uint32_t> col_rows;
  std::vector<std::uint32_t> col_counts;

  std::vector<ColumnMeasures>* measures = nullptr;
  ExtraValues* extra = nullptr;
  std::size_t width = 0;  // extra columns

  // Delta with exponents other than 1 and 1 goes over the pairs.
  bool NeedPairs() const {
    return options.RaoStirling() && (options.alpha.value_or(1.0) != 1.0 || options.beta.value_or(1.0) != 1.0);
  }
  // The unit-length rows, for (Zp) with the cosines.
  bool NeedCosines() const { return matrix == nullptr && !options.orders.empty(); }

  // Per thread.
  struct Scratch {
    std::vector<double> p, zp, pb;
    std::vector<std::int32_t> slot;  // matrix category -> position in the column, or -1
    std::vector<double> dense;       // a row of Z (user) or of U (cosines), else 0
    std::vector<double> distance;    // a row of the user's distances, else 1
    std::vector<std::uint32_t> row_counts;  // a row of counts (cosines), else 0
  };

  void Column(std::size_t k, Scratch& s) const;
};

void DiversityRun::Work::Column(std::size_t k, Scratch& s) const {
  const std::uint64_t begin = col_offsets[k];
  const std::size_t n = static_cast<std::size_t>(col_offsets[k + 1] - begin);
  const std::uint32_t* r = col_rows.data() + begin;
  const std::uint32_t* x = col_counts.data() + begin;
  std::uint64_t total = 0;
  for (std::size_t a = 0; a < n; ++a) total += x[a];
  s.p.resize(n);
  s.zp.resize(n);
  for (std::size_t a = 0; a < n; ++a) s.p[a] = static_cast<double>(x[a]) / static_cast<double>(total);
  ColumnMeasures& m = (*measures)[k];
  const bool want_zp = matrix != nullptr || !options.orders.empty();

  if (matrix != nullptr && want_zp) {
    // (Zp)_i = p_i + sum over the pairs present in both the column and the
    // matrix: the category's neighbours looked up in the column, or, when
    // they are many more, the column's categories looked up (a binary
    // search, hence the factor) in the neighbours.
    for (std::size_t a = 0; a < n; ++a) s.slot[category[r[a]]] = static_cast<std::int32_t>(a);
    CompensatedSum pair_sum;  // over ordered pairs i != j in S of z_ij
    for (std::size_t a = 0; a < n; ++a) {
      const std::uint32_t i = category[r[a]];
      const std::span<const std::uint32_t> nb = matrix->Neighbours(i);
      const std::span<const double> sv = matrix->Similarities(i);
      double acc = s.p[a];
      if (nb.size() <= kScanFactor * n) {
        for (std::size_t t = 0; t < nb.size(); ++t) {
          const std::int32_t b = s.slot[nb[t]];
          if (b >= 0) {
            acc += sv[t] * s.p[static_cast<std::size_t>(b)];
            pair_sum.Add(sv[t]);
          }
        }
      } else {
        for (std::size_t b = 0; b < n; ++b) {
          if (b == a) continue;
          const double z = matrix->At(i, category[r[b]]);
          acc += z * s.p[b];
          pair_sum.Add(z);
        }
      }
      s.zp[a] = acc;
    }
    for (std::size_t a = 0; a < n; ++a) s.slot[category[r[a]]] = -1;

    double pzp = 0;
    for (std::size_t a = 0; a < n; ++a) pzp += s.p[a] * s.zp[a];
    // Similarities in [0, 1] keep RAO and DISPAR in [0, 1]; the clamps only
    // remove rounding noise, as for the cosines.
    m.rao = std::clamp(1.0 - pzp, 0.0, 1.0);
    m.true_diversity = 1.0 / pzp;
    m.dispar = 0;
    if (n >= 2) {
      const double nc = static_cast<double>(n);
      m.dispar = std::clamp(1.0 - pair_sum.Value() / (nc * (nc - 1.0)), 0.0, 1.0);
    }
    SetDiv(m);
  } else if (want_zp) {
    // (Zp)_i = u_i . w with w = sum_j p_j u_j, touching only the cells of
    // the column's rows.
    for (std::size_t a = 0; a < n; ++a) {
      for (std::uint64_t e = row_offsets[r[a]]; e < row_offsets[r[a] + 1]; ++e) {
        s.dense[cells[e].column] += s.p[a] * unit[e];
      }
    }
    for (std::size_t a = 0; a < n; ++a) {
      double acc = 0;
      for (std::uint64_t e = row_offsets[r[a]]; e < row_offsets[r[a] + 1]; ++e) {
        acc += unit[e] * s.dense[cells[e].column];
      }
      s.zp[a] = acc;
    }
    for (std::size_t a = 0; a < n; ++a) {
      for (std::uint64_t e = row_offsets[r[a]]; e < row_offsets[r[a] + 1]; ++e) s.dense[cells[e].column] = 0;
    }
  }

  double* out = extra->values.data() + k * width;
  if (options.RaoStirling()) {
    const double alpha = options.alpha.value_or(1.0);
    const double beta = options.beta.value_or(1.0);
    if (alpha == 1.0 && beta == 1.0) {
      *out++ = m.rao;
    } else {
      s.pb.resize(n);
      for (std::size_t a = 0; a < n; ++a) s.pb[a] = std::pow(s.p[a], beta);
      // The common exponents without a call of pow per pair.
      auto term = [alpha](double d) {
        if (alpha == 1.0) return d;
        if (alpha == 2.0) return d * d;
        if (alpha == 0.5) return std::sqrt(d);
        return std::pow(d, alpha);
      };
      double sum = 0;
      for (std::size_t a = 0; a + 1 < n; ++a) {
        double row_sum = 0;
        if (matrix != nullptr) {
          const std::uint32_t i = category[r[a]];
          const std::span<const std::uint32_t> nb = matrix->Neighbours(i);
          // The distances as the user gave them (a distance file's small
          // values are not rounded through 1 - d).
          const std::span<const double> dv = matrix->Distances(i);
          const bool scatter = nb.size() <= kScanFactor * n;
          if (scatter) {
            for (std::size_t t = 0; t < nb.size(); ++t) s.distance[nb[t]] = dv[t];
          }
          for (std::size_t b = a + 1; b < n; ++b) {
            const std::uint32_t j = category[r[b]];
            const double d = scatter ? s.distance[j] : matrix->DistanceAt(i, j);
            row_sum += term(d) * s.pb[b];
          }
          if (scatter) {
            for (const std::uint32_t j : nb) s.distance[j] = 1.0;
          }
        } else {
          // The rows' dot product in integers, then the distance from it
          // (CosineDistance): exact for proportional rows.
          for (std::uint64_t e = row_offsets[r[a]]; e < row_offsets[r[a] + 1]; ++e) {
            s.row_counts[cells[e].column] = cells[e].count;
          }
          for (std::size_t b = a + 1; b < n; ++b) {
            UInt128 dot = 0;
            for (std::uint64_t e = row_offsets[r[b]]; e < row_offsets[r[b] + 1]; ++e) {
              dot += std::uint64_t{cells[e].count} * s.row_counts[cells[e].column];
            }
            row_sum += term(CosineDistance(norm2[r[a]], norm2[r[b]], dot)) * s.pb[b];
          }
          for (std::uint64_t e = row_offsets[r[a]]; e < row_offsets[r[a] + 1]; ++e) s.row_counts[cells[e].column] = 0;
        }
        sum += s.pb[a] * row_sum;
      }
      *out++ = 2.0 * sum;  // each unordered pair stands for two ordered ones
    }
  }
  for (const double q : options.orders) *out++ = OrderMean(s.p, s.zp, q);
  for (const double q : options.orders) {
    if (q == 0) {
      *out++ = static_cast<double>(n);  // exactly the number present
    } else {
      *out++ = OrderMean(s.p, s.p, q);
    }
  }
}

DiversityRun::DiversityRun(const DiversityOptions& options, unsigned threads)
    : options_(options), threads_(threads) {}

DiversityRun::~DiversityRun() = default;

std::string DiversityRun::ReadMatrix() {
  if (options_.row_names_file) {
    // One name per line (CR LF or LF, the last line end optional), trailing
    // blanks dropped, as the label file; a UTF-8 byte order mark at the start
    // and empty lines at the end are not names. Name i is on line i + 1.
    const std::string& path = *options_.row_names_file;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "cannot open the row-name file " + path + ": " + std::strerror(errno);
    std::string text;
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, got);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return "cannot read the row-name file " + path;
    const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    row_names_ = NameLines(std::string_view(text).substr(start));
    while (!row_names_->empty() && row_names_->back().empty()) row_names_->pop_back();
    // Two rows of one name would be one category taken for two, completely
    // dissimilar: refused, as a matrix names each category once.
    std::unordered_map<std::string_view, std::size_t> seen;
    for (std::size_t i = 0; i < row_names_->size(); ++i) {
      const std::string& name = (*row_names_)[i];
      const std::string where = path + ", line " + std::to_string(i + 1) + ": ";
      if (name.empty()) return where + "the row name is empty";
      const auto [it, inserted] = seen.try_emplace(name, i);
      if (!inserted) {
        return where + "row " + Shown(name) + " is named twice (also on line " + std::to_string(it->second + 1) + ")";
      }
    }
  }
  if (!options_.matrix_file) return "";
  SimilarityMatrix matrix;
  if (std::string error = ReadSimilarityMatrix(*options_.matrix_file, options_.matrix_kind, &matrix);
      !error.empty()) {
    return error;
  }
  matrix_ = std::move(matrix);
  return "";
}

void DiversityRun::SetMatrix(SimilarityMatrix matrix) { matrix_ = std::move(matrix); }

RowSink& DiversityRun::Sink(RowSink& engine) {
  if (!options_.Active() && !matrix_) return engine;
  next_ = &engine;
  return *this;
}

void DiversityRun::Row(std::span<const RowEntry> nonzeros, std::size_t columns) {
  next_->Row(nonzeros, columns);
  columns_ = columns;
  cells_.insert(cells_.end(), nonzeros.begin(), nonzeros.end());
  row_offsets_.push_back(cells_.size());
}

std::string DiversityRun::Finish(const std::vector<std::string>* row_names, const std::string& rows_source,
                                 std::vector<ColumnMeasures>* measures, ExtraValues* extra) {
  extra->names = ExtraColumnNames(options_);
  extra->values.clear();
  if (next_ == nullptr) return "";  // nothing asked for
  const std::size_t rows = row_offsets_.size() - 1;
  std::vector<std::uint32_t> category;
  if (matrix_) {
    std::string source = row_names != nullptr ? rows_source : "the input " + rows_source;
    if (row_names == nullptr && row_names_) {
      if (row_names_->size() != rows) {
        return *options_.row_names_file + ": the row-name file has " + std::to_string(row_names_->size()) +
               " name" + (row_names_->size() == 1 ? "" : "s") + " (one per line); the matrix of counts has " +
               std::to_string(rows) + " row" + (rows == 1 ? "" : "s");
      }
      row_names = &*row_names_;
      source = *options_.row_names_file;
    }
    if (std::string error = MatchCategories(*matrix_, options_.matrix_file.value_or("the matrix"), row_names, rows,
                                            source, &category, row_names_ && row_names == &*row_names_);
        !error.empty()) {
      return error;
    }
  }
  Work work(options_, matrix_ ? &*matrix_ : nullptr, category, row_offsets_, cells_);
  work.measures = measures;
  work.extra = extra;
  work.width = extra->names.size();
  extra->values.assign(measures->size() * work.width, 0.0);

  // The columns: a counting sort of the cells by column, rows ascending.
  work.col_offsets.assign(columns_ + 1, 0);
  for (const RowEntry& e : cells_) ++work.col_offsets[e.column + 1];
  for (std::size_t k = 0; k < columns_; ++k) work.col_offsets[k + 1] += work.col_offsets[k];
  work.col_rows.resize(cells_.size());
  work.col_counts.resize(cells_.size());
  {
    std::vector<std::uint64_t> fill(work.col_offsets.begin(), work.col_offsets.end() - 1);
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::uint64_t e = row_offsets_[i]; e < row_offsets_[i + 1]; ++e) {
        const std::uint64_t at = fill[cells_[e].column]++;
        work.col_rows[at] = static_cast<std::uint32_t>(i);
        work.col_counts[at] = cells_[e].count;
      }
    }
  }
  if (work.NeedPairs() && !matrix_) {
    work.norm2.assign(rows, 0);
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::uint64_t e = row_offsets_[i]; e < row_offsets_[i + 1]; ++e) {
        work.norm2[i] += std::uint64_t{cells_[e].count} * cells_[e].count;
      }
    }
  }
  if (work.NeedCosines()) {
    work.unit.resize(cells_.size());
    for (std::size_t i = 0; i < rows; ++i) {
      double norm2 = 0;
      for (std::uint64_t e = row_offsets_[i]; e < row_offsets_[i + 1]; ++e) {
        const double v = cells_[e].count;
        norm2 += v * v;
      }
      const double norm = std::sqrt(norm2);
      for (std::uint64_t e = row_offsets_[i]; e < row_offsets_[i + 1]; ++e) work.unit[e] = cells_[e].count / norm;
    }
  }

  // Every column on its own, in any order and on any thread: the results do
  // not depend on the number of threads.
  unsigned threads = threads_ != 0 ? threads_ : std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(1, columns_)));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  // polls: the thread that may call stop_ (the caller's).
  auto worker = [&work, &next, &stopped, this](bool polls) {
    Work::Scratch scratch;
    if (matrix_) {
      scratch.slot.assign(matrix_->size(), -1);
      if (work.NeedPairs()) scratch.distance.assign(matrix_->size(), 1.0);
    } else if (work.NeedPairs()) {
      scratch.row_counts.assign(columns_, 0);
    }
    scratch.dense.assign(matrix_ ? matrix_->size() : columns_, 0.0);
    for (std::size_t k = next++; k < columns_; k = next++) {
      if (polls && stop_ && stop_()) stopped = true;
      if (stopped.load(std::memory_order_relaxed)) break;
      work.Column(k, scratch);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker, false);
  worker(true);
  for (std::thread& t : pool) t.join();
  return "";
}

}  // namespace pm::engine
