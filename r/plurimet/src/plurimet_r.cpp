// The engine for R: the counts and the similarities as R holds them (a dense
// matrix, the slots of a sparse Matrix, the columns of long data) turned
// into the engine's inputs, checked cell by cell with messages that name the
// cell, and the engine's results handed back as a matrix of doubles. Every
// measure is computed by the engine's own code (engine/plurimet.h); nothing
// here computes one.
//
// Errors reach R as errors (never a crash); R's interrupt (Ctrl+C, Esc)
// reaches the engine through Options::cancelled, polled on this thread.
#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/plurimet.h"

namespace {

constexpr double kLargestCount = 4294967295.0;

// R_CheckUserInterrupt jumps out of the function that calls it when an
// interrupt is pending; R_ToplevelExec catches the jump and returns FALSE,
// so C++ frames are never jumped over.
void CheckInterrupt(void*) { R_CheckUserInterrupt(); }
bool InterruptPending() { return R_ToplevelExec(CheckInterrupt, nullptr) == FALSE; }

// A number as R prints it (up to 15 significant digits).
std::string Shown(double v) {
  if (std::isnan(v)) return "NA";
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// The name of position k (from 0) of names, or "" when there are none.
std::string NameAt(Rcpp::Nullable<Rcpp::CharacterVector> names, std::size_t k) {
  if (names.isNull()) return "";
  Rcpp::CharacterVector v(names);
  if (k >= static_cast<std::size_t>(v.size()) || Rcpp::CharacterVector::is_na(v[k])) return "";
  return Rcpp::as<std::string>(v[k]);
}

// "x[2, 3] (category 'a', unit 'b')": the cell of the counts, for messages.
std::string CellName(const std::string& what, std::size_t i, std::size_t k,
                     Rcpp::Nullable<Rcpp::CharacterVector> categories, Rcpp::Nullable<Rcpp::CharacterVector> units) {
  std::string out = what + "[" + std::to_string(i + 1) + ", " + std::to_string(k + 1) + "]";
  const std::string category = NameAt(categories, i), unit = NameAt(units, k);
  if (!category.empty() || !unit.empty()) {
    out += " (";
    if (!category.empty()) out += "category " + Quoted(category) + (unit.empty() ? "" : ", ");
    if (!unit.empty()) out += "unit " + Quoted(unit);
    out += ")";
  }
  return out;
}

// A count as the engine takes it; where names the value in the message.
template <typename Where>
std::uint32_t Count(double v, Where&& where) {
  if (std::isnan(v)) throw pm::EngineError(where() + ": NA is not a count: counts are whole numbers 0 or more");
  if (v < 0) throw pm::EngineError(where() + ": negative count " + Shown(v) + ": counts must be 0 or more");
  if (v > kLargestCount) {
    throw pm::EngineError(where() + ": count " + Shown(v) + " is above 4294967295, the largest count a cell may hold");
  }
  if (v != std::floor(v)) throw pm::EngineError(where() + ": value " + Shown(v) + " is not a whole number: counts are whole numbers");
  return static_cast<std::uint32_t>(v);
}

double ValueAt(SEXP x, R_xlen_t e) {
  if (TYPEOF(x) == INTSXP) {
    const int v = INTEGER(x)[e];
    return v == NA_INTEGER ? NAN : v;
  }
  return REAL(x)[e];
}

void RequireNumbers(SEXP x, const std::string& what) {
  if (TYPEOF(x) != INTSXP && TYPEOF(x) != REALSXP) {
    throw pm::EngineError(what + " must hold numbers (integer or double), not " + Rf_type2char(TYPEOF(x)) + " values");
  }
}

// The options of a call, as measures() checked them.
struct Call {
  pm::Options options;
  int raise_at_poll = 0;  // see Poller
};

// Polls R's interrupt flag for the engine. raise_at_poll > 0 makes the poll
// of that number send this thread a real SIGINT first, as Ctrl+C does: the
// tests stop a call that is known to be running without waiting on a clock.
class Poller {
 public:
  explicit Poller(int raise_at_poll) : raise_at_poll_(raise_at_poll) {}
  bool operator()() {
    if (interrupted_) return true;
    if (++polls_ == raise_at_poll_) std::raise(SIGINT);
    interrupted_ = InterruptPending();
    return interrupted_;
  }
  bool interrupted() const { return interrupted_; }

 private:
  int raise_at_poll_;
  int polls_ = 0;
  bool interrupted_ = false;
};

Call MakeCall(SEXP similarity, Rcpp::List options) {
  Call call;
  pm::Options& o = call.options;
  if (!Rf_isNull(options["alpha"])) o.alpha = Rcpp::as<double>(options["alpha"]);
  if (!Rf_isNull(options["beta"])) o.beta = Rcpp::as<double>(options["beta"]);
  if (!Rf_isNull(options["q"])) o.orders = Rcpp::as<std::vector<double>>(options["q"]);
  o.threads = Rcpp::as<unsigned>(options["threads"]);
  call.raise_at_poll = Rcpp::as<int>(options["raise_at_poll"]);
  if (!Rf_isNull(similarity)) {
    // list(names, i, j, value, distances): pairs from 0.
    Rcpp::List s(similarity);
    pm::Similarities sim;
    sim.names = Rcpp::as<std::vector<std::string>>(s["names"]);
    sim.first = Rcpp::as<std::vector<std::uint32_t>>(s["i"]);
    sim.second = Rcpp::as<std::vector<std::uint32_t>>(s["j"]);
    sim.value = Rcpp::as<std::vector<double>>(s["value"]);
    sim.distances = Rcpp::as<bool>(s["distances"]);
    const std::string what = sim.distances ? "distance" : "similarity";
    for (std::size_t p = 0; p < sim.value.size(); ++p) {
      if (!std::isfinite(sim.value[p])) {
        throw pm::EngineError(what + "[" + std::to_string(sim.first[p] + 1) + ", " + std::to_string(sim.second[p] + 1) +
                              "]: " + Shown(sim.value[p]) + " is not a number from 0 to 1");
      }
    }
    o.similarities = std::move(sim);
  }
  return call;
}

Rcpp::List Packed(const pm::Results& r, Rcpp::Nullable<Rcpp::CharacterVector> unit_keys) {
  Rcpp::NumericMatrix values(static_cast<int>(r.units), static_cast<int>(r.columns.size()));
  for (std::size_t k = 0; k < r.units; ++k) {
    for (std::size_t c = 0; c < r.columns.size(); ++c) values(k, c) = r.At(k, c);
  }
  return Rcpp::List::create(Rcpp::Named("columns") = Rcpp::wrap(r.columns), Rcpp::Named("values") = values,
                            Rcpp::Named("units") = unit_keys);
}

// Runs the engine; an interrupt seen by the poller becomes R's interrupt,
// any other failure R's error with the engine's message.
template <typename Run>
SEXP Guarded(Call& call, Run&& run) {
  Poller poller(call.raise_at_poll);
  call.options.cancelled = [&poller] { return poller(); };
  try {
    Rcpp::RObject out = run();
    if (poller.interrupted()) throw Rcpp::internal::InterruptedException();
    return out;
  } catch (const pm::EngineError& e) {
    if (poller.interrupted()) throw Rcpp::internal::InterruptedException();
    throw Rcpp::exception(e.what(), false);
  }
}

}  // namespace

// Dense counts, categories x units, column after column (an R matrix).
extern "C" SEXP plurimet_measures_dense(SEXP x, SEXP dims, SEXP categories, SEXP units, SEXP similarity,
                                        SEXP options) {
  BEGIN_RCPP
  RequireNumbers(x, "x");
  const Rcpp::IntegerVector d(dims);
  const std::size_t rows = static_cast<std::size_t>(d[0]), cols = static_cast<std::size_t>(d[1]);
  const Rcpp::Nullable<Rcpp::CharacterVector> category_names(categories), unit_names(units);
  std::vector<std::uint32_t> counts(rows * cols);
  for (std::size_t k = 0; k < cols; ++k) {
    for (std::size_t i = 0; i < rows; ++i) {
      const std::size_t e = k * rows + i;
      counts[e] = Count(ValueAt(x, static_cast<R_xlen_t>(e)),
                        [&] { return CellName("x", i, k, category_names, unit_names); });
    }
  }
  Call call = MakeCall(similarity, Rcpp::List(options));
  return Guarded(call, [&] {
    return Packed(pm::MeasureDense(counts, rows, cols, true, call.options), R_NilValue);
  });
  END_RCPP
}

// Sparse counts in compressed columns: the slots p, i and x of a dgCMatrix.
extern "C" SEXP plurimet_measures_sparse(SEXP p, SEXP i, SEXP x, SEXP dims, SEXP categories, SEXP units,
                                         SEXP similarity, SEXP options) {
  BEGIN_RCPP
  const Rcpp::IntegerVector start(p), row(i), d(dims);
  const Rcpp::NumericVector value(x);
  const Rcpp::Nullable<Rcpp::CharacterVector> category_names(categories), unit_names(units);
  const std::size_t cols = static_cast<std::size_t>(d[1]);
  std::vector<std::uint64_t> starts(start.begin(), start.end());
  std::vector<std::uint32_t> category(row.begin(), row.end());
  std::vector<std::uint32_t> count(static_cast<std::size_t>(value.size()));
  for (std::size_t k = 0; k < cols; ++k) {
    for (int e = start[k]; e < start[k + 1]; ++e) {
      count[e] = Count(value[e], [&] { return CellName("x", static_cast<std::size_t>(row[e]), k, category_names, unit_names); });
    }
  }
  pm::SparseCounts counts;
  counts.categories = static_cast<std::size_t>(d[0]);
  counts.start = starts;
  counts.category = category;
  counts.count = count;
  Call call = MakeCall(similarity, Rcpp::List(options));
  return Guarded(call, [&] { return Packed(pm::Measure(counts, call.options), R_NilValue); });
  END_RCPP
}

// Long data: the category key, the unit key and the count of each line.
extern "C" SEXP plurimet_measures_triples(SEXP category_keys, SEXP unit_keys, SEXP counts, SEXP count_name,
                                          SEXP similarity, SEXP options) {
  BEGIN_RCPP
  const std::vector<std::string> categories = Rcpp::as<std::vector<std::string>>(category_keys);
  const std::vector<std::string> units = Rcpp::as<std::vector<std::string>>(unit_keys);
  RequireNumbers(counts, Rcpp::as<std::string>(count_name));
  const std::string what = Rcpp::as<std::string>(count_name);
  std::vector<std::uint32_t> n(static_cast<std::size_t>(Rf_xlength(counts)));
  for (std::size_t t = 0; t < n.size(); ++t) {
    n[t] = Count(ValueAt(counts, static_cast<R_xlen_t>(t)), [&] { return what + "[" + std::to_string(t + 1) + "]"; });
  }
  Call call = MakeCall(similarity, Rcpp::List(options));
  return Guarded(call, [&] {
    std::vector<std::string> keys;
    const pm::Results r = pm::MeasureTriples(categories, units, n, call.options, &keys);
    return Packed(r, Rcpp::wrap(keys));
  });
  END_RCPP
}

namespace {

const R_CallMethodDef kCalls[] = {
    {"plurimet_measures_dense", reinterpret_cast<DL_FUNC>(&plurimet_measures_dense), 6},
    {"plurimet_measures_sparse", reinterpret_cast<DL_FUNC>(&plurimet_measures_sparse), 8},
    {"plurimet_measures_triples", reinterpret_cast<DL_FUNC>(&plurimet_measures_triples), 6},
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" void R_init_plurimet(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCalls, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
