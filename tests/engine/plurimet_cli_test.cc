// The plurimet executable as the front end and users start it: default and
// explicit paths, options, exit status, and the emptied result file on every
// failure.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const char kExample[] = "5,0,1\r\n3,2,0\r\n0,4,2\r\n2,0,0";
const char kExampleResults[] =
    "0.074295318,0.055721,1.086095,0.079270,0.620000,1.029653,0.750000,0.123826,0.400000,"
    "0.200000,10,3\r\n"
    "0.209942109,0.104971,1.288557,0.223938,0.444444,0.636514,0.500000,0.503861,0.583333,"
    "0.166667,6,2\r\n"
    "0.380122583,0.190061,1.681984,0.405464,0.444444,0.636514,0.500000,0.912294,0.583333,"
    "0.166667,3,2\r\n";

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class PlurimetCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("plurimet-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "work");
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs plurimet in work/ with TMPDIR=tmp/ and no terminal; returns the exit
  // status, with standard output and error in out_ and err_.
  // shell_setup runs first in the engine's own subshell (limits, traps);
  // standard error passes through a pipe so that such limits spare it.
  int Run(const std::string& args, const std::string& shell_setup = "") {
    const std::string command = "cd " + Quote((dir_ / "work").string()) + " && (" + shell_setup +
                                " TMPDIR=" + Quote((dir_ / "tmp").string()) + " exec " +
                                Quote(PLURIMET_EXECUTABLE) + " " + args + " </dev/null >" +
                                Quote((dir_ / "out").string()) + ") 2>&1 | cat >" +
                                Quote((dir_ / "err").string()) + "; exit ${PIPESTATUS[0]}";
    const int status = std::system(("bash -c " + Quote(command)).c_str());
    out_ = Read(dir_ / "out");
    err_ = Read(dir_ / "err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
  std::string out_;
  std::string err_;
};

TEST_F(PlurimetCli, ReadsF3InTheTempDirAndWritesResults2Here) {
  Write(dir_ / "tmp" / "f3.txt", kExample);
  Write(dir_ / "work" / "results2.txt", "placeholder\r\n");
  EXPECT_EQ(Run(""), 0) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), kExampleResults);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(out_, "");
}

TEST_F(PlurimetCli, TakesInputAndOutputFromOptions) {
  Write(dir_ / "work" / "m.txt", kExample);
  EXPECT_EQ(Run("-i m.txt -o r.txt"), 0) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "r.txt"), kExampleResults);
  EXPECT_FALSE(fs::exists(dir_ / "work" / "results2.txt"));
}

TEST_F(PlurimetCli, EmptiesTheResultsAndNamesTheFaultOnBadInput) {
  struct Case {
    const char* input;
    const char* message;
  } const cases[] = {
      {"5,0,1\r\n3,***,0", "f3.txt, line 2, column 2: value \"***\" is not a count"},
      {"5,0,1\r\n3,-2,0", "f3.txt, line 2, column 2: negative count \"-2\""},
      {"5,0,1\r\n3,2", "f3.txt, line 2, column 3: the line ends after 2 values"},
      {"", "f3.txt, line 1: the file is empty"},
      {"5,0,1\r\n3,0,0", "f3.txt, column 2: the column's counts sum to 0"},
  };
  for (const Case& c : cases) {
    Write(dir_ / "tmp" / "f3.txt", c.input);
    Write(dir_ / "work" / "results2.txt", kExampleResults);  // stale results
    EXPECT_EQ(Run(""), 1) << c.input;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_NE(err_.find("no results; results2.txt is empty."), std::string::npos) << err_;
    EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), "") << c.input;
  }
}

TEST_F(PlurimetCli, EmptiesTheResultsWhenTheInputIsMissing) {
  Write(dir_ / "work" / "results2.txt", kExampleResults);
  EXPECT_EQ(Run(""), 1);
  EXPECT_NE(err_.find("cannot open the input file"), std::string::npos) << err_;
  EXPECT_NE(err_.find("f3.txt: No such file or directory"), std::string::npos) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), "");
}

TEST_F(PlurimetCli, EmptiesTheResultsWhenTheyCannotBeWritten) {
  // A file-size limit of 0 makes the write fail (EFBIG, SIGXFSZ ignored).
  Write(dir_ / "tmp" / "f3.txt", kExample);
  EXPECT_EQ(Run("", "ulimit -f 0; trap '' XFSZ; "), 1);
  EXPECT_NE(err_.find("cannot write the result file results2.txt"), std::string::npos) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), "");
}

TEST_F(PlurimetCli, RefusesToOverwriteItsInput) {
  Write(dir_ / "work" / "m.txt", kExample);
  EXPECT_EQ(Run("-i m.txt -o ./m.txt"), 1);
  EXPECT_NE(err_.find("is the input file"), std::string::npos) << err_;
  EXPECT_EQ(err_.find("is empty"), std::string::npos) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "m.txt"), kExample);
}

TEST_F(PlurimetCli, AnswersHelpAndVersionWithoutTouchingFiles) {
  Write(dir_ / "work" / "results2.txt", kExampleResults);
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_EQ(out_.rfind("Usage: plurimet [-i FILE] [-o FILE]\n", 0), 0u) << out_;
  EXPECT_EQ(Run("-h"), 0);
  EXPECT_NE(out_.find("--version"), std::string::npos);
  EXPECT_EQ(Run("--version"), 0);
  EXPECT_EQ(out_, std::string("plurimet ") + PLURIMET_VERSION + "\n");
  EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), kExampleResults);
}

TEST_F(PlurimetCli, RejectsUnknownArgumentsAndEmptiesTheResults) {
  Write(dir_ / "work" / "results2.txt", kExampleResults);
  EXPECT_EQ(Run("--fast"), 2);
  EXPECT_NE(err_.find("unknown argument \"--fast\""), std::string::npos) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), "");
  EXPECT_EQ(Run("-i"), 2);
  EXPECT_NE(err_.find("option -i needs a file name"), std::string::npos) << err_;
}

}  // namespace
