// The plurimet executable as the front end and users start it: default and
// explicit paths, options, exit status, and the emptied result file on every
// failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Four rows (categories) by three columns (units), with CRLF between rows and no line end after
// the last row.
const char kExample[] = "5,0,1\r\n3,2,0\r\n0,4,2\r\n2,0,0";
// One line per column of the input, twelve fields each. The first column 5, 3, 0, 2 has the sum 10
// and 3 nonzero counts, the last two fields; its fifth field, SIMPSON, is 1 - (25 + 9 + 4) / 100 =
// 0.62.
const char kExampleResults[] =
    "0.297181272,0.055721,1.086095,0.079270,0.620000,1.029653,0.750000,0.123826,0.400000,"
    "0.200000,10,3\r\n"
    "0.839768436,0.104971,1.288557,0.223938,0.444444,0.636514,0.500000,0.503861,0.583333,"
    "0.166667,6,2\r\n"
    "1.520490330,0.190061,1.681984,0.405464,0.444444,0.636514,0.500000,0.912294,0.583333,"
    "0.166667,3,2\r\n";

// Makes one shell word of any text. A single quote cannot stand inside single quotes, so each one
// closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class PlurimetCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() /
           ("plurimet-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left, so that a test does not see
    // stale files.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "work");
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void Write(const fs::path& path, const std::string& bytes) {
    // Binary mode keeps CRLF as written on any platform. The temporary stream closes at the end of
    // the statement, so the bytes are in the file before the engine starts.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string; where it matters whether the file
  // exists, a test asks fs::exists.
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
    // Standard output goes to its file inside the parentheses, so just standard error enters the
    // pipe to cat. exec replaces the subshell with the engine, and PIPESTATUS[0] returns its
    // status instead of cat's. shell_setup stands directly before the TMPDIR assignment: commands
    // in it must end with a semicolon, while a bare NAME=value becomes one more variable in the
    // engine's environment.
    const std::string command = "cd " + Quote((dir_ / "work").string()) + " && (" + shell_setup +
                                " TMPDIR=" + Quote((dir_ / "tmp").string()) + " exec " +
                                Quote(PLURIMET_EXECUTABLE) + " " + args + " </dev/null >" +
                                Quote((dir_ / "out").string()) + ") 2>&1 | cat >" +
                                Quote((dir_ / "err").string()) + "; exit ${PIPESTATUS[0]}";
    // std::system uses sh, but PIPESTATUS belongs to bash, so the whole command is quoted a second
    // time and handed to bash.
    const int status = std::system(("bash -c " + Quote(command)).c_str());
    out_ = Read(dir_ / "out");
    err_ = Read(dir_ / "err");
    // An engine killed by a signal shows up as 128 plus the signal number, as bash reports it; -1
    // means that the outer shell itself did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
  std::string out_;
  std::string err_;
};

TEST_F(PlurimetCli, ReadsF3InTheTempDirAndWritesResults2Here) {
  Write(dir_ / "tmp" / "f3.txt", kExample);
  // The old content checks that the results replace the file rather than being added to it.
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
  // Naming an output replaces the default one, so the default file must not appear at all.
  EXPECT_FALSE(fs::exists(dir_ / "work" / "results2.txt"));
}

TEST_F(PlurimetCli, EmptiesTheResultsAndNamesTheFaultOnBadInput) {
  // Lines and columns count from 1. A short line is reported at the first column it lacks: two
  // values in a three-column matrix give column 3. A column that sums to 0 is a fault of the whole
  // column, so that message names no line.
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
  // tmp/f3.txt is deliberately not written; the stale results must still be emptied, so that
  // nobody takes them for this run's.
  Write(dir_ / "work" / "results2.txt", kExampleResults);
  EXPECT_EQ(Run(""), 1);
  EXPECT_NE(err_.find("cannot open the input file"), std::string::npos) << err_;
  EXPECT_NE(err_.find("f3.txt: No such file or directory"), std::string::npos) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), "");
}

TEST_F(PlurimetCli, EmptiesTheResultsWhenTheyCannotBeWritten) {
  // A file-size limit of 0 makes the write fail (EFBIG, SIGXFSZ ignored).
  Write(dir_ / "tmp" / "f3.txt", kExample);
  // An ignored signal stays ignored across exec, so the engine gets a failed write that it can
  // report with status 1, instead of being killed. Emptying the file is still possible under the
  // limit, since it adds no bytes.
  EXPECT_EQ(Run("", "ulimit -f 0; trap '' XFSZ; "), 1);
  EXPECT_NE(err_.find("cannot write the result file results2.txt"), std::string::npos) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), "");
}

TEST_F(PlurimetCli, EndsTheResultFileWhereItsOwnResultsEnd) {
  // Another writer puts longer text into results2.txt after the engine
  // emptied it (a second engine in the same folder): the file still ends
  // where this run's results end. The input is a FIFO, so that the engine
  // waits for it with results2.txt already emptied.
  const fs::path fifo = dir_ / "tmp" / "f3.txt";
  const fs::path results = dir_ / "work" / "results2.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Write(results, "placeholder");
  // Run waits for the engine to end, but this test must act while it is running, so it starts the
  // engine itself.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child leaves through _exit, which skips the exit handlers and stream buffers copied from
    // the test process.
    if (::chdir((dir_ / "work").c_str()) != 0) ::_exit(126);
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    // The child's output is discarded; the test judges by the result file and the exit status.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(PLURIMET_EXECUTABLE, "plurimet", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The engine opens its input first (this open waits for it), then
  // empties its result file before it reads a byte.
  const int in = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(in, 0);
  int status = 0;
  // Size 0 is the sign that the engine has passed the point where it empties the file. Writing
  // before that would let the engine wipe the longer text, and the test would prove nothing.
  while (fs::file_size(results) != 0) {
    // With WNOHANG, waitpid returns 0 while the child runs. Without this check, an engine that
    // ended early would leave the loop spinning for ever.
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the engine ended before it emptied results2.txt";
    std::this_thread::yield();
  }
  // Far longer than the expected results, so if the engine merely wrote over the start, nines
  // would remain after its last line.
  const std::string other(5000, '9');
  // Opened without O_TRUNC, at offset 0, like another writer whose text is already going into the
  // file.
  const int out = ::open(results.c_str(), O_WRONLY);
  ASSERT_GE(out, 0);
  ASSERT_EQ(::write(out, other.data(), other.size()), static_cast<ssize_t>(other.size()));
  ::close(out);
  const std::string input = kExample;
  // The input is sent after the other text is in place, so the engine writes its results last.
  // Closing the FIFO then gives the engine the end of its input.
  ASSERT_EQ(::write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read(results), kExampleResults);
}

TEST_F(PlurimetCli, RefusesToOverwriteItsInput) {
  Write(dir_ / "work" / "m.txt", kExample);
  // The output is the same file spelled differently, so comparing the two names as text would not
  // notice it.
  EXPECT_EQ(Run("-i m.txt -o ./m.txt"), 1);
  EXPECT_NE(err_.find("is the input file"), std::string::npos) << err_;
  // This failure is the exception to emptying the output: the file is the user's input, so it is
  // kept, and the message must not say that it is empty.
  EXPECT_EQ(err_.find("is empty"), std::string::npos) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "m.txt"), kExample);
}

TEST_F(PlurimetCli, AnswersHelpAndVersionWithoutTouchingFiles) {
  Write(dir_ / "work" / "results2.txt", kExampleResults);
  EXPECT_EQ(Run("--help"), 0);
  // rfind at position 0 requires the usage line to be the very start of standard output.
  EXPECT_EQ(out_.rfind("Usage: plurimet [-i FILE] [-o FILE] [-t] [-c [-l FILE]] [-j N]\n", 0), 0u) << out_;
  EXPECT_EQ(Run("-h"), 0);
  EXPECT_NE(out_.find("--version"), std::string::npos);
  EXPECT_EQ(Run("--version"), 0);
  EXPECT_EQ(out_, std::string("plurimet ") + PLURIMET_VERSION + "\n");
  EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), kExampleResults);
}

TEST_F(PlurimetCli, RejectsUnknownArgumentsWithoutTouchingAnyFile) {
  Write(dir_ / "work" / "results2.txt", kExampleResults);
  // Status 2 marks a wrong command line, found before any file is touched; status 1 marks a run
  // that failed.
  EXPECT_EQ(Run("--fast"), 2);
  EXPECT_NE(err_.find("unknown argument \"--fast\""), std::string::npos) << err_;
  EXPECT_NE(err_.find("no file was changed"), std::string::npos) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), kExampleResults);
  EXPECT_EQ(Run("-i"), 2);
  EXPECT_NE(err_.find("option -i needs a file name"), std::string::npos) << err_;
}

// A wrong command line is refused before any file is opened: neither the
// input nor the label file named as the output, nor a result file the
// command line never named, loses a byte.
TEST_F(PlurimetCli, AWrongCommandLineDestroysNoFile) {
  // Each line has one or more faults: a bad thread count, an unknown option, -l without -c, or -i
  // without a name. In most of them -o comes before the fault, which would catch an output emptied
  // while the arguments are still being read. In "-j0 -o mine.txt" the fault comes first, and
  // neither mine.txt nor the default results2.txt may suffer.
  const char* const cases[] = {
      "-i x.txt -o x.txt -j0",         "-i x.txt -o x.txt --bogus",
      "-i x.txt -o x.txt -l lab.txt",  "-i x.txt -c -l lab.txt -o lab.txt -j 0",
      "-j0 -o mine.txt",               "-o x.txt -i",
      "--bogus -o x.txt",              "-i x.txt -o x.txt -j 1025",
  };
  for (const char* args : cases) {
    // All four files are written afresh for each case, so damage done by one case cannot hide in
    // or spill over to the next.
    Write(dir_ / "work" / "x.txt", kExample);
    Write(dir_ / "work" / "lab.txt", "A\nB\nC\n");
    Write(dir_ / "work" / "mine.txt", "mine");
    Write(dir_ / "work" / "results2.txt", kExampleResults);
    EXPECT_EQ(Run(args), 2) << args;
    EXPECT_NE(err_.find("no file was changed"), std::string::npos) << err_;
    EXPECT_EQ(Read(dir_ / "work" / "x.txt"), kExample) << args;
    EXPECT_EQ(Read(dir_ / "work" / "lab.txt"), "A\nB\nC\n") << args;
    EXPECT_EQ(Read(dir_ / "work" / "mine.txt"), "mine") << args;
    EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), kExampleResults) << args;
  }
}

// Devices and pipes are written to like files; a failed run sends nothing.
TEST_F(PlurimetCli, WritesToDevicesAndPipes) {
  Write(dir_ / "work" / "m.txt", kExample);
  EXPECT_EQ(Run("-i m.txt -o /dev/null"), 0) << err_;
  EXPECT_EQ(err_, "");
  // Run sends standard output to a regular file; here it is a real pipe, so /dev/stdout names
  // something that cannot be truncated or measured like a file. The status is again the engine's,
  // not cat's.
  const auto piped = [this](const std::string& args) {
    const std::string command = "cd " + Quote((dir_ / "work").string()) + " && " + Quote(PLURIMET_EXECUTABLE) +
                                " " + args + " </dev/null 2>" + Quote((dir_ / "err").string()) + " | cat >" +
                                Quote((dir_ / "piped").string()) + "; exit ${PIPESTATUS[0]}";
    const int status = std::system(("bash -c " + Quote(command)).c_str());
    err_ = Read(dir_ / "err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(piped("-i m.txt -o /dev/stdout"), 0) << err_;
  EXPECT_EQ(Read(dir_ / "piped"), kExampleResults);
  Write(dir_ / "work" / "bad.txt", "5,0,1\r\n3,x,0");
  EXPECT_EQ(piped("-i bad.txt -o /dev/stdout"), 1);
  EXPECT_NE(err_.find("bad.txt, line 2, column 2"), std::string::npos) << err_;
  // What has gone into a pipe cannot be emptied, so the message must not claim it.
  EXPECT_EQ(err_.find("is empty"), std::string::npos) << err_;
  // The fault is in the second line, yet nothing at all arrived: output starts after the input has
  // been read in full.
  EXPECT_EQ(Read(dir_ / "piped"), "");
}

// The example as triples with names; the column names become the labels.
const char kExampleTriples[] =
    "r1,A,5\nr2,B,2\nr1,C,1\nr2,A,3\nr3,B,4\nr3,C,2\nr4,A,1\nr4,A,1\n";
// Begins after the first label, because the tests put "A" or "Alpha" in front. Each row is a line
// of kExampleResults with its label before it and its number, from 1, after it. The last row has
// no line end.
const char kExampleCsvBody[] =
    ",0.297181272,0.055721,1.086095,0.079270,0.620000,1.029653,0.750000,0.123826,0.400000,"
    "0.200000,10,3,1\r\n"
    "\"B\",0.839768436,0.104971,1.288557,0.223938,0.444444,0.636514,0.500000,0.503861,0.583333,"
    "0.166667,6,2,2\r\n"
    "\"C\",1.520490330,0.190061,1.681984,0.405464,0.444444,0.636514,0.500000,0.912294,0.583333,"
    "0.166667,3,2,3";
const char kCsvHeader[] =
    "\"LABEL\",\"DIV_STAR\",\"DIV\",\"TRUE\",\"RAO\",\"SIMPSON\",\"SHANNON\",\"VARIETY\","
    "\"DISPAR\",\"GINI\",\"N_GINI\",\"SUM\",\"NSUB\",\"VERTEXNR\"\r\n";

TEST_F(PlurimetCli, ReadsTriplesAndWritesTheFrontEndsCsv) {
  Write(dir_ / "work" / "t.txt", kExampleTriples);
  // The triples give the grid's results exactly. r4,A appears twice with count 1, and the two add
  // up to the 2 in the grid's last row; the pairs not listed count as 0.
  EXPECT_EQ(Run("-t -i t.txt"), 0) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), kExampleResults);
  // With -c and no -o, the default output is plurimet.csv instead of results2.txt.
  EXPECT_EQ(Run("-t -i t.txt -c"), 0) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "plurimet.csv"), std::string(kCsvHeader) + "\"A\"" + kExampleCsvBody);

  // From the grid with a label file; without one the labels are v1, v2, ...
  Write(dir_ / "work" / "m.txt", kExample);
  // The blanks after Alpha are not part of the label, and the last label needs no line end.
  Write(dir_ / "work" / "labels.txt", "Alpha  \r\nB\nC");
  EXPECT_EQ(Run("-i m.txt -c -l labels.txt -o out.csv"), 0) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "out.csv"), std::string(kCsvHeader) + "\"Alpha\"" + kExampleCsvBody);
  EXPECT_EQ(Run("-i m.txt --csv"), 0) << err_;
  // Just the beginning is compared, since the later labels differ from those in kExampleCsvBody.
  const std::string start = std::string(kCsvHeader) + "\"v1\",0.297181272,";
  EXPECT_EQ(Read(dir_ / "work" / "plurimet.csv").substr(0, start.size()), start);
}

// The same printed results whatever the number of threads and with the
// kernels every x86-64 runs forced.
TEST_F(PlurimetCli, PrintsTheSameResultsForAnyThreadsAndKernels) {
  std::string text;
  // A fixed seed gives the same matrix on each run. The multiplication below wraps modulo 2^64,
  // which is well defined for unsigned integers.
  std::uint64_t seed = 7;
  for (int i = 0; i < 600; ++i) {
    if (i > 0) text += "\r\n";
    for (int k = 0; k < 150; ++k) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      const unsigned v = (seed >> 33) % 100;
      // Of the 100 values of v, 55 give 0, 40 give a small count from 1 to 5, and 5 give a large
      // one: v = 97 in row 10 gives 97010. The matrix thus mixes zeros, many equal counts and
      // large counts.
      text += (k > 0 ? "," : "") + std::to_string(v < 55 ? 0 : v < 95 ? v % 5 + 1 : v * 1000 + i);
    }
  }
  Write(dir_ / "work" / "m.txt", text);
  ASSERT_EQ(Run("-i m.txt -o r1.txt -j 1"), 0) << err_;
  ASSERT_EQ(Run("-i m.txt -o r2.txt -j2"), 0) << err_;
  // No semicolon follows the assignment, so it joins TMPDIR in front of exec and reaches the
  // engine as an environment variable.
  ASSERT_EQ(Run("-i m.txt -o r3.txt", "PLURIMET_KERNELS=generic"), 0) << err_;
  const std::string first = Read(dir_ / "work" / "r1.txt");
  // One line per column. This also ensures that the comparisons below are not between empty files.
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 150);
  EXPECT_EQ(Read(dir_ / "work" / "r2.txt"), first);
  EXPECT_EQ(Read(dir_ / "work" / "r3.txt"), first);
}

TEST_F(PlurimetCli, EmptiesTheResultsOnBadTriplesOrLabels) {
  // The output field names the file that the arguments select: plurimet.csv with -c, results2.txt
  // without. A triple's zero-sum column is reported by its name, as it has no position in the
  // input.
  struct Case {
    const char* args;
    const char* input;
    const char* labels;
    const char* output;
    const char* message;
  } const cases[] = {
      {"-t -i t.txt", "a,b,1\na,c\n", "", "results2.txt", "t.txt, line 2: the line has 2 fields"},
      {"-t -i t.txt -c", "a,b,1\na,c,x\n", "", "plurimet.csv", "t.txt, line 2: field 3: value \"x\" is not a count"},
      {"-t -i t.txt", "a,b,1\na,c,0\n", "", "results2.txt", "t.txt, column \"c\": the column's counts sum to 0"},
      {"-i t.txt -c -l labels.txt", "1,2\r\n3,4", "one\n", "plurimet.csv",
       "labels.txt: the label file has 1 label (one per line); the matrix has 2 columns"},
      {"-i t.txt -c -l missing.txt", "1,2", "", "plurimet.csv", "cannot open the label file missing.txt"},
  };
  for (const Case& c : cases) {
    Write(dir_ / "work" / "t.txt", c.input);
    Write(dir_ / "work" / "labels.txt", c.labels);
    Write(dir_ / "work" / c.output, "stale");
    EXPECT_EQ(Run(c.args), 1) << c.args;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_EQ(Read(dir_ / "work" / c.output), "") << c.args;
  }
  // These are faults of the command line itself, not of a file's content, so the status is 2 and
  // the old results stay.
  for (const char* args : {"-t", "-l labels.txt", "-j 0", "-j x"}) {
    Write(dir_ / "work" / "results2.txt", "stale");
    EXPECT_EQ(Run(args), 2) << args;
    EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), "stale") << args;
  }
}

// The manual's worked example with a user matrix: categories A, B, C.
const char kSimilarities[] = "A,B,0.5\nB,C,0.2\n";
// The same matrix as distances, each 1 minus the similarity: A-B 0.5, B-C 0.8, and A-C 1 because
// that pair is not listed above. The diagonal is 0. It is also in the square form, so the tests
// cover both layouts.
const char kDistancesSquare[] = ",A,B,C\nA,0,0.5,1\nB,0.5,0,0.8\nC,1,0.8,0\n";

TEST_F(PlurimetCli, TakesTheUsersMatrixAndWritesExtraColumns) {
  Write(dir_ / "work" / "m.txt", "2,0\r\n1,3\r\n1,1");
  Write(dir_ / "work" / "s.csv", kSimilarities);
  Write(dir_ / "work" / "d.csv", kDistancesSquare);
  // The plain output keeps its twelve fields; RAO, TRUE, DISPAR, DIV and
  // DIV_STAR come from the matrix.
  ASSERT_EQ(Run("-i m.txt -s s.csv"), 0) << err_;
  const std::string plain = Read(dir_ / "work" / "results2.txt");
  // For the first column the shares are 0.5, 0.25 and 0.25. RAO is 2 * (0.5 * 0.125 + 1 * 0.125 +
  // 0.8 * 0.0625) = 0.475, and TRUE is 1 / (1 - 0.475) = 1.904762.
  EXPECT_EQ(plain,
            "1.916666667,0.638889,1.904762,0.475000,0.625000,1.039721,1.000000,0.766667,0.166667,0.166667,4,3\r\n"
            "1.200000000,0.266667,1.428571,0.300000,0.375000,0.562335,0.666667,0.800000,0.500000,0.250000,4,2\r\n");
  ASSERT_EQ(Run("-i m.txt -d d.csv"), 0) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), plain);
  // By name: the triples name their rows, in another order than the matrix.
  Write(dir_ / "work" / "t.txt", "C,u,1\nB,u,1\nA,u,2\nB,w,3\nC,w,1\n");
  // Here u holds A 2, B 1, C 1 and w holds B 3, C 1, the columns of m.txt, but C is named first.
  // Matching by position instead of name would pair the counts with the wrong similarities.
  ASSERT_EQ(Run("-t -i t.txt -s s.csv -o t.out"), 0) << err_;
  EXPECT_EQ(Read(dir_ / "work" / "t.out"), plain);
  // A byte order mark and empty lines at the end are not names.
  for (const char* rows : {"A\nB\nC\n", "\xEF\xBB\xBF" "A\r\nB\r\nC\r\n\r\n", "A\nB\nC\n\n  \n"}) {
    // The names tell which category each grid row is. In the literals above, the byte order mark
    // is a string of its own because A is a hexadecimal digit and would otherwise be read as part
    // of the escape before it.
    Write(dir_ / "work" / "rows.txt", rows);
    ASSERT_EQ(Run("-i m.txt -s s.csv -r rows.txt -o r.out"), 0) << err_;
    EXPECT_EQ(Read(dir_ / "work" / "r.out"), plain) << rows;
  }

  ASSERT_EQ(Run("-i m.txt -s s.csv -c -a 2 -q 0,2,inf"), 0) << err_;
  const std::string csv = Read(dir_ / "work" / "plurimet.csv");
  // The header is compared without its CRLF, since the extra names come before the line end. -b is
  // not given and shows as 1 in RAO_A2_B1; each order in -q adds one DZ and one HILL column.
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            std::string(kCsvHeader).substr(0, std::string(kCsvHeader).size() - 2) +
                ",\"RAO_A2_B1\",\"DZ_0\",\"DZ_2\",\"DZ_inf\",\"HILL_0\",\"HILL_2\",\"HILL_inf\"");
  EXPECT_NE(csv.find("\"v1\",1.916666667,"), std::string::npos) << csv;
  // After SUM, NSUB and VERTEXNR come the extra values. RAO_A2_B1 squares the distances: 2 * (0.25
  // * 0.125 + 1 * 0.125 + 0.64 * 0.0625) = 0.3925. HILL_2 is 1 / (0.25 + 0.0625 + 0.0625) =
  // 2.666667, and HILL_inf is 1 / 0.5 = 2.
  EXPECT_NE(csv.find(",4,3,1,0.392500000,2.087878788,1.904761905,1.600000000,3.000000000,2.666666667,"
                     "2.000000000\r\n"),
            std::string::npos)
      << csv;
}

// The extra columns only add to each line of the csv output; the plain
// output knows nothing of them.
TEST_F(PlurimetCli, ExtraColumnsLeaveTheTwelveAsTheyWere) {
  Write(dir_ / "work" / "m.txt", kExample);
  ASSERT_EQ(Run("-i m.txt -c -o plain.csv"), 0) << err_;
  ASSERT_EQ(Run("-i m.txt -c -q 1,2 -a 0.5 -b 2 -o extra.csv"), 0) << err_;
  std::stringstream plain(Read(dir_ / "work" / "plain.csv"));
  std::stringstream extra(Read(dir_ / "work" / "extra.csv"));
  std::string a, b;
  int lines = 0;
  while (std::getline(plain, a)) {
    ASSERT_TRUE(std::getline(extra, b));
    // getline leaves the CR of CRLF on the line. It must go, because in the longer line a comma
    // follows at that place; the last line has none.
    if (!a.empty() && a.back() == '\r') a.pop_back();
    EXPECT_EQ(b.substr(0, a.size() + 1), a + ",") << b;
    // Fourteen fields have 13 commas. The five more are one RAO column plus a DZ and a HILL column
    // for each of the two orders.
    EXPECT_EQ(std::count(b.begin(), b.end(), ','), 13 + 5) << b;
    ++lines;
  }
  // The header and three units. The next check makes sure that the longer file has no further
  // line.
  EXPECT_EQ(lines, 4);
  EXPECT_FALSE(std::getline(extra, b));
  EXPECT_EQ(Run("-i m.txt -q 2"), 2);
  EXPECT_NE(err_.find("options -a, -b and -q add columns to the csv output: give -c too"), std::string::npos);
}

TEST_F(PlurimetCli, EmptiesTheResultsOnABadMatrix) {
  struct Case {
    const char* args;
    const char* matrix;
    const char* message;
    // Cases without -r leave this out and get an empty rows.txt, which their arguments do not
    // name.
    const char* rows = "";  // rows.txt
  } const cases[] = {
      {"-i m.txt -s s.csv", "A,B,0.5\nB,C,2\n", "s.csv, line 2, field 3: similarity \"2\" is outside [0, 1]"},
      {"-i m.txt -s s.csv -c -q 2", "A,B,0.5\nB,A,0.4\n", "s.csv, line 2, field 3: the matrix is not symmetric"},
      {"-i m.txt -d s.csv", ",A,B\nA,0,1\nB,1,0\n", "s.csv: the matrix has 2 categories, but the input m.txt has 3 rows"},
      {"-t -i t.txt -s s.csv", "A,B,0.5\nB,C,0.2\n", "t.txt: category \"D\" is not in the matrix s.csv"},
      {"-i m.txt -s missing.csv", "", "cannot open the similarity file missing.csv"},
      {"-i m.txt -d s.csv", "A,B,near\nB,C,0.2\n", "s.csv, line 1, field 3: value \"near\" is not a number"},
      {"-i m.txt -s s.csv -r rows.txt", kSimilarities,
       "rows.txt, line 3: row \"A\" is named twice (also on line 1)", "A\nB\nA\n"},
      {"-i m.txt -s s.csv -r rows.txt", kSimilarities, "rows.txt, line 2: the row name is empty", "A\n\nC\n"},
      {"-i m.txt -s s.csv -r rows.txt", kSimilarities, "rows.txt, line 2: category \"D\" is not in the matrix s.csv",
       "\xEF\xBB\xBF" "A\r\nD\r\nC\r\n"},
      {"-i m.txt -s s.csv -r rows.txt -c", kSimilarities,
       "rows.txt: the row-name file has 2 names (one per line); the matrix of counts has 3 rows", "A\nB\n\n \n"},
  };
  // Three rows, to fit the three categories of kSimilarities; the cases with two categories or two
  // row names fail on that count.
  Write(dir_ / "work" / "m.txt", "2,0\r\n1,3\r\n1,1");
  Write(dir_ / "work" / "t.txt", "A,u,1\nD,u,1\n");
  for (const Case& c : cases) {
    Write(dir_ / "work" / "s.csv", c.matrix);
    Write(dir_ / "work" / "rows.txt", c.rows);
    Write(dir_ / "work" / "results2.txt", kExampleResults);
    Write(dir_ / "work" / "plurimet.csv", "stale");
    EXPECT_EQ(Run(c.args), 1) << c.args;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    // With -c the run owns plurimet.csv and must leave results2.txt alone; without it the reverse
    // holds. The choice is made by searching the arguments for "-c", so a file name in a new case
    // must not contain that text.
    EXPECT_EQ(Read(dir_ / "work" / "results2.txt"), std::string(c.args).find("-c") != std::string::npos
                                                        ? kExampleResults
                                                        : "")
        << c.args;
    EXPECT_EQ(Read(dir_ / "work" / "plurimet.csv"), std::string(c.args).find("-c") != std::string::npos ? ""
                                                                                                       : "stale");
  }
  // Named as the output, the matrix is refused and kept.
  Write(dir_ / "work" / "s.csv", kSimilarities);
  // As with the input file, an output that is also the matrix is refused with status 1 before it
  // can be emptied.
  EXPECT_EQ(Run("-i m.txt -s s.csv -o s.csv"), 1);
  EXPECT_EQ(Read(dir_ / "work" / "s.csv"), kSimilarities);
}

}  // namespace
