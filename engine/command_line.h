// The engine's command line and the paths it uses by default.
//
//   plurimet [-i FILE] [-o FILE]   compute; input by default f3.txt in the
//                                  temporary directory, output by default
//                                  results2.txt in the current directory
//   plurimet -h | --help           usage
//   plurimet --version             version
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pm::engine {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::optional<std::string> input;
  std::optional<std::string> output;
  std::string error;  // for kUsageError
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

}  // namespace pm::engine
