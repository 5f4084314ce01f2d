/*
 * Measures the diversity of units from counts given by unit, as a dense matrix, as keyed triples
 * or category by category. Measure, MeasureDense and MeasureTriples bring their input into
 * category rows and push them through CategoryRows, whose State owns the engine and the extra
 * measures; its Finish, called once after the last row, computes both and Pack lays them out unit
 * by unit. CategoryGram with MeasureWithGram is a second path, which takes the distances between
 * categories from a matrix summed beforehand. Refused input and cancellation reach the caller as
 * EngineError.
 */
#include "engine/plurimet.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>

#include "engine/measures/category_route.h"
#include "engine/measures/diversity_measures.h"
#include "engine/measures/measure_engine.h"
#include "engine/readers/count_parser.h"
#include "engine/readers/similarity_matrix.h"
#include "engine/readers/triple_parser.h"

namespace pm {
namespace {

using engine::ColumnMeasures;
using engine::RowEntry;

// Names and values meet only by position, so this order must stay that of the array twelve in
// Pack.
const char* const kTwelve[12] = {"DIV_STAR", "DIV",     "TRUE",   "RAO",  "SIMPSON", "SHANNON",
                                 "VARIETY",  "DISPAR",  "GINI",   "N_GINI", "SUM",   "NSUB"};

Results Pack(const std::vector<ColumnMeasures>& measures, const engine::ExtraValues& extra) {
  Results out;
  out.columns.assign(std::begin(kTwelve), std::end(kTwelve));
  out.columns.insert(out.columns.end(), extra.names.begin(), extra.names.end());
  out.units = measures.size();
  const std::size_t width = out.columns.size();
  out.values.resize(out.units * width);
  for (std::size_t k = 0; k < measures.size(); ++k) {
    const ColumnMeasures& m = measures[k];
    double* row = out.values.data() + k * width;
    // The casts of SUM and NSUB are exact up to 2^53; 2^53 + 1 would become 2^53. That is why sums
    // below is given m.sum without the cast.
    const double twelve[12] = {m.div_star, m.div,  m.true_diversity, m.rao,    m.simpson,
                               m.shannon,  m.variety, m.dispar,      m.gini,   m.n_gini,
                               static_cast<double>(m.sum), static_cast<double>(m.nsub)};
    std::copy(std::begin(twelve), std::end(twelve), row);
    out.sums.push_back(m.sum);
    // The extra values are stored unit after unit, as many per unit as there are names, and
    // continue the row behind the twelve.
    for (std::size_t c = 0; c < extra.names.size(); ++c) row[12 + c] = extra.values[k * extra.names.size() + c];
  }
  return out;
}

// Starts 0, 2, 2, 3 describe three units with two, no and one cells. A unit without cells passes
// here; it is refused later, when its counts turn out to sum to 0.
void CheckCounts(const SparseCounts& counts) {
  if (counts.start.empty() || counts.start.front() != 0) throw EngineError("the counts' column starts must begin with 0");
  if (counts.category.size() != counts.count.size() || counts.start.back() != counts.category.size()) {
    throw EngineError("the counts' column starts, categories and counts do not match in length");
  }
  const std::size_t units = counts.start.size() - 1;
  for (std::size_t k = 0; k < units; ++k) {
    if (counts.start[k + 1] < counts.start[k]) throw EngineError("unit " + std::to_string(k + 1) + ": its start is before the previous unit's");
    for (std::uint64_t e = counts.start[k]; e < counts.start[k + 1]; ++e) {
      const std::uint32_t c = counts.category[e];
      if (c >= counts.categories) {
        throw EngineError("unit " + std::to_string(k + 1) + ": category " + std::to_string(c) + " is not below the " +
                          std::to_string(counts.categories) + " categories");
      }
      // The first cell of a unit is not compared with the one before it, which belongs to the
      // previous unit, so categories may start low again.
      if (e > counts.start[k] && c <= counts.category[e - 1]) {
        throw EngineError("unit " + std::to_string(k + 1) + ": category " + std::to_string(c) +
                          " is not in ascending order or is given twice");
      }
    }
  }
}

// The quotes keep a comma inside a name from ending the field, and the doubling does the same for
// a quote: a"b becomes "a""b".
std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (const char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + '"';
}

// The user's pairs through the similarity file's own reader (its checks and
// messages, each line named as the user's pair).
engine::SimilarityMatrix ReadSimilarities(const Similarities& s) {
  if (s.first.size() != s.second.size() || s.first.size() != s.value.size()) {
    throw EngineError("the similarities' pairs and values do not match in length");
  }
  {
    // A sorted copy brings equal names together. s.names itself must keep its order, since the
    // pairs refer to the names by index.
    std::vector<std::string> sorted = s.names;
    std::sort(sorted.begin(), sorted.end());
    if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end()) {
      throw EngineError("the similarities name the category \"" + *twice + "\" twice");
    }
  }
  // Every category's pair with itself first: the reader then holds the
  // categories in the caller's order, listed in a pair or not.
  std::string text;
  for (const std::string& name : s.names) text += Quoted(name) + ',' + Quoted(name) + (s.distances ? ",0\n" : ",1\n");
  // The text's line L (from 1) holds the user's pair pair_on_line[L] (from
  // 1; 0 for the pairs added above).
  std::vector<std::size_t> pair_on_line(s.names.size() + 1, 0);
  for (std::size_t p = 0; p < s.value.size(); ++p) {
    if (s.first[p] >= s.names.size() || s.second[p] >= s.names.size()) {
      throw EngineError("the similarities, pair " + std::to_string(p + 1) + ": a category is not below the " +
                        std::to_string(s.names.size()) + " names");
    }
    if (s.first[p] == s.second[p]) {  // the diagonal, given above
      // The comparison is exact: 0.999999 is refused as a similarity of a category with itself,
      // and so is NaN.
      if (s.value[p] != (s.distances ? 0.0 : 1.0)) {
        throw EngineError("the similarities, pair " + std::to_string(p + 1) + ": category \"" + s.names[s.first[p]] +
                          "\" with itself must be " + (s.distances ? "0" : "1"));
      }
      // The skipped pair must get neither a line nor an entry in pair_on_line, or the later
      // messages would name the wrong pair.
      continue;
    }
    char number[64];
    // Without a precision, std::to_chars writes the shortest text that reads back as the same
    // double, so the detour through text costs no digits.
    const auto end = std::to_chars(number, number + sizeof number, s.value[p]);
    text += Quoted(s.names[s.first[p]]) + ',' + Quoted(s.names[s.second[p]]) + ',' + std::string(number, end.ptr) + '\n';
    pair_on_line.push_back(p + 1);
  }
  engine::SimilarityMatrix matrix;
  const std::string message = engine::ParseSimilarityMatrix(
      text, "the similarities", s.distances ? engine::MatrixKind::kDistance : engine::MatrixKind::kSimilarity, &matrix,
      [&pair_on_line](std::uint64_t line) {
        return line < pair_on_line.size() && pair_on_line[line] != 0 ? "pair " + std::to_string(pair_on_line[line])
                                                                      : "line " + std::to_string(line);
      });
  if (!message.empty()) throw EngineError(message);
  return matrix;
}

std::string UnitNumber(std::size_t k) { return "unit " + std::to_string(k + 1); }

engine::Route RouteOf(MeasureRoute route) {
  return route == MeasureRoute::kRows ? engine::Route::kRows
         : route == MeasureRoute::kCategories ? engine::Route::kCategories
                                              : engine::Route::kAuto;
}

}  // namespace

// The measure engine fed row by row, with the extra measures beside it, as
// the program wires them.
struct CategoryRows::State {
  // Products hands out the address of cancel and a callback holding this, so the State must stay
  // at one address; CategoryRows keeps it on the heap.
  State(std::size_t unit_count, const Options& given)
      : options(given), measures(Products()), run(Diversity(), given.threads), units(unit_count) {
    measures.SetRoute(RouteOf(options.route));
    // The user's similarities replace the cosines, so the engine is told to leave those out. This
    // has to be settled here, because SkipCosines and SetRoute count only before the first row.
    if (options.similarities) {
      run.SetMatrix(ReadSimilarities(*options.similarities));
      measures.SkipCosines();
    }
    run.StopWhen([this] { return Cancelled(); });
    // Rows and the expected cell count enter through the sink that run returns for measures, not
    // through measures directly, so that run can take its part of them.
    sink = &run.Sink(measures);
  }

  engine::ProductOptions Products() {
    engine::ProductOptions products;
    products.threads = options.threads;
    products.cancel = &cancel;
    // Each progress report also polls the caller. The answer is stored in cancel, which the engine
    // holds by pointer, so a long computation learns of a cancellation between reports. A total of
    // 0 is not reported, as it would divide by zero.
    products.progress = [this](std::size_t done, std::size_t total) {
      if (options.progress && total != 0) options.progress(static_cast<double>(done) / static_cast<double>(total));
      Cancelled();
    };
    return products;
  }

  engine::DiversityOptions Diversity() const {
    engine::DiversityOptions diversity;
    diversity.alpha = options.alpha;
    diversity.beta = options.beta;
    diversity.orders = options.orders;
    return diversity;
  }

  // Polls the caller; once true, stays true.
  bool Cancelled() {
    // Relaxed order is enough because the flag guards no other data. The caller's function is not
    // asked again once the flag is set.
    if (!cancel.load(std::memory_order_relaxed) && options.cancelled && options.cancelled()) cancel = true;
    return cancel.load(std::memory_order_relaxed);
  }

  // Cancelled only reports and is used in the callbacks given to the engine; Poll throws and is
  // used between the steps of CategoryRows.
  void Poll() {
    if (Cancelled()) throw EngineError(source + ": the computation was cancelled");
  }

  // The order of declaration matters: Products and Diversity run while measures and run are being
  // initialized, and they read options and take the address of cancel. Both must therefore stay
  // above measures and run.
  Options options;
  std::atomic<bool> cancel{false};
  engine::MeasureEngine measures;
  engine::DiversityRun run;
  engine::RowSink* sink = nullptr;
  std::size_t units;
  std::size_t rows = 0;
  bool finished = false;
  std::vector<RowEntry> row;
  // How messages name the input, its categories and its units.
  const std::vector<std::string>* row_names = nullptr;
  std::string source = "the counts";
  std::function<std::string(std::size_t)> unit_name = UnitNumber;
};

CategoryRows::CategoryRows(std::size_t units, const Options& options)
    : state_(std::make_unique<State>(units, options)) {}
// Defaulted here, where State is a complete type, as deleting it through the smart pointer
// requires.
CategoryRows::~CategoryRows() = default;

void CategoryRows::ExpectCells(std::uint64_t cells) { state_->sink->ExpectCells(cells); }

void CategoryRows::Row(std::span<const UnitCount> counts) {
  State& s = *state_;
  if (s.finished) throw EngineError("the counts are already measured");
  // Polls at rows 0, 1024, 2048 and so on, which keeps the caller's function out of the cost of
  // the other rows.
  if (s.rows % 1024 == 0) s.Poll();
  s.row.clear();
  for (std::size_t e = 0; e < counts.size(); ++e) {
    const UnitCount c = counts[e];
    // A zero count is dropped further down but must still obey the order. The whole row is checked
    // before the sink sees it, so a refused row is neither passed on nor counted.
    if (c.unit >= s.units || (e > 0 && c.unit <= counts[e - 1].unit)) {
      throw EngineError("category " + std::to_string(s.rows + 1) + ": unit " + std::to_string(c.unit) +
                        (c.unit >= s.units ? " is not below the " + std::to_string(s.units) + " units"
                                           : " is not in ascending order or is given twice"));
    }
    if (c.count != 0) s.row.push_back({c.unit, c.count});
  }
  // A row left empty by zero counts is passed on too, so that the number of rows the engine sees
  // remains the number of categories.
  s.sink->Row(s.row, s.units);
  ++s.rows;
}

Results CategoryRows::Finish() {
  State& s = *state_;
  if (s.finished) throw EngineError("the counts are already measured");
  // Set before anything below can throw, so a failed Finish cannot be repeated and no row can
  // follow it.
  s.finished = true;
  if (s.units == 0 || s.rows == 0) throw EngineError("the counts have no units or no categories");
  std::vector<ColumnMeasures> twelve;
  engine::InputError error;
  if (!s.measures.Finish(&twelve, &error)) {
    // A cancellation is reported ahead of the engine's own error, since stopping early may be what
    // made Finish fail.
    s.Poll();
    // The engine numbers columns from 1 and uses 0 for an error that belongs to no column;
    // EngineError gets the unit's index from 0.
    if (error.column != 0) {
      throw EngineError(s.source + ", " + s.unit_name(error.column - 1) + ": " + error.what, error.column - 1,
                        error.what);
    }
    throw EngineError(s.source + ": " + error.what);
  }
  s.Poll();
  engine::ExtraValues extra;
  // Must follow the engine's Finish, because it receives the twelve for writing: with the user's
  // similarities the engine has left RAO, TRUE, DISPAR, DIV and DIV_STAR to be set from them.
  if (std::string message = s.run.Finish(s.row_names, s.source, &twelve, &extra); !message.empty()) {
    throw EngineError(message);
  }
  s.Poll();
  return Pack(twelve, extra);
}

Results Measure(const SparseCounts& counts, const Options& options) {
  CheckCounts(counts);
  const std::size_t units = counts.start.size() - 1;
  if (units == 0 || counts.categories == 0) throw EngineError("the counts have no units or no categories");
  // The rows (categories) of the counts, units ascending.
  std::vector<std::uint64_t> row_start(counts.categories + 1, 0);
  // Turns the counts from units to categories with a counting sort. The number of non-zero cells
  // of category c goes to slot c + 1, so that the running sum below leaves row c between
  // row_start[c] and row_start[c + 1].
  for (std::size_t e = 0; e < counts.count.size(); ++e) {
    if (counts.count[e] != 0) ++row_start[counts.category[e] + 1];
  }
  for (std::size_t i = 0; i < counts.categories; ++i) row_start[i + 1] += row_start[i];
  std::vector<UnitCount> cells(row_start.back());
  {
    // The write positions move on as cells are placed, so they are a copy; row_start is needed
    // intact to cut the rows. Going through the units in order leaves each row ascending, as Row
    // demands. If unit 0 has counts 5 and 2 in categories 0 and 1, and unit 1 has 3 in category 0,
    // the starts are 0, 2, 3 and the cells (0, 5), (1, 3), (0, 2).
    std::vector<std::uint64_t> at(row_start.begin(), row_start.end() - 1);
    for (std::size_t k = 0; k < units; ++k) {
      for (std::uint64_t e = counts.start[k]; e < counts.start[k + 1]; ++e) {
        if (counts.count[e] != 0) cells[at[counts.category[e]]++] = {static_cast<std::uint32_t>(k), counts.count[e]};
      }
    }
  }
  CategoryRows rows(units, options);
  rows.ExpectCells(cells.size());
  for (std::size_t i = 0; i < counts.categories; ++i) {
    rows.Row(std::span<const UnitCount>(cells.data() + row_start[i], cells.data() + row_start[i + 1]));
  }
  // Swapping with an empty vector gives the memory back before the measures are computed; clear
  // would keep the capacity.
  std::vector<UnitCount>().swap(cells);  // the engine holds the counts now
  return rows.Finish();
}

Results MeasureDense(std::span<const std::uint32_t> counts, std::size_t categories, std::size_t units,
                     bool column_major, const Options& options) {
  if (counts.size() != categories * units) {
    throw EngineError("the dense counts hold " + std::to_string(counts.size()) + " values, not " +
                      std::to_string(categories) + " x " + std::to_string(units));
  }
  if (units == 0 || categories == 0) throw EngineError("the counts have no units or no categories");
  CategoryRows rows(units, options);
  std::vector<UnitCount> row;
  for (std::size_t i = 0; i < categories; ++i) {
    row.clear();
    for (std::size_t k = 0; k < units; ++k) {
      // With 3 categories and 2 units, the count of category 1 in unit 1 is entry 1 * 3 + 1 = 4 by
      // columns and 1 * 2 + 1 = 3 by rows.
      const std::uint32_t x = column_major ? counts[k * categories + i] : counts[i * units + k];
      if (x != 0) row.push_back({static_cast<std::uint32_t>(k), x});
    }
    rows.Row(row);
  }
  return rows.Finish();
}

Results MeasureTriples(std::span<const std::string> category_keys, std::span<const std::string> unit_keys,
                       std::span<const std::uint32_t> counts, const Options& options,
                       std::vector<std::string>* result_unit_keys) {
  if (category_keys.size() != unit_keys.size() || counts.size() != unit_keys.size()) {
    throw EngineError("the triples' category keys, unit keys and counts do not match in length");
  }
  // Through the triples reader: its key order, its checks ("line L" is
  // triple L).
  engine::TripleParser parser;
  std::string line;
  for (std::size_t t = 0; t < counts.size(); ++t) {
    line = Quoted(category_keys[t]) + ',' + Quoted(unit_keys[t]) + ',' + std::to_string(counts[t]) + '\n';
    if (!parser.Feed(line.data(), line.size())) throw EngineError(engine::DescribeInputError("the triples", parser.error()));
  }
  // CategoryRows needs the number of units when it is built, but n arrives only with the rows, so
  // the rows are collected first and replayed afterwards.
  struct Rows final : engine::RowSink {
    std::vector<std::vector<UnitCount>> rows;
    std::size_t columns = 0;
    void Row(std::span<const RowEntry> nonzeros, std::size_t n) override {
      std::vector<UnitCount>& row = rows.emplace_back();
      for (const RowEntry& e : nonzeros) row.push_back({e.column, e.count});
      columns = n;
    }
  } rows;
  if (!parser.Finish(rows)) throw EngineError(engine::DescribeInputError("the triples", parser.error()));
  const std::vector<std::string>& keys = parser.column_keys();
  CategoryRows measures(rows.columns, options);
  // The state borrows the parser's row keys and, through the lambda, its column keys. The parser
  // is declared earlier and so outlives measures. The names are set before the first row because
  // Row may already need source for a message.
  measures.state_->row_names = &parser.row_keys();
  measures.state_->source = "the triples";
  measures.state_->unit_name = [&](std::size_t k) { return "unit " + engine::Shown(keys[k]); };
  for (const std::vector<UnitCount>& row : rows.rows) measures.Row(row);
  Results out = measures.Finish();
  // Reached only on success, so the caller's vector is unchanged when an exception is thrown. The
  // keys are in the order of the result's units.
  if (result_unit_keys != nullptr) *result_unit_keys = keys;
  return out;
}

struct CategoryGram::Impl {
  engine::GramMatrix gram;
};

// The constructor, destructor and moves stand after Impl because they need its complete type.
CategoryGram::CategoryGram(std::size_t categories) : impl_(new Impl{engine::GramMatrix(categories)}) {}
CategoryGram::~CategoryGram() = default;
CategoryGram::CategoryGram(CategoryGram&&) noexcept = default;
CategoryGram& CategoryGram::operator=(CategoryGram&&) noexcept = default;

namespace {

// The units of a part as the category route takes them (zero counts left out).
std::vector<RowEntry> UnitCellsOf(const SparseCounts& part, std::vector<std::uint64_t>* start) {
  // The starts are rebuilt for the cells that remain: starts 0, 2, 3 with counts 4, 0, 7 become 0,
  // 1, 2. A unit with nothing but zeros gets two equal starts.
  CheckCounts(part);
  std::vector<RowEntry> cells;
  cells.reserve(part.count.size());
  start->assign(1, 0);
  for (std::size_t k = 0; k + 1 < part.start.size(); ++k) {
    for (std::uint64_t e = part.start[k]; e < part.start[k + 1]; ++e) {
      if (part.count[e] != 0) cells.push_back({part.category[e], part.count[e]});
    }
    start->push_back(cells.size());
  }
  return cells;
}

}  // namespace

CategoryGram CategoryGram::Of(const SparseCounts& part) {
  std::vector<std::uint64_t> start;
  const std::vector<RowEntry> cells = UnitCellsOf(part, &start);
  CategoryGram g(part.categories);
  for (std::size_t k = 0; k + 1 < start.size(); ++k) {
    // Each unit is added on its own, so the units may be split over parts and the parts' matrices
    // joined with Add. A part added twice counts twice.
    g.impl_->gram.AddUnit(engine::UnitCells(cells.data() + start[k], cells.data() + start[k + 1]));
  }
  return g;
}

void CategoryGram::Add(const CategoryGram& other) {
  try {
    // The engine's exception is turned into EngineError, so callers have one type to catch, as in
    // FromWords.
    impl_->gram.Add(other.impl_->gram);
  } catch (const std::invalid_argument& e) {
    throw EngineError(e.what());
  }
}

std::size_t CategoryGram::categories() const { return impl_->gram.categories(); }

std::vector<std::uint64_t> CategoryGram::Words() const { return impl_->gram.Words(); }

CategoryGram CategoryGram::FromWords(std::size_t categories, std::span<const std::uint64_t> words) {
  // The matrix of size 0 is only a holder for the assignment below.
  CategoryGram g(0);
  try {
    g.impl_->gram = engine::GramMatrix::FromWords(categories, words);
  } catch (const std::invalid_argument& e) {
    throw EngineError(e.what());
  }
  return g;
}

// The distances come from total, the units to measure from part, so parts measured separately
// against the same total share one set of distances.
Results MeasureWithGram(const CategoryGram& total, const SparseCounts& part, const Options& options) {
  if (options.similarities || options.alpha || options.beta || !options.orders.empty()) {
    throw EngineError("the measures from a Gram matrix are the twelve: similarities, alpha, beta and orders need Measure");
  }
  // Only the number of categories can be compared; the caller must see to it that both number the
  // categories alike.
  if (part.categories != total.categories()) {
    throw EngineError("the part has " + std::to_string(part.categories) + " categories, the Gram matrix " +
                      std::to_string(total.categories()));
  }
  std::vector<std::uint64_t> start;
  const std::vector<RowEntry> cells = UnitCellsOf(part, &start);
  const std::size_t units = start.size() - 1;
  std::vector<engine::UnitCells> unit_cells(units);
  for (std::size_t k = 0; k < units; ++k) {
    // Zero counts are already gone, so equal starts mean a sum of 0. The refusal comes before the
    // distances are computed.
    if (start[k + 1] == start[k]) {
      throw EngineError("the counts, unit " + std::to_string(k + 1) + ": the unit's counts sum to 0", k,
                        "the unit's counts sum to 0");
    }
    unit_cells[k] = engine::UnitCells(cells.data() + start[k], cells.data() + start[k + 1]);
  }
  const engine::CategoryDistances distances(total.impl_->gram);
  std::vector<ColumnMeasures> twelve(units);
  constexpr std::size_t kSlice = 1 << 16;
  std::vector<ColumnMeasures> slice;
  // Slices give the caller a chance to cancel and to see progress. 150000 units make slices of
  // 65536, 65536 and 18928, reported as about 0.44, 0.87 and 1.
  for (std::size_t k0 = 0; k0 < units; k0 += kSlice) {
    if (options.cancelled && options.cancelled()) throw EngineError("the computation was cancelled");
    const std::size_t k1 = std::min(units, k0 + kSlice);
    engine::MeasureUnits(std::span(unit_cells).subspan(k0, k1 - k0), distances, part.categories, options.threads, &slice);
    std::copy(slice.begin(), slice.end(), twelve.begin() + static_cast<std::ptrdiff_t>(k0));
    if (options.progress) options.progress(static_cast<double>(k1) / static_cast<double>(units));
  }
  return Pack(twelve, {});
}

}  // namespace pm
