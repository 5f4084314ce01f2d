// plurimet: computes twelve diversity measures for every column of a matrix
// of counts. Started by the front end without arguments: reads f3.txt in the
// temporary directory, writes results2.txt in the current directory.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/program/command_line.h"
#include "engine/program/engine_run.h"

namespace {

// Leaves the message on the screen until the user has read it: the front end
// clears the screen as soon as the engine ends.
void WaitForEnterIfInteractive() {
  if (!::isatty(STDIN_FILENO)) return;
  std::fputs("Press Enter to continue.", stderr);
  std::fflush(stderr);
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

int Fail(const pm::engine::RunResult& result, const std::string& output, int status) {
  std::fprintf(stderr, "plurimet: %s\n", result.message.c_str());
  if (result.output_empty) std::fprintf(stderr, "plurimet: no results; %s is empty.\n", output.c_str());
  WaitForEnterIfInteractive();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using pm::engine::CommandLine;
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine cl = pm::engine::ParseCommandLine(args);
  switch (cl.action) {
    case CommandLine::Action::kHelp:
      std::fputs(pm::engine::UsageText().c_str(), stdout);
      return 0;
    case CommandLine::Action::kVersion:
      std::printf("plurimet %s\n", PLURIMET_VERSION);
      return 0;
    case CommandLine::Action::kUsageError:
      // Refused before any file is opened: a command line that cannot be
      // read says nothing reliable about which file is the output, and the
      // path it seems to name may be the input.
      std::fprintf(stderr, "plurimet: %s (try plurimet --help); no file was changed\n", cl.error.c_str());
      WaitForEnterIfInteractive();
      return 2;
    case CommandLine::Action::kRun:
      break;
  }

  std::optional<std::string> tmpdir;
  if (const char* value = std::getenv("TMPDIR")) tmpdir = value;
  pm::engine::RunSettings settings;
  settings.input = cl.input.value_or(pm::engine::DefaultInputPath(tmpdir));
  settings.output = cl.OutputPath();
  settings.triples = cl.triples;
  settings.csv = cl.csv;
  settings.labels = cl.labels;
  settings.diversity = cl.diversity;
  settings.show_progress = ::isatty(STDERR_FILENO) != 0;
  settings.products.threads = cl.threads;
  if (const char* kernels = std::getenv(pm::engine::kKernelsVariable)) {
    settings.products.generic_kernels = std::string_view(kernels) == "generic";
  }
  const pm::engine::RunResult result = pm::engine::RunEngine(settings);
  if (!result.ok) return Fail(result, settings.output, 1);
  return 0;
}
