/*
 * Turns the arguments into an action with optional paths, and builds the fallback paths. Parsing
 * goes left to right and ends at the first help, version or faulty argument; what follows is not
 * looked at.
 */
#include "engine/command_line.h"

namespace pm::engine {

CommandLine ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine cl;
  // Returns a copy of cl, so an -i or -o read earlier stays set beside the error.
  auto fail = [&cl](std::string message) {
    cl.action = CommandLine::Action::kUsageError;
    cl.error = std::move(message);
    return cl;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") {
      cl.action = CommandLine::Action::kHelp;
      return cl;
    }
    if (arg == "--version") {
      cl.action = CommandLine::Action::kVersion;
      return cl;
    }
    if (arg == "-i" || arg == "-o") {
      std::optional<std::string>& target = arg == "-i" ? cl.input : cl.output;
      // Only a missing or empty name is refused: "-i -o" takes "-o" as the input file.
      if (i + 1 == args.size() || args[i + 1].empty()) {
        return fail("option " + std::string(arg) + " needs a file name");
      }
      if (target) return fail("option " + std::string(arg) + " is given twice");
      // The increment steps over the name, so the loop does not read it as an option.
      target = std::string(args[++i]);
      continue;
    }
    return fail("unknown argument \"" + std::string(arg) + "\"");
  }
  return cl;
}

// The default paths are spelled out in this text, so a change to DefaultInputPath or
// kDefaultOutputPath must be repeated here.
std::string UsageText() {
  return "Usage: plurimet [-i FILE] [-o FILE]\n"
         "Computes twelve diversity measures for every column of a matrix of counts.\n"
         "\n"
         "  -i FILE     the counts: one line per row, integers separated by commas\n"
         "              (default: f3.txt in $TMPDIR, or in /tmp when TMPDIR is unset)\n"
         "  -o FILE     the results: one line per column (default: results2.txt)\n"
         "  -h, --help  show this text\n"
         "  --version   show the version\n"
         "\n"
         "Each result line holds DIV_STAR,DIV,TRUE,RAO,SIMPSON,SHANNON,VARIETY,\n"
         "DISPAR,GINI,N_GINI,SUM,NSUB. On bad input the engine names the file, line\n"
         "and column, empties the result file and exits with status 1.\n";
}

std::string TempDirFrom(const std::optional<std::string>& tmpdir_value) {
  if (tmpdir_value && !tmpdir_value->empty()) return *tmpdir_value;
  return "/tmp";
}

std::string DefaultInputPath(const std::optional<std::string>& tmpdir_value) {
#ifdef _WIN32
  // On Windows the front end writes the input to exactly this path.
  (void)tmpdir_value;
  return "C:\\temp\\f3.txt";
#else
  std::string dir = TempDirFrom(tmpdir_value);
  // back() needs a non-empty string, which TempDirFrom ensures; "/var/tmp" and "/var/tmp/" both
  // give "/var/tmp/f3.txt".
  if (dir.back() != '/') dir += '/';
  return dir + "f3.txt";
#endif
}

}  // namespace pm::engine
