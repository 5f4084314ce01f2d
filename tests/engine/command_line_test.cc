// Command-line parsing and the default input path.
#include "engine/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace pm::engine {
namespace {

CommandLine Parse(std::vector<std::string_view> args) { return ParseCommandLine(args); }

TEST(CommandLine, ParsesTheOptions) {
  EXPECT_EQ(Parse({}).action, CommandLine::Action::kRun);
  const CommandLine both = Parse({"-o", "out.txt", "-i", "in.txt"});
  EXPECT_EQ(both.action, CommandLine::Action::kRun);
  EXPECT_EQ(both.input, "in.txt");
  EXPECT_EQ(both.output, "out.txt");
  EXPECT_EQ(Parse({"-i", "x", "--help"}).action, CommandLine::Action::kHelp);
  EXPECT_EQ(Parse({"--version"}).action, CommandLine::Action::kVersion);
  for (const auto& bad : std::vector<std::vector<std::string_view>>{
           {"-o"}, {"-i", ""}, {"-i", "a", "-i", "b"}, {"extra"}, {"-x"}}) {
    EXPECT_EQ(Parse(bad).action, CommandLine::Action::kUsageError) << bad[0];
  }
}

#ifdef _WIN32
// On Windows the input is where the front end writes it, whatever TMPDIR
// says, and the help names that path and no variable.
TEST(CommandLine, InputIsTheFixedPathOnWindows) {
  EXPECT_EQ(DefaultInputPath(std::nullopt), "C:\\temp\\f3.txt");
  EXPECT_EQ(DefaultInputPath(std::string("D:\\scratch")), "C:\\temp\\f3.txt");
  const std::string help = UsageText();
  EXPECT_NE(help.find("(default: C:\\temp\\f3.txt"), std::string::npos) << help;
  EXPECT_EQ(help.find("TMPDIR"), std::string::npos) << help;
}
#else
TEST(CommandLine, InputIsF3InTheTemporaryDirectory) {
  EXPECT_EQ(DefaultInputPath(std::nullopt), "/tmp/f3.txt");
  EXPECT_EQ(DefaultInputPath(std::string()), "/tmp/f3.txt");
  EXPECT_EQ(DefaultInputPath(std::string("/var/scratch")), "/var/scratch/f3.txt");
  EXPECT_EQ(DefaultInputPath(std::string("/var/scratch/")), "/var/scratch/f3.txt");
  const std::string help = UsageText();
  EXPECT_NE(help.find("(default: f3.txt in $TMPDIR, or in /tmp when TMPDIR\n"), std::string::npos)
      << help;
  EXPECT_EQ(help.find("C:\\temp"), std::string::npos) << help;
}
#endif

TEST(CommandLine, HelpLinesFitAnEightyColumnConsole) {
  std::string line;
  for (const char c : UsageText()) {
    if (c == '\n') {
      EXPECT_LE(line.size(), 79u) << line;
      line.clear();
    } else {
      line += c;
    }
  }
}

}  // namespace
}  // namespace pm::engine
