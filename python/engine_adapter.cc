/*
 * Connects a caller's counts and similarity pairs to the engine that computes the measures. A
 * Computation copies the request into its State, sets up a diversity run and a measure engine from
 * it, and passes the counts on one category at a time through a single sink. Finish completes the
 * measure engine first, because its per-unit results are an input of the diversity run, and then
 * flattens both into Results. Failures leave as EngineError, and a raised stop flag as Stopped.
 */
#include "python/engine_adapter.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "engine/command_line.h"
#include "engine/diversity_measures.h"
#include "engine/measure_engine.h"

namespace plurimet::python {
namespace engine = pm::engine;

namespace {

// What names the matrix in the engine's messages.
constexpr const char* kMatrixName = "the similarity matrix";

engine::DiversityOptions Options(const Request& request) {
  engine::DiversityOptions options;
  options.alpha = request.alpha;
  options.beta = request.beta;
  options.orders = request.orders;
  // Only the label is set here; the similarities themselves reach the run through SetMatrix in
  // State.
  if (request.matrix) options.matrix_file = kMatrixName;
  return options;
}

}  // namespace

// Turns a list of pairs into compressed rows, storing each pair under both of its categories. The
// three spans must be equally long and every index below size. For size 3 and the pairs (0,2) and
// (0,1), the offsets become 0, 2, 3, 4 and the neighbours 1, 2 | 0 | 0 once sorted. Repeated pairs
// are not merged.
Similarities SimilaritiesFromPairs(std::size_t size, std::vector<std::string> names,
                                   std::span<const std::uint32_t> low, std::span<const std::uint32_t> high,
                                   std::span<const double> similarity) {
  Similarities m;
  m.names = std::move(names);
  m.size = size;
  m.offsets.assign(size + 1, 0);
  for (std::size_t e = 0; e < low.size(); ++e) {
    // Counted one place further on, so that the running sum below turns the counts into the start
    // of each row, with the total in the last element.
    ++m.offsets[low[e] + 1];
    ++m.offsets[high[e] + 1];
  }
  for (std::size_t i = 0; i < size; ++i) m.offsets[i + 1] += m.offsets[i];
  m.neighbours.resize(m.offsets[size]);
  m.similarity.resize(m.offsets[size]);
  // The next free place of each row, starting at the row's offset. It is a copy because the
  // offsets themselves must stay unchanged.
  std::vector<std::uint64_t> fill(m.offsets.begin(), m.offsets.end() - 1);
  for (std::size_t e = 0; e < low.size(); ++e) {
    m.neighbours[fill[low[e]]] = high[e];
    m.similarity[fill[low[e]]++] = similarity[e];
    m.neighbours[fill[high[e]]] = low[e];
    m.similarity[fill[high[e]]++] = similarity[e];
  }
  // Each category's neighbours ascending, as the program's reader lists them.
  std::vector<std::pair<std::uint32_t, double>> list;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint64_t b = m.offsets[i], e = m.offsets[i + 1];
    if (std::is_sorted(m.neighbours.begin() + static_cast<std::ptrdiff_t>(b),
                       m.neighbours.begin() + static_cast<std::ptrdiff_t>(e))) {
      continue;
    }
    list.clear();
    for (std::uint64_t x = b; x < e; ++x) list.emplace_back(m.neighbours[x], m.similarity[x]);
    // Sorting pairs moves each similarity along with its neighbour; sorting the neighbours alone
    // would attach values to the wrong categories.
    std::sort(list.begin(), list.end());
    for (std::uint64_t x = b; x < e; ++x) {
      m.neighbours[x] = list[x - b].first;
      m.similarity[x] = list[x - b].second;
    }
  }
  return m;
}

const std::vector<std::string>& MeasureNames() {
  // The first ten follow the order in which Finish stores its values for a unit; SUM and NSUB come
  // last because they go into vectors of their own. Reordering one side alone would mislabel
  // results.
  static const std::vector<std::string> names = {"DIV_STAR", "DIV",    "TRUE", "RAO",    "SIMPSON", "SHANNON",
                                                 "VARIETY",  "DISPAR", "GINI", "N_GINI", "SUM",     "NSUB"};
  return names;
}

std::vector<std::string> ExtraNames(std::optional<double> alpha, std::optional<double> beta,
                                    const std::vector<double>& orders) {
  engine::DiversityOptions options;
  options.alpha = alpha;
  options.beta = beta;
  options.orders = orders;
  return engine::ExtraColumnNames(options);
}

// Holds its own copy of the request, but the stop flag is only pointed to, so the caller must keep
// it alive as long as the computation.
struct Computation::State {
  explicit State(const Request& r)
      : request(r), diversity(Options(r), r.threads), measures(Products(r)) {
    if (request.matrix) {
      const Similarities& s = *request.matrix;
      engine::SimilarityMatrix matrix;
      matrix.names = s.names;
      if (matrix.names.empty()) {
        // Matched by position: the names only show in messages.
        for (std::size_t i = 0; i < s.size; ++i) matrix.names.push_back(std::to_string(i));
      }
      matrix.offsets = s.offsets;
      matrix.neighbours = s.neighbours;
      matrix.similarity = s.similarity;
      diversity.SetMatrix(std::move(matrix));
      measures.SkipCosines();  // the user's similarities replace the cosines
    }
    diversity.StopWhen(request.stop);
    sink = &diversity.Sink(measures);
  }

  static engine::ProductOptions Products(const Request& r) {
    engine::ProductOptions products;
    products.threads = r.threads;
    products.progress = r.progress;
    products.stop = r.stop;
    if (const char* kernels = std::getenv(engine::kKernelsVariable)) {
      // Only the exact word "generic" turns this on; another value turns it off, and an unset
      // variable leaves the engine's default.
      products.generic_kernels = std::string_view(kernels) == "generic";
    }
    return products;
  }

  bool Stopping() const { return request.stop != nullptr && request.stop->load(std::memory_order_relaxed); }

  Request request;
  engine::DiversityRun diversity;
  engine::MeasureEngine measures;
  engine::RowSink* sink = nullptr;
  std::size_t units = 0;
  std::size_t rows = 0;
  std::vector<engine::RowEntry> row;
};

Computation::Computation(const Request& request, std::size_t units) : state_(std::make_unique<State>(request)) {
  state_->units = units;
}

Computation::~Computation() = default;

void Computation::ExpectCells(std::uint64_t cells) { state_->sink->ExpectCells(cells); }

void Computation::Row(std::span<const Cell> cells) {
  State& s = *state_;
  s.row.resize(cells.size());
  // The row buffer is kept between calls, so its memory is reused from one category to the next.
  for (std::size_t e = 0; e < cells.size(); ++e) s.row[e] = {cells[e].unit, cells[e].count};
  s.sink->Row(s.row, s.units);
  // A category without cells counts too, so Finish rejects only a computation that was given no
  // rows at all.
  ++s.rows;
}

Results Computation::Finish() {
  State& s = *state_;
  if (s.Stopping()) throw Stopped();
  if (s.rows == 0) throw EngineError("the counts hold no category (no rows)", EngineError::npos);
  std::vector<engine::ColumnMeasures> twelve;
  engine::InputError error;
  if (!s.measures.Finish(&twelve, &error)) {
    // The engine counts columns from 1 and uses 0 for an error without a column. Column 3 is
    // reported as 2, and 0 as npos, since subtracting 1 from it would not give a valid place.
    throw EngineError(error.what, error.column == 0 ? EngineError::npos : error.column - 1);
  }
  if (s.Stopping()) throw Stopped();
  engine::ExtraValues extra;
  const std::vector<std::string>* names = s.request.category_names ? &*s.request.category_names : nullptr;
  // An empty message means success here, unlike the true or false of the measure engine.
  if (std::string message = s.diversity.Finish(names, "the counts", &twelve, &extra); !message.empty()) {
    throw EngineError(message, EngineError::npos);
  }
  if (s.Stopping()) throw Stopped();

  Results out;
  out.units = twelve.size();
  // Ten values per unit, unit after unit: value k of unit u is at u * 10 + k, so the third value
  // of unit 2 is at 22.
  out.measures.reserve(out.units * 10);
  out.sum.reserve(out.units);
  out.nsub.reserve(out.units);
  for (const engine::ColumnMeasures& m : twelve) {
    for (const double v : {m.div_star, m.div, m.true_diversity, m.rao, m.simpson, m.shannon, m.variety, m.dispar,
                           m.gini, m.n_gini}) {
      out.measures.push_back(v);
    }
    out.sum.push_back(m.sum);
    out.nsub.push_back(m.nsub);
  }
  out.extra_names = std::move(extra.names);
  out.extra = std::move(extra.values);
  return out;
}

}  // namespace plurimet::python
