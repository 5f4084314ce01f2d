// The engine's command line and the paths it uses by default.
//
//   plurimet [-i FILE] [-o FILE]   compute; input by default f3.txt in the
//                                  temporary directory, output by default
//                                  results2.txt in the current directory
//   plurimet -t -i FILE            the input is a list of triples
//   plurimet -c [-l FILE]          write the result file of plurimet-console,
//                                  plurimet.csv, with labels
//   plurimet -j N                  use N threads (default: all cores)
//   plurimet -d FILE | -s FILE     the user's distances or similarities
//            [-r FILE]             between the categories; names of the rows
//   plurimet -c -a A -b B -q LIST  extra measures as extra csv columns
//   plurimet -h | --help           usage
//   plurimet --version             version
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/measures/diversity_options.h"

namespace pm::engine {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::optional<std::string> input;
  std::optional<std::string> output;
  bool triples = false;  // input is row,column,count triples
  bool csv = false;      // output in the form of plurimet.csv
  std::optional<std::string> labels;  // label file for the csv output
  unsigned threads = 0;  // 0: all cores
  DiversityOptions diversity;
  std::string error;     // for kUsageError

  // The output path: -o, else plurimet.csv with -c, else results2.txt.
  std::string OutputPath() const;
};

// args excludes the program name.
CommandLine ParseCommandLine(std::span<const std::string_view> args);

std::string UsageText();

// The temporary directory: the value of TMPDIR when it is set and not empty,
// else /tmp. (The same rule as the front end's, which writes the input there.)
std::string TempDirFrom(const std::optional<std::string>& tmpdir_value);
// f3.txt in that directory.
std::string DefaultInputPath(const std::optional<std::string>& tmpdir_value);

inline constexpr const char* kDefaultOutputPath = "results2.txt";
inline constexpr const char* kDefaultCsvPath = "plurimet.csv";

// The environment variable that, set to "generic", keeps the engine to the
// kernels every x86-64 runs (for tests and comparisons).
inline constexpr const char* kKernelsVariable = "PLURIMET_KERNELS";

}  // namespace pm::engine
