// plurimet._plurimet: the engine's measures for NumPy arrays, SciPy's sparse
// arrays and triples, called by the Python package (python/plurimet/).
//
// The computation runs on a thread of its own with the interpreter's lock
// released; the calling thread waits for it, and every few tenths of a second
// reports the progress and looks for signals, so that Ctrl+C
// (KeyboardInterrupt) stops the engine at its next block of work and the
// interpreter goes on. The caller's arrays are read where they lie and never
// written.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "python/count_cells.h"
#include "engine/plurimet.h"

namespace py = pybind11;

namespace plurimet::python {
namespace {

// Exceptions with the place of the fault, for the package to name it.
// Created with the module and kept for the life of the process.
PyObject* count_fault_type = nullptr;   // (what, first, second)
PyObject* engine_fault_type = nullptr;  // (what, unit or -1)

// Two matrix values of one pair, or a diagonal and its ideal, may differ by
// this much, as in the program's matrix files.
constexpr double kTolerance = 1e-9;

// What the waiting thread and the computing thread share.
struct Control {
  std::atomic<bool> stop{false};
  std::atomic<int> phase{0};  // 0 reading the counts, 1 computing
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};

  bool Stopping() const { return stop.load(std::memory_order_relaxed); }
  void Report(int p, std::uint64_t d, std::uint64_t t) {
    total.store(t, std::memory_order_relaxed);
    done.store(d, std::memory_order_relaxed);
    phase.store(p, std::memory_order_relaxed);
  }
};

// Categories read between two looks at the stop flag and the progress.
constexpr std::size_t kRowsPerLook = 256;

// The run was given up (the caller's thread stopped it).
class Stopped : public std::runtime_error {
 public:
  Stopped() : std::runtime_error("stopped") {}
};

using Request = pm::Options;
using Results = pm::Results;

// The share of the products done, reported as done out of this many.
constexpr std::uint64_t kProgressSteps = 1000;

// The options dict of the package: threads, alpha, beta, orders, route, and
// matrix, None or (names, first, second, value, distances).
Request MakeRequest(const py::dict& o, Control& control) {
  Request r;
  r.threads = o["threads"].cast<unsigned>();
  if (!o["alpha"].is_none()) r.alpha = o["alpha"].cast<double>();
  if (!o["beta"].is_none()) r.beta = o["beta"].cast<double>();
  r.orders = o["orders"].cast<std::vector<double>>();
  const auto route = o["route"].cast<std::string>();
  r.route = route == "rows" ? pm::MeasureRoute::kRows
            : route == "categories" ? pm::MeasureRoute::kCategories
                                    : pm::MeasureRoute::kAuto;
  if (!o["matrix"].is_none()) {
    const auto m = o["matrix"].cast<py::tuple>();
    pm::Similarities s;
    s.names = m[0].cast<std::vector<std::string>>();
    const auto first = m[1].cast<py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast>>();
    const auto second = m[2].cast<py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast>>();
    const auto value = m[3].cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
    s.first.assign(first.data(), first.data() + first.size());
    s.second.assign(second.data(), second.data() + second.size());
    s.value.assign(value.data(), value.data() + value.size());
    s.distances = m[4].cast<bool>();
    r.similarities = std::move(s);
  }
  r.cancelled = [&control] { return control.Stopping(); };
  r.progress = [&control](double share) {
    control.Report(1, static_cast<std::uint64_t>(share * kProgressSteps), kProgressSteps);
  };
  return r;
}

// (the ten measures of floating point, SUM, NSUB, the extra names, the
// extra values), by unit.
py::tuple ToPython(Results&& r) {
  const auto n = static_cast<py::ssize_t>(r.units);
  const std::size_t width = r.columns.size();
  const std::vector<std::string> extra_names(r.columns.begin() + 12, r.columns.end());
  py::array_t<double> measures({n, py::ssize_t{10}});
  py::array_t<std::uint64_t> sum(n);
  py::array_t<std::uint64_t> nsub(n);
  py::array_t<double> extra({n, static_cast<py::ssize_t>(extra_names.size())});
  double* m = measures.mutable_data();
  double* x = extra.mutable_data();
  for (std::size_t k = 0; k < r.units; ++k) {
    const double* row = r.values.data() + k * width;
    std::copy(row, row + 10, m + k * 10);
    sum.mutable_data()[k] = r.sums[k];
    nsub.mutable_data()[k] = static_cast<std::uint64_t>(row[11]);
    std::copy(row + 12, row + width, x + k * extra_names.size());
  }
  return py::make_tuple(measures, sum, nsub, py::cast(extra_names), extra);
}

// Runs work (which feeds the computation and finishes it) on its own thread;
// this thread, holding the interpreter, waits, reports progress to
// `progress` (a callable (phase, done, total) or None) and stops the work on
// a signal's exception or one of the callable's.
template <typename Work>
py::tuple RunWatched(Control& control, const py::object& progress, Work work) {
  Results results;
  std::exception_ptr error;
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;
  std::thread worker([&] {
    try {
      results = work();
    } catch (...) {
      error = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    finished_cv.notify_all();
  });
  // Ends the work and waits for its thread on every way out.
  struct Joiner {
    Control& control;
    std::thread& worker;
    ~Joiner() {
      control.stop = true;
      py::gil_scoped_release release;
      worker.join();
    }
  } joiner{control, worker};

  std::uint64_t shown_done = ~std::uint64_t{0};
  int shown_phase = -1;
  for (;;) {
    bool done;
    {
      py::gil_scoped_release release;
      std::unique_lock<std::mutex> lock(mutex);
      done = finished_cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished; });
    }
    if (done) break;
    if (!progress.is_none()) {
      const int phase = control.phase.load(std::memory_order_relaxed);
      const std::uint64_t d = control.done.load(std::memory_order_relaxed);
      const std::uint64_t t = control.total.load(std::memory_order_relaxed);
      if (t > 0 && (phase != shown_phase || d != shown_done)) {
        shown_phase = phase;
        shown_done = d;
        progress(phase == 0 ? "reading" : "computing", d, t);
      }
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const CountFault& f) {
      PyErr_SetObject(count_fault_type,
                      py::make_tuple(std::string(f.what()), f.first(), f.second()).ptr());
      throw py::error_already_set();
    } catch (const pm::EngineError& e) {
      const bool in_unit = e.unit() != pm::EngineError::kNoUnit;
      const py::ssize_t unit = in_unit ? static_cast<py::ssize_t>(e.unit()) : -1;
      PyErr_SetObject(engine_fault_type, py::make_tuple(in_unit ? e.fault() : std::string(e.what()), unit).ptr());
      throw py::error_already_set();
    }
  }
  return ToPython(std::move(results));
}

// Counts that lie unit after unit, fed to the engine category after
// category: a counting sort of the cells into the categories' rows, which
// keeps the units ascending within every row. cells_of(k, emit) calls
// emit(category, count) for every non-zero count of unit k, categories in
// any order.
template <typename CellsOf>
Results FeedUnitsAsRows(pm::CategoryRows& computation, Control& control, std::size_t rows, std::size_t units,
                        CellsOf&& cells_of) {
  std::vector<std::uint64_t> start(rows + 1, 0);
  for (std::size_t k = 0; k < units; ++k) {
    if (k % kRowsPerLook == 0 && control.Stopping()) throw Stopped();
    cells_of(k, [&](std::size_t i, std::uint32_t) { ++start[i + 1]; });
  }
  for (std::size_t i = 0; i < rows; ++i) start[i + 1] += start[i];
  std::vector<Cell> all(start[rows]);
  std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
  for (std::size_t k = 0; k < units; ++k) {
    if (k % kRowsPerLook == 0) {
      if (control.Stopping()) throw Stopped();
      control.Report(0, k, units);
    }
    cells_of(k, [&](std::size_t i, std::uint32_t c) { all[fill[i]++] = {static_cast<std::uint32_t>(k), c}; });
  }
  computation.ExpectCells(all.size());
  for (std::size_t i = 0; i < rows; ++i) {
    if (i % kRowsPerLook == 0 && control.Stopping()) throw Stopped();
    computation.Row({all.data() + start[i], all.data() + start[i + 1]});
  }
  std::vector<Cell>().swap(all);  // the engine holds the counts now
  return computation.Finish();
}

// A dense matrix, categories x units, of element type T, read in place.
template <typename T>
Results FeedDense(const Request& request, Control& control, const char* base, std::size_t rows, std::size_t units,
                  py::ssize_t row_stride, py::ssize_t unit_stride) {
  pm::CategoryRows computation(units, request);
  std::vector<Cell> cells;
  const auto at = [&](std::size_t i, std::size_t k) {
    return *reinterpret_cast<const T*>(base + static_cast<py::ssize_t>(i) * row_stride +
                                       static_cast<py::ssize_t>(k) * unit_stride);
  };
  const bool by_units = unit_stride != static_cast<py::ssize_t>(sizeof(T)) &&
                        row_stride == static_cast<py::ssize_t>(sizeof(T));
  if (!by_units) {
    for (std::size_t i = 0; i < rows; ++i) {
      if (i % kRowsPerLook == 0) {
        if (control.Stopping()) throw Stopped();
        control.Report(0, i, rows);
      }
      cells.clear();
      for (std::size_t k = 0; k < units; ++k) {
        const std::uint32_t c = ToCount(at(i, k), i, k);
        if (c != 0) cells.push_back({static_cast<std::uint32_t>(k), c});
      }
      computation.Row(cells);
    }
    return computation.Finish();
  }
  // Units lie contiguous (Fortran order, a DataFrame's values): read unit
  // after unit, so that memory is walked in order.
  return FeedUnitsAsRows(computation, control, rows, units, [&](std::size_t k, auto&& emit) {
    for (std::size_t i = 0; i < rows; ++i) {
      if (const std::uint32_t c = ToCount(at(i, k), i, k); c != 0) emit(i, c);
    }
  });
}

// Calls f with a null pointer of the element type of a.
template <typename F>
auto WithElementType(const py::array& a, F&& f) {
  const py::dtype d = a.dtype();
  const char kind = d.kind();
  const auto size = d.itemsize();
  if (kind == 'b') return f(static_cast<const bool*>(nullptr));
  if (kind == 'i' && size == 1) return f(static_cast<const std::int8_t*>(nullptr));
  if (kind == 'i' && size == 2) return f(static_cast<const std::int16_t*>(nullptr));
  if (kind == 'i' && size == 4) return f(static_cast<const std::int32_t*>(nullptr));
  if (kind == 'i' && size == 8) return f(static_cast<const std::int64_t*>(nullptr));
  if (kind == 'u' && size == 1) return f(static_cast<const std::uint8_t*>(nullptr));
  if (kind == 'u' && size == 2) return f(static_cast<const std::uint16_t*>(nullptr));
  if (kind == 'u' && size == 4) return f(static_cast<const std::uint32_t*>(nullptr));
  if (kind == 'u' && size == 8) return f(static_cast<const std::uint64_t*>(nullptr));
  if (kind == 'f' && size == 4) return f(static_cast<const float*>(nullptr));
  if (kind == 'f' && size == 8) return f(static_cast<const double*>(nullptr));
  throw py::type_error("counts of type " + py::str(py::handle(d)).cast<std::string>() +
                       " cannot be read: counts are integers, or floats holding whole numbers");
}

// Calls f with a null pointer of the integer type of an index array.
template <typename F>
auto WithIndexType(const py::array& a, F&& f) {
  const py::dtype d = a.dtype();
  if (d.kind() == 'i' && d.itemsize() == 4) return f(static_cast<const std::int32_t*>(nullptr));
  if (d.kind() == 'i' && d.itemsize() == 8) return f(static_cast<const std::int64_t*>(nullptr));
  throw py::type_error("index arrays of type " + py::str(py::handle(d)).cast<std::string>() + " are not read");
}

void NeedContiguous(const py::array& a, const char* what) {
  if (a.ndim() != 1 || !(a.flags() & py::array::c_style)) {
    throw py::value_error(std::string(what) + " must be a contiguous one-dimensional array");
  }
}

py::tuple MeasuresDense(const py::array& counts, const py::dict& options, const py::object& progress) {
  if (counts.ndim() != 2) throw py::value_error("the counts must be a two-dimensional array");
  Control control;
  const Request request = MakeRequest(options, control);
  const auto rows = static_cast<std::size_t>(counts.shape(0));
  const auto units = static_cast<std::size_t>(counts.shape(1));
  const char* base = static_cast<const char*>(counts.data());
  const py::ssize_t rs = counts.strides(0), us = counts.strides(1);
  return WithElementType(counts, [&](auto type) {
    using T = std::remove_cv_t<std::remove_pointer_t<decltype(type)>>;
    return RunWatched(control, progress,
                      [&] { return FeedDense<T>(request, control, base, rows, units, rs, us); });
  });
}

// A compressed sparse matrix (SciPy's CSR or CSC, canonical: indices sorted
// and unique within each slice). by_units: the slices are the units (CSC),
// else the categories (CSR).
py::tuple MeasuresCompressed(const py::array& indptr, const py::array& indices, const py::array& data,
                             std::size_t rows, std::size_t units, bool by_units, const py::dict& options,
                             const py::object& progress) {
  NeedContiguous(indptr, "indptr");
  NeedContiguous(indices, "indices");
  NeedContiguous(data, "data");
  const std::size_t slices = by_units ? units : rows;
  if (static_cast<std::size_t>(indptr.shape(0)) != slices + 1) throw py::value_error("indptr does not fit the shape");
  Control control;
  const Request request = MakeRequest(options, control);
  return WithIndexType(indptr, [&](auto ptr_type) {
    using P = std::remove_cv_t<std::remove_pointer_t<decltype(ptr_type)>>;
    return WithIndexType(indices, [&](auto index_type) {
      using I = std::remove_cv_t<std::remove_pointer_t<decltype(index_type)>>;
      return WithElementType(data, [&](auto value_type) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(value_type)>>;
        const P* ptr = static_cast<const P*>(indptr.data());
        const I* index = static_cast<const I*>(indices.data());
        const T* value = static_cast<const T*>(data.data());
        const auto nnz = static_cast<std::size_t>(std::min<py::ssize_t>(indices.shape(0), data.shape(0)));
        const std::size_t other = by_units ? rows : units;
        for (std::size_t s = 0; s < slices; ++s) {
          if (ptr[s] < 0 || ptr[s] > ptr[s + 1] || static_cast<std::size_t>(ptr[s + 1]) > nnz) {
            throw py::value_error("indptr is not a valid index of the sparse matrix");
          }
        }
        return RunWatched(control, progress, [&]() -> Results {
          pm::CategoryRows computation(units, request);
          // Checked before anything is computed: the values, and the indices
          // (within the shape, ascending within a slice).
          for (std::size_t s = 0; s < slices; ++s) {
            if (s % kRowsPerLook == 0 && control.Stopping()) throw Stopped();
            for (auto e = static_cast<std::size_t>(ptr[s]); e < static_cast<std::size_t>(ptr[s + 1]); ++e) {
              if (index[e] < 0 || static_cast<std::size_t>(index[e]) >= other ||
                  (e > static_cast<std::size_t>(ptr[s]) && index[e] <= index[e - 1])) {
                throw std::invalid_argument("the sparse matrix's indices are out of range or not sorted");
              }
              const auto i = static_cast<std::size_t>(index[e]);
              (void)ToCount(value[e], by_units ? i : s, by_units ? s : i);
            }
          }
          std::vector<Cell> cells;
          if (!by_units) {
            computation.ExpectCells(static_cast<std::uint64_t>(ptr[slices]));
            for (std::size_t i = 0; i < rows; ++i) {
              if (i % kRowsPerLook == 0) {
                if (control.Stopping()) throw Stopped();
                control.Report(0, i, rows);
              }
              cells.clear();
              for (auto e = static_cast<std::size_t>(ptr[i]); e < static_cast<std::size_t>(ptr[i + 1]); ++e) {
                const std::uint32_t c = ToCount(value[e], i, static_cast<std::size_t>(index[e]));
                if (c != 0) cells.push_back({static_cast<std::uint32_t>(index[e]), c});
              }
              computation.Row(cells);
            }
            return computation.Finish();
          }
          // The units' slices turned into the categories' rows (values
          // checked above).
          return FeedUnitsAsRows(computation, control, rows, units, [&](std::size_t k, auto&& emit) {
            for (auto e = static_cast<std::size_t>(ptr[k]); e < static_cast<std::size_t>(ptr[k + 1]); ++e) {
              if (value[e] != T{}) emit(static_cast<std::size_t>(index[e]), static_cast<std::uint32_t>(value[e]));
            }
          });
        });
      });
    });
  });
}

// The position of every triple's key: given (int32 positions from 0), or
// looked up (int64 keys, with `order` the distinct keys in the program's
// order).
class KeyPositions {
 public:
  KeyPositions(const py::array& keys, const py::object& order, std::size_t n) {
    NeedContiguous(keys, "the keys");
    if (static_cast<std::size_t>(keys.shape(0)) != n) {
      throw py::value_error("rows, columns and counts must have the same length");
    }
    if (order.is_none()) {
      if (!keys.dtype().is(py::dtype::of<std::int32_t>())) throw py::type_error("key positions must be int32");
      positions_ = static_cast<const std::int32_t*>(keys.data());
      return;
    }
    if (!keys.dtype().is(py::dtype::of<std::int64_t>())) throw py::type_error("keys must be int64");
    keys_ = static_cast<const std::int64_t*>(keys.data());
    const auto ordered = order.cast<py::array_t<std::int64_t, py::array::c_style>>();
    ids_.reserve(static_cast<std::size_t>(ordered.shape(0)));
    for (py::ssize_t i = 0; i < ordered.shape(0); ++i) ids_.emplace(ordered.at(i), static_cast<std::uint32_t>(i));
  }

  // Throws std::invalid_argument for a key out of range or unknown.
  std::uint32_t operator()(std::size_t t, std::size_t count) {
    if (positions_ != nullptr) {
      if (positions_[t] < 0 || static_cast<std::size_t>(positions_[t]) >= count) {
        throw std::invalid_argument("a key's position is out of range");
      }
      return static_cast<std::uint32_t>(positions_[t]);
    }
    if (has_last_ && keys_[t] == last_key_) return last_id_;
    const auto it = ids_.find(keys_[t]);
    if (it == ids_.end()) throw std::invalid_argument("a key is not among the keys listed");
    has_last_ = true;
    last_key_ = keys_[t];
    last_id_ = it->second;
    return last_id_;
  }

 private:
  const std::int32_t* positions_ = nullptr;
  const std::int64_t* keys_ = nullptr;
  std::unordered_map<std::int64_t, std::uint32_t> ids_;
  bool has_last_ = false;
  std::int64_t last_key_ = 0;
  std::uint32_t last_id_ = 0;
};

// The distinct keys of an int64 array in the program's order: by value when
// none is negative (their text is then digits), else in order of first
// appearance.
py::array_t<std::int64_t> KeyOrder(const py::array_t<std::int64_t, py::array::c_style>& keys) {
  const std::int64_t* k = keys.data();
  const auto n = static_cast<std::size_t>(keys.shape(0));
  std::vector<std::int64_t> distinct;
  {
    py::gil_scoped_release release;
    std::unordered_set<std::int64_t> seen;
    bool negative = false;
    for (std::size_t t = 0; t < n; ++t) {
      if (t > 0 && k[t] == k[t - 1]) continue;
      if (seen.insert(k[t]).second) {
        distinct.push_back(k[t]);
        negative = negative || k[t] < 0;
      }
    }
    if (!negative) std::sort(distinct.begin(), distinct.end());
  }
  py::array_t<std::int64_t> out(static_cast<py::ssize_t>(distinct.size()));
  std::copy(distinct.begin(), distinct.end(), out.mutable_data());
  return out;
}

// Triples by their keys' positions (KeyPositions); the counts of a pair
// given more than once add up.
py::tuple MeasuresTriples(const py::array& row_keys, const py::array& column_keys, const py::object& row_order,
                          const py::object& column_order, const py::array& counts, std::size_t rows,
                          std::size_t units, const py::dict& options, const py::object& progress) {
  NeedContiguous(counts, "counts");
  const auto n = static_cast<std::size_t>(counts.shape(0));
  KeyPositions row_of(row_keys, row_order, n);
  KeyPositions column_of(column_keys, column_order, n);
  Control control;
  const Request request = MakeRequest(options, control);
  return WithElementType(counts, [&](auto type) {
    using T = std::remove_cv_t<std::remove_pointer_t<decltype(type)>>;
    const T* value = static_cast<const T*>(counts.data());
    return RunWatched(control, progress, [&]() -> Results {
      // Two stable counting sorts, by unit, then by category: the program's
      // order of its triples.
      struct Triple {
        std::uint32_t row, unit, count;
      };
      std::vector<Triple> triples;
      triples.reserve(n);
      for (std::size_t t = 0; t < n; ++t) {
        if (t % (kRowsPerLook * 1024) == 0 && control.Stopping()) throw Stopped();
        const std::uint32_t v = ToCount(value[t], t, 0);
        const std::uint32_t r = row_of(t, rows);
        const std::uint32_t c = column_of(t, units);
        if (v != 0) triples.push_back({r, c, v});
      }
      {
        std::vector<Triple> scratch(triples.size());
        auto by = [](std::size_t keys, auto key, std::vector<Triple>& from, std::vector<Triple>& to) {
          std::vector<std::size_t> start(keys + 1, 0);
          for (const Triple& t : from) ++start[key(t) + 1];
          for (std::size_t k = 0; k < keys; ++k) start[k + 1] += start[k];
          for (const Triple& t : from) to[start[key(t)]++] = t;
        };
        by(units, [](const Triple& t) { return t.unit; }, triples, scratch);
        by(rows, [](const Triple& t) { return t.row; }, scratch, triples);
      }
      pm::CategoryRows computation(units, request);
      computation.ExpectCells(triples.size());
      std::vector<Cell> cells;
      std::size_t t = 0;
      for (std::uint32_t i = 0; i < rows; ++i) {
        if (i % kRowsPerLook == 0) {
          if (control.Stopping()) throw Stopped();
          control.Report(0, i, rows);
        }
        cells.clear();
        for (; t < triples.size() && triples[t].row == i; ++t) {
          const Triple& e = triples[t];
          if (!cells.empty() && cells.back().unit == e.unit) {
            const std::uint64_t sum = std::uint64_t{cells.back().count} + e.count;
            if (sum > kLargestCount) {
              throw CountFault("the counts of this pair of keys add up to more than 4294967295, the largest "
                               "count accepted",
                               i, e.unit);
            }
            cells.back().count = static_cast<std::uint32_t>(sum);
          } else {
            cells.push_back({e.unit, e.count});
          }
        }
        computation.Row(cells);
      }
      // The engine holds the counts now: the triples go before it computes.
      std::vector<Triple>().swap(triples);
      return computation.Finish();
    });
  });
}

py::tuple Pairs(const std::vector<std::uint32_t>& low, const std::vector<std::uint32_t>& high,
                const std::vector<double>& value) {
  return py::make_tuple(py::array_t<std::uint32_t>(static_cast<py::ssize_t>(low.size()), low.data()),
                        py::array_t<std::uint32_t>(static_cast<py::ssize_t>(high.size()), high.data()),
                        py::array_t<double>(static_cast<py::ssize_t>(value.size()), value.data()));
}

// A square similarity (or distance) matrix, checked as the program checks a
// matrix file: the pairs i < j of similarity above 0 (first, second, and the
// value as given, similarity or distance).
py::tuple SimilaritiesDense(const py::array_t<double, py::array::forcecast>& m, bool distance) {
  if (m.ndim() != 2 || m.shape(0) != m.shape(1)) throw py::value_error("the matrix must be square");
  const auto k = static_cast<std::size_t>(m.shape(0));
  const char* what = distance ? "distance" : "similarity";
  const auto at = [&](std::size_t i, std::size_t j) { return m.at(static_cast<py::ssize_t>(i), static_cast<py::ssize_t>(j)); };
  const auto fault = [&](std::size_t i, std::size_t j, const std::string& text) {
    PyErr_SetObject(count_fault_type, py::make_tuple(text, i, j).ptr());
    return py::error_already_set();
  };
  std::vector<std::uint32_t> low, high;
  std::vector<double> value;
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < k; ++j) {
      const double v = at(i, j);
      if (!std::isfinite(v)) throw fault(i, j, "value " + ShownValue(v) + " is not a number (a " + what + " from 0 to 1)");
      if (v < 0 || v > 1) throw fault(i, j, std::string(what) + " " + ShownValue(v) + " is outside [0, 1]");
      const double s = distance ? 1.0 - v : v;
      if (i == j) {
        if (std::fabs(s - 1.0) > kTolerance) {
          throw fault(i, j, "the diagonal holds " + ShownValue(v) + "; a category's " +
                                (distance ? "distance to itself is 0" : "similarity with itself is 1"));
        }
      } else if (j > i) {
        if (s > 0) {
          low.push_back(static_cast<std::uint32_t>(i));
          high.push_back(static_cast<std::uint32_t>(j));
          value.push_back(v);
        }
      } else {
        const double mirror = distance ? 1.0 - at(j, i) : at(j, i);
        if (std::fabs(mirror - s) > kTolerance) {
          throw fault(i, j, "the matrix is not symmetric: " + ShownValue(v) + " here, " + ShownValue(at(j, i)) +
                                " for the same pair the other way");
        }
      }
    }
  }
  return Pairs(low, high, value);
}

// A sparse similarity matrix as its stored entries (i, j, s), no pair stored
// twice the same way: pairs not stored have similarity 0; a pair may be
// stored one way or both ways (with the same value); the diagonal is 1,
// stored or not.
py::tuple SimilaritiesSparse(const py::array_t<std::int64_t, py::array::c_style>& rows,
                             const py::array_t<std::int64_t, py::array::c_style>& cols,
                             const py::array_t<double, py::array::c_style | py::array::forcecast>& vals, std::size_t k) {
  const auto n = static_cast<std::size_t>(vals.shape(0));
  const std::int64_t* r = rows.data();
  const std::int64_t* c = cols.data();
  const double* v = vals.data();
  const auto fault = [&](std::size_t i, std::size_t j, const std::string& text) {
    PyErr_SetObject(count_fault_type, py::make_tuple(text, i, j).ptr());
    return py::error_already_set();
  };
  struct Entry {
    std::uint32_t low, high;
    double s;
    bool reversed;
  };
  std::vector<Entry> entries;
  for (std::size_t e = 0; e < n; ++e) {
    if (r[e] < 0 || c[e] < 0 || static_cast<std::size_t>(r[e]) >= k || static_cast<std::size_t>(c[e]) >= k) {
      throw py::value_error("a stored entry lies outside the matrix");
    }
    const auto i = static_cast<std::size_t>(r[e]), j = static_cast<std::size_t>(c[e]);
    if (!std::isfinite(v[e])) throw fault(i, j, "value " + ShownValue(v[e]) + " is not a number (a similarity from 0 to 1)");
    if (v[e] < 0 || v[e] > 1) throw fault(i, j, "similarity " + ShownValue(v[e]) + " is outside [0, 1]");
    if (i == j) {
      if (std::fabs(v[e] - 1.0) > kTolerance) {
        throw fault(i, j, "the diagonal holds " + ShownValue(v[e]) + "; a category's similarity with itself is 1");
      }
      continue;
    }
    entries.push_back({static_cast<std::uint32_t>(std::min(i, j)), static_cast<std::uint32_t>(std::max(i, j)), v[e], i > j});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.low != b.low ? a.low < b.low : a.high != b.high ? a.high < b.high : a.reversed < b.reversed;
  });
  std::vector<std::uint32_t> low, high;
  std::vector<double> value;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const Entry& x = entries[e];
    if (e + 1 < entries.size() && entries[e + 1].low == x.low && entries[e + 1].high == x.high) {
      if (std::fabs(entries[e + 1].s - x.s) > kTolerance) {
        throw fault(x.high, x.low, "the matrix is not symmetric: " + ShownValue(entries[e + 1].s) + " here, " +
                                       ShownValue(x.s) + " for the same pair the other way");
      }
      ++e;  // the same pair the other way: the upper one (first) is kept
    }
    if (x.s > 0) {
      low.push_back(x.low);
      high.push_back(x.high);
      value.push_back(x.s);
    }
  }
  return Pairs(low, high, value);
}

// A part of the units in compressed sparse column form, as the package's
// Dask path builds it: categories ascending within each unit.
struct Part {
  py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast> start;
  py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast> category;
  py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast> count;
  std::size_t categories;

  pm::SparseCounts View() const {
    return {categories,
            {start.data(), static_cast<std::size_t>(start.size())},
            {category.data(), static_cast<std::size_t>(category.size())},
            {count.data(), static_cast<std::size_t>(count.size())}};
  }
};

// Runs f without the interpreter's lock; the engine's faults become
// EngineFault (fault, unit or -1).
template <typename F>
auto Unlocked(F&& f) {
  try {
    py::gil_scoped_release release;
    return f();
  } catch (const pm::EngineError& e) {
    const bool in_unit = e.unit() != pm::EngineError::kNoUnit;
    const py::ssize_t unit = in_unit ? static_cast<py::ssize_t>(e.unit()) : -1;
    PyErr_SetObject(engine_fault_type, py::make_tuple(in_unit ? e.fault() : std::string(e.what()), unit).ptr());
    throw py::error_already_set();
  }
}

py::array_t<std::uint64_t> WordsArray(std::vector<std::uint64_t>&& words) {
  return py::array_t<std::uint64_t>(static_cast<py::ssize_t>(words.size()), words.data());
}

// The exact Gram matrix of the categories over a part's units, as words.
py::array_t<std::uint64_t> GramWords(const Part& part) {
  return WordsArray(Unlocked([&] { return pm::CategoryGram::Of(part.View()).Words(); }));
}

// The sum of two parts' Gram matrices, as words.
py::array_t<std::uint64_t> GramAdd(std::size_t categories,
                                   const py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>& a,
                                   const py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>& b) {
  return WordsArray(Unlocked([&] {
    pm::CategoryGram sum = pm::CategoryGram::FromWords(categories, {a.data(), static_cast<std::size_t>(a.size())});
    sum.Add(pm::CategoryGram::FromWords(categories, {b.data(), static_cast<std::size_t>(b.size())}));
    return sum.Words();
  }));
}

// The twelve measures of a part's units from the Gram matrix of all units.
py::tuple MeasuresWithGram(const py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>& total,
                           const Part& part, unsigned threads) {
  Results results = Unlocked([&] {
    const pm::CategoryGram gram =
        pm::CategoryGram::FromWords(part.categories, {total.data(), static_cast<std::size_t>(total.size())});
    pm::Options options;
    options.threads = threads;
    return pm::MeasureWithGram(gram, part.View(), options);
  });
  return ToPython(std::move(results));
}

}  // namespace
}  // namespace plurimet::python

PYBIND11_MODULE(_plurimet, m) {
  using namespace plurimet::python;
  m.doc() = "The plurimet engine (use the package plurimet).";
  count_fault_type = PyErr_NewException("plurimet._plurimet.CountFault", PyExc_ValueError, nullptr);
  engine_fault_type = PyErr_NewException("plurimet._plurimet.EngineFault", PyExc_ValueError, nullptr);
  if (count_fault_type == nullptr || engine_fault_type == nullptr) throw py::error_already_set();
  m.attr("CountFault") = py::reinterpret_borrow<py::object>(count_fault_type);
  m.attr("EngineFault") = py::reinterpret_borrow<py::object>(engine_fault_type);
  m.def("measure_names", [] {
    return std::vector<std::string>{"DIV_STAR", "DIV",    "TRUE", "RAO",    "SIMPSON", "SHANNON",
                                    "VARIETY",  "DISPAR", "GINI", "N_GINI", "SUM",     "NSUB"};
  });
  m.def("measures_dense", &MeasuresDense);
  m.def("measures_compressed", &MeasuresCompressed);
  m.def("measures_triples", &MeasuresTriples);
  m.def("key_order", &KeyOrder);
  m.def("similarities_dense", &SimilaritiesDense);
  py::class_<Part>(m, "Part")
      .def(py::init([](py::object start, py::object category, py::object count, std::size_t categories) {
        return Part{start.cast<decltype(Part::start)>(), category.cast<decltype(Part::category)>(),
                    count.cast<decltype(Part::count)>(), categories};
      }));
  m.def("gram_words", &GramWords);
  m.def("gram_add", &GramAdd);
  m.def("measures_with_gram", &MeasuresWithGram);
  m.def("similarities_sparse", &SimilaritiesSparse);
}
