// Command-line parsing and the default input path.
#include "engine/program/command_line.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace pm::engine {
namespace {

// Taking a vector by value lets a test pass a braced list of literals. The views point into those
// literals, which live as long as the program.
CommandLine Parse(std::vector<std::string_view> args) { return ParseCommandLine(args); }

TEST(CommandLine, ParsesTheOptions) {
  EXPECT_EQ(Parse({}).action, CommandLine::Action::kRun);
  const CommandLine both = Parse({"-o", "out.txt", "-i", "in.txt"});
  EXPECT_EQ(both.action, CommandLine::Action::kRun);
  EXPECT_EQ(both.input, "in.txt");
  EXPECT_EQ(both.output, "out.txt");
  // Help is chosen although a complete -i option comes before it, so the action does not stay at
  // kRun once --help is met.
  EXPECT_EQ(Parse({"-i", "x", "--help"}).action, CommandLine::Action::kHelp);
  EXPECT_EQ(Parse({"--version"}).action, CommandLine::Action::kVersion);
  // In order: an option without its value, an empty value, an option given twice, a stray word,
  // and an unknown option.
  for (const auto& bad : std::vector<std::vector<std::string_view>>{
           {"-o"}, {"-i", ""}, {"-i", "a", "-i", "b"}, {"extra"}, {"-x"}}) {
    EXPECT_EQ(Parse(bad).action, CommandLine::Action::kUsageError) << bad[0];
  }
}

TEST(CommandLine, ParsesTheDiversityOptions) {
  const CommandLine cl = Parse({"-c", "-d", "dist.csv", "-a", "0.5", "-b", "2", "-q", "0,1,2.5,inf", "-r", "rows"});
  ASSERT_EQ(cl.action, CommandLine::Action::kRun) << cl.error;
  EXPECT_EQ(cl.diversity.matrix_file, "dist.csv");
  EXPECT_EQ(cl.diversity.matrix_kind, MatrixKind::kDistance);
  // Exact comparison is right here, since 0.5, 2 and 2.5 have exact binary forms.
  EXPECT_EQ(cl.diversity.alpha, 0.5);
  EXPECT_EQ(cl.diversity.beta, 2.0);
  EXPECT_EQ(cl.diversity.orders, (std::vector<double>{0, 1, 2.5, std::numeric_limits<double>::infinity()}));
  EXPECT_EQ(cl.diversity.row_names_file, "rows");
  EXPECT_EQ(Parse({"-s", "s.csv"}).diversity.matrix_kind, MatrixKind::kSimilarity);
  // Each text is compared whole. The quoted part is the piece at fault and not the full argument:
  // "1,,2" is split at its commas and the empty middle piece is shown. Orders are compared as
  // numbers, so 2 and 2.0 clash, and the message repeats the second spelling.
  struct Case {
    std::vector<std::string_view> args;
    const char* error;
  } const cases[] = {
      {{"-q", "2"}, "options -a, -b and -q add columns to the csv output: give -c too"},
      {{"-c", "-q", "1,,2"}, "option -q needs orders 0 or more or inf, separated by commas, not \"\""},
      {{"-c", "-q", "2,inf,2.0"}, "option -q names the order 2.0 twice"},
      {{"-c", "-q", "-1"}, "option -q needs orders 0 or more or inf, separated by commas, not \"-1\""},
      {{"-c", "-b", "0"}, "option -b needs a number above 0, not \"0\""},
      {{"-c", "-a", "nan"}, "option -a needs a number 0 or more, not \"nan\""},
      {{"-d", "a", "-s", "b"}, "options -d and -s name one matrix: give one of them, once"},
      {{"-r", "rows"}, "option -r (row names) goes with -d or -s: only a matrix is matched by name"},
      {{"-t", "-i", "t", "-s", "s", "-r", "rows"}, "option -r names the rows of a grid; triples name their own rows"},
      {{"-s"}, "option -s needs a file name"},
  };
  for (const Case& c : cases) {
    const CommandLine bad = Parse(c.args);
    EXPECT_EQ(bad.action, CommandLine::Action::kUsageError) << c.error;
    EXPECT_EQ(bad.error, c.error);
  }
}

#ifdef _WIN32
// On Windows the input is where the front end writes it, whatever TMPDIR
// says, and the help names that path and no variable.
TEST(CommandLine, InputIsTheFixedPathOnWindows) {
  // A TMPDIR value is passed in the second call to show that it has no effect on this platform.
  EXPECT_EQ(DefaultInputPath(std::nullopt), "C:\\temp\\f3.txt");
  EXPECT_EQ(DefaultInputPath(std::string("D:\\scratch")), "C:\\temp\\f3.txt");
  const std::string help = UsageText();
  EXPECT_NE(help.find("(default: C:\\temp\\f3.txt"), std::string::npos) << help;
  EXPECT_EQ(help.find("TMPDIR"), std::string::npos) << help;
}
#else
TEST(CommandLine, InputIsF3InTheTemporaryDirectory) {
  EXPECT_EQ(DefaultInputPath(std::nullopt), "/tmp/f3.txt");
  // A TMPDIR that is set but empty counts as not set. Otherwise the path would become /f3.txt, in
  // the root directory.
  EXPECT_EQ(DefaultInputPath(std::string()), "/tmp/f3.txt");
  EXPECT_EQ(DefaultInputPath(std::string("/var/scratch")), "/var/scratch/f3.txt");
  // A slash already at the end of the directory is not doubled.
  EXPECT_EQ(DefaultInputPath(std::string("/var/scratch/")), "/var/scratch/f3.txt");
  const std::string help = UsageText();
  // The line feed in the searched text pins where the help line breaks, so rewrapping the help
  // means changing this string as well.
  EXPECT_NE(help.find("(default: f3.txt in $TMPDIR, or in /tmp when TMPDIR\n"), std::string::npos)
      << help;
  EXPECT_EQ(help.find("C:\\temp"), std::string::npos) << help;
}
#endif

TEST(CommandLine, HelpLinesFitAnEightyColumnConsole) {
  std::string line;
  for (const char c : UsageText()) {
    if (c == '\n') {
      // The limit is 79 and not 80 because a console may wrap as soon as its last column is
      // filled, which would leave an empty line after a full one.
      EXPECT_LE(line.size(), 79u) << line;
      line.clear();
    } else {
      line += c;
    }
  }
}

}  // namespace
}  // namespace pm::engine
