/*
 * Turns the argument list into a CommandLine and supplies the help text and default paths. The
 * parser makes one pass, in which each option fills its own field, and then checks the rules that
 * link options, so options may come in any order. The first problem found ends parsing and comes
 * back as kUsageError with a message; no file is opened here. Paths are kept as text, and
 * OutputPath picks the result file from the parsed fields.
 */
#include "engine/program/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace pm::engine {

std::string CommandLine::OutputPath() const {
  if (output) return *output;
  return csv ? kDefaultCsvPath : kDefaultOutputPath;
}

CommandLine ParseCommandLine(std::span<const std::string_view> args) {
  CommandLine cl;
  // Returns a copy of cl, so options read before the error are still filled in. The caller has to
  // look at action before it uses any other field.
  auto fail = [&cl](std::string message) {
    cl.action = CommandLine::Action::kUsageError;
    cl.error = std::move(message);
    return cl;
  };
  bool threads_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Help and version end parsing at once, so later arguments are not checked. An error in an
    // earlier argument still wins: "-x -h" is a usage error, "-h -x" shows the help.
    if (arg == "-h" || arg == "--help") {
      cl.action = CommandLine::Action::kHelp;
      return cl;
    }
    if (arg == "--version") {
      cl.action = CommandLine::Action::kVersion;
      return cl;
    }
    if (arg == "-t" || arg == "--triples") {
      cl.triples = true;
      continue;
    }
    if (arg == "-c" || arg == "--csv") {
      cl.csv = true;
      continue;
    }
    if (arg == "-i" || arg == "-o" || arg == "-l" || arg == "--labels") {
      // A reference to the chosen field lets one branch serve three options, and the "given twice"
      // test below sees exactly that field. "-l" and "--labels" share a field, so giving both
      // counts as twice.
      std::optional<std::string>& target = arg == "-i" ? cl.input : arg == "-o" ? cl.output : cl.labels;
      // An empty name counts as missing. Any other next argument is taken as the name, even one
      // that looks like an option: "-i -o" reads from a file called "-o".
      if (i + 1 == args.size() || args[i + 1].empty()) {
        return fail("option " + std::string(arg) + " needs a file name");
      }
      if (target) return fail("option " + std::string(arg) + " is given twice");
      target = std::string(args[++i]);
      continue;
    }
    if (arg == "-d" || arg == "-s" || arg == "-r" || arg == "--row-names") {
      if (i + 1 == args.size() || args[i + 1].empty()) {
        return fail("option " + std::string(arg) + " needs a file name");
      }
      const std::string file(args[++i]);
      if (arg == "-r" || arg == "--row-names") {
        if (cl.diversity.row_names_file) return fail("option -r is given twice");
        cl.diversity.row_names_file = file;
        continue;
      }
      // -d and -s fill the same field, so "-d a -s b" is refused just like "-d a -d b". The kind
      // below is set only together with the file and so always describes it.
      if (cl.diversity.matrix_file) return fail("options -d and -s name one matrix: give one of them, once");
      cl.diversity.matrix_file = file;
      cl.diversity.matrix_kind = arg == "-d" ? MatrixKind::kDistance : MatrixKind::kSimilarity;
      continue;
    }
    if (arg == "-a" || arg == "-b") {
      if (i + 1 == args.size()) return fail("option " + std::string(arg) + " needs a number");
      const std::string_view value = args[++i];
      double x = 0;
      // from_chars stops at the first character that does not fit, so success alone is not enough:
      // "1.5x" gives 1.5 with end at the x. Comparing end with the end of the text refuses it.
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), x);
      const bool alpha = arg == "-a";
      // The isfinite test is needed because from_chars also reads "inf" and "nan" as doubles. Zero
      // is allowed for -a only: "-a 0" passes, "-b 0" is refused.
      if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !std::isfinite(x) ||
          x < 0 || (!alpha && x == 0)) {
        return fail(std::string("option ") + (alpha ? "-a needs a number 0 or more" : "-b needs a number above 0") +
                    ", not \"" + std::string(value) + "\"");
      }
      std::optional<double>& target = alpha ? cl.diversity.alpha : cl.diversity.beta;
      if (target) return fail("option " + std::string(arg) + " is given twice");
      target = x;
      continue;
    }
    if (arg == "-q") {
      if (i + 1 == args.size()) return fail("option -q needs a list of orders, such as 0,1,2,inf");
      // A non-empty list can stand for "already given" because each pass of the loop below either
      // adds an order or fails, so an accepted -q leaves at least one.
      if (!cl.diversity.orders.empty()) return fail("option -q is given twice");
      const std::string_view list = args[++i];
      std::size_t pos = 0;
      for (;;) {
        // Without a further comma find gives npos, which min turns into the end of the list. For
        // "0,1,inf" the items are [0,1), [2,3) and [4,7); 7 is the length, so the loop ends there.
        // For "0,1," the last pos is 4, equal to the length, and the empty item is refused.
        const std::size_t end = std::min(list.find(',', pos), list.size());
        const std::string_view item = list.substr(pos, end - pos);
        double q = 0;
        // Infinity is accepted in these three spellings only. Others that from_chars understands,
        // such as "infinity", fail the isfinite test below.
        if (item == "inf" || item == "Inf" || item == "INF") {
          q = std::numeric_limits<double>::infinity();
        } else {
          const auto [stop, ec] = std::from_chars(item.data(), item.data() + item.size(), q);
          if (item.empty() || ec != std::errc() || stop != item.data() + item.size() || !std::isfinite(q) || q < 0) {
            return fail("option -q needs orders 0 or more or inf, separated by commas, not \"" + std::string(item) +
                        "\"");
          }
        }
        // Orders are compared as numbers, not as text, so "1,1.0" and "inf,INF" are refused as
        // repeats.
        for (const double given : cl.diversity.orders) {
          if (given == q) return fail("option -q names the order " + std::string(item) + " twice");
        }
        cl.diversity.orders.push_back(q);
        if (end == list.size()) break;
        pos = end + 1;
      }
      continue;
    }
    // Takes both "-j4" and "-j 4". Everything that begins with -j ends up here, so "-jx" is
    // reported as a bad number, not as an unknown argument.
    if (arg.starts_with("-j")) {
      std::string_view value = arg.substr(2);
      if (value.empty()) {
        if (i + 1 == args.size()) return fail("option -j needs a number of threads");
        value = args[++i];
      }
      unsigned n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // Zero is refused because a threads value of 0 stands for all cores, which is what leaving
      // -j out gives. A minus sign or a number too large for unsigned shows up in ec.
      if (ec != std::errc() || end != value.data() + value.size() || n == 0 || n > 1024) {
        return fail("option -j needs a number of threads from 1 to 1024, not \"" + std::string(value) + "\"");
      }
      if (threads_given) return fail("option -j is given twice");
      threads_given = true;
      cl.threads = n;
      continue;
    }
    // Short options cannot be joined: "-tc" matches no branch above and is refused, as is a bare
    // file name.
    return fail("unknown argument \"" + std::string(arg) + "\"");
  }
  // The rules between options wait until all arguments are read; inside the loop, "-l names.txt
  // -c" would fail because -c had not been seen yet. When several rules are broken, the first one
  // here is reported.
  if (cl.labels && !cl.csv) return fail("option -l (labels) goes with -c: only the csv output has labels");
  if (cl.triples && !cl.input) return fail("option -t needs the input file, -i FILE");
  if (cl.diversity.ExtraColumns() && !cl.csv) {
    return fail("options -a, -b and -q add columns to the csv output: give -c too");
  }
  if (cl.diversity.row_names_file && !cl.diversity.matrix_file) {
    return fail("option -r (row names) goes with -d or -s: only a matrix is matched by name");
  }
  if (cl.diversity.row_names_file && cl.triples) {
    return fail("option -r names the rows of a grid; triples name their own rows");
  }
  return cl;
}

namespace {

// The default input as the help states it; the path itself is decided by
// DefaultInputPath below, on the same platform test.
#ifdef _WIN32
constexpr const char* kDefaultInputHelp = "C:\\temp\\f3.txt, where plurimet-console writes it";
#else
constexpr const char* kDefaultInputHelp =
    "f3.txt in $TMPDIR, or in /tmp when TMPDIR\n"
    "              is unset or empty";
#endif

}  // namespace

// The defaults, limits and option rules are spelled out again in this text, apart from the input
// path inserted below. A change to the parser or to the default names has to be made here too.
std::string UsageText() {
  return "Usage: plurimet [-i FILE] [-o FILE] [-t] [-c [-l FILE]] [-j N]\n"
         "         [-d FILE | -s FILE [-r FILE]] [-a ALPHA] [-b BETA] [-q LIST]\n"
         "Computes twelve diversity measures for every column of a matrix of counts.\n"
         "\n"
         "  -i FILE     the counts: one line per row, integers separated by commas\n"
         "              (default: " + std::string(kDefaultInputHelp) + ")\n"
         "  -t, --triples\n"
         "              the input holds one triple row,column,count per line (names or\n"
         "              numbers; repeated pairs add up); needs -i\n"
         "  -o FILE     the results (default: results2.txt, or plurimet.csv with -c)\n"
         "  -c, --csv   write the results as plurimet-console's plurimet.csv: a header\n"
         "              line, then per column its label, the measures and its number\n"
         "  -l, --labels FILE\n"
         "              the labels for -c, one per line, one per column (default: the\n"
         "              column names of the triples, or v1, v2, ...)\n"
         "  -j N        use N threads (default: all cores); the results are the same\n"
         "  -d FILE     distances between the categories, from 0 to 1, in place of\n"
         "              1 - the cosines of the rows: a square CSV with the names in the\n"
         "              first line and column, or triples category,category,distance\n"
         "              (pairs not listed: distance 1). RAO, TRUE, DISPAR, DIV and\n"
         "              DIV_STAR then use them\n"
         "  -s FILE     the same as similarities (s = 1 - d; pairs not listed: 0)\n"
         "  -r FILE     names of the grid's rows, one per line, to match the matrix's\n"
         "              categories (default: triples by their names, a grid by position)\n"
         "  -a ALPHA, -b BETA\n"
         "              add the column RAO_A<ALPHA>_B<BETA>: the sum over pairs i != j\n"
         "              of d_ij^ALPHA (p_i p_j)^BETA (default 1 and 1: RAO); needs -c\n"
         "  -q LIST     orders such as 0,1,2,inf: add the columns DZ_<q>, diversity of\n"
         "              order q with the similarities, and HILL_<q>; needs -c\n"
         "  -h, --help  show this text\n"
         "  --version   show the version\n"
         "\n"
         "Each result line holds DIV_STAR,DIV,TRUE,RAO,SIMPSON,SHANNON,VARIETY,\n"
         "DISPAR,GINI,N_GINI,SUM,NSUB. On bad input the engine names the file, line\n"
         "and column, empties the result file and exits with status 1. A wrong\n"
         "command line changes no file and exits with status 2.\n"
         "PLURIMET_KERNELS=generic keeps it to the kernels every x86-64 runs.\n";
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
  // TempDirFrom never returns an empty string, which back() requires. "/data" and "/data/" both
  // lead to "/data/f3.txt".
  if (dir.back() != '/') dir += '/';
  return dir + "f3.txt";
#endif
}

}  // namespace pm::engine
