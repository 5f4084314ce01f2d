// One run of the engine over files: read and check the input, compute, write
// the result file.
//
// The result file is emptied (created empty when missing) before the input is
// read, and stays empty unless the run succeeds: results of an earlier run can
// never be taken for this one's, even when the run is killed half-way. The
// exceptions: an output path that names the input or the label file, which is
// refused without touching it, and an output that is not a regular file (a
// device such as /dev/null or NUL, a pipe), which is only written to, once the
// results are complete.
#pragma once

#include <optional>
#include <string>

#include "engine/products/cosine_products.h"
#include "engine/measures/diversity_options.h"

namespace pm::engine {

struct RunSettings {
  std::string input;
  std::string output;
  bool triples = false;  // the input is row,column,count triples (triple_parser.h)
  bool csv = false;      // the output in the form of plurimet.csv (results_format.h)
  // One label per line, one line per column, for the csv output. Without it
  // the labels are the column keys of the triples, or v1, v2, ...
  std::optional<std::string> labels;
  DiversityOptions diversity;  // a user matrix, extra measures (diversity_measures.h)
  bool show_progress = false;  // progress on standard error
  ProductOptions products;
};

struct RunResult {
  bool ok = false;
  std::string message;  // on failure: what went wrong, naming file, line and column
  bool output_empty = false;  // on failure: the result file exists and is empty
};

RunResult RunEngine(const RunSettings& settings);

// Cuts the file to 0 bytes, creating it when missing. Returns "" or the reason
// it could not.
std::string EmptyFile(const std::string& path);

}  // namespace pm::engine
