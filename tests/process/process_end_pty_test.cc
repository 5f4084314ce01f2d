// The process's ends as a user sees them on a real (pseudo-)terminal: exit
// codes, the report on standard error, and the terminal's mode put back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/process/pty_session.h"
#include "tests/support/vt_screen.h"

namespace pm {
namespace {

using testing::PtySession;
using testing::VtScreen;

// The row of the screen that shows text, or -1.
int RowWith(const VtScreen& screen, const std::string& text) {
  for (int r = 0; r < screen.rows(); ++r) {
    // The match is within one row, so text that wraps onto the next row is not found. The topmost
    // matching row wins.
    if (screen.RowText(r).find(text) != std::string::npos) return r;
  }
  return -1;
}

// Every test gets a directory of its own and starts the probe in it, so the log that ReadLog opens
// comes from that test's run.
class ProcessEndPty : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pm-process-pty-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string ReadLog() const {
    std::ifstream in(dir_ + "/plurimet-console.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
};

TEST_F(ProcessEndPty, QuitInTheBoxEndsWithOneAndRestoresTheTerminal) {
  PtySession s({PM_PROCESS_PROBE, "fail"}, dir_);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.WaitFor("Retry")) << s.output();
  s.Type("q");
  const int status = s.Wait();
  // A run that does not end in time makes Wait return -1, which WIFEXITED rejects as well, so a
  // hang fails here and does not pass for an exit code.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(s.output().find("\r\nError BASE/1003  Variable does not exist: LABEL\r\nCalled from MAIN(7)  "),
            std::string::npos)
      << s.output();
  // The probe writes RETRIED right after Raise, so its absence shows that Raise did not return
  // after Quit.
  EXPECT_EQ(s.output().find("RETRIED"), std::string::npos);
  EXPECT_TRUE(s.ModeRestored());
}

TEST_F(ProcessEndPty, RetryInTheBoxGoesOn) {
  PtySession s({PM_PROCESS_PROBE, "fail"}, dir_);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.WaitFor("Retry")) << s.output();
  s.Type("r");
  ASSERT_TRUE(s.WaitFor("RETRIED")) << s.output();
  s.Type("\x1B" "c");  // Alt+C
  const int status = s.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProcessEndPty, CancelKeyEndsWithZero) {
  PtySession s({PM_PROCESS_PROBE, "wait"}, dir_);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.WaitFor("READY")) << s.output();
  s.Type("\x1B" "c");
  const int status = s.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(s.output().find("Cancelled at: MAIN (7) in process_probe\r\n"), std::string::npos) << s.output();
  EXPECT_EQ(s.output().find("AFTER-KEY"), std::string::npos);
  EXPECT_TRUE(s.ModeRestored());
}

TEST_F(ProcessEndPty, TerminateSignalEndsWithOne) {
  for (int sig : {SIGTERM, SIGHUP}) {
    PtySession s({PM_PROCESS_PROBE, "poll"}, dir_);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.WaitFor("READY")) << s.output();
    ::kill(s.pid(), sig);
    const int status = s.Wait();
    // The signal must not kill the process outright: it has to exit by itself with code 1, which
    // leaves it time to put the terminal's mode back.
    ASSERT_TRUE(WIFEXITED(status)) << sig << " " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << sig;
    EXPECT_TRUE(s.ModeRestored()) << sig;
  }
}

TEST_F(ProcessEndPty, ProcessorFaultIsReportedThenTheSystemHandlesIt) {
  PtySession s({PM_PROCESS_PROBE, "segv"}, dir_);
  ASSERT_TRUE(s.started());
  const int status = s.Wait();
  // Here the process must die of the signal itself, so that the system sees the fault; the report,
  // the log and the restored mode have to be done before that.
  ASSERT_TRUE(WIFSIGNALED(status)) << status << s.output();
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_NE(s.output().find("Unrecoverable error 6005: Exception error: invalid memory access (SIGSEGV)\r\n"
                            "Called from MAIN(7) in process_probe\r\n"),
            std::string::npos)
      << s.output();
  EXPECT_TRUE(s.ModeRestored());
  const std::string log = ReadLog();
  // rfind with position 0 matches only at the start, so the log must begin with this text. A
  // missing log reads as an empty string and fails here.
  EXPECT_EQ(log.rfind("Application Internal Error - ", 0), 0u) << log;
  EXPECT_NE(log.find("\nTerminated at: "), std::string::npos);
  EXPECT_NE(log.find("\nUnrecoverable error 6005: Exception error: invalid memory access (SIGSEGV)\n"
                     "Called from MAIN(7) in process_probe\n" + std::string(72, '-') + "\n"),
            std::string::npos)
      << log;
}

// The report of a Quit or a cancel stays on the screen whole after the end,
// the box's cells put back before it, and the cursor (where the shell's
// prompt comes) is left below it.
TEST_F(ProcessEndPty, ReportsStayVisibleWholeBelowTheLastScreen) {
  struct Case {
    const char* name;
    const char* mode;
    const char* wait_for;
    const char* keys;
    std::vector<std::string> lines;  // as the screen shows them, in order
  };
  // A cancel inside the box lists the reporter's own operations above MAIN, while the Quit report
  // starts at MAIN, where the failure was raised.
  const Case cases[] = {
      {"quit in the box", "fail", "Retry", "q",
       {"Error BASE/1003  Variable does not exist: LABEL", "Called from MAIN(7)"}},
      {"cancel in the box", "fail", "Retry", "\x1B" "c",
       {"Cancelled at: ALERT (0)", "DEFERROR (0)", "MAIN (7) in process_probe"}},
      {"cancel at a key wait", "wait", "READY", "\x1B" "c", {"Cancelled at: MAIN (7) in process_probe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession s({PM_PROCESS_PROBE, c.mode}, dir_);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.WaitFor(c.wait_for)) << s.output();
    s.Type(c.keys);
    ASSERT_TRUE(WIFEXITED(s.Wait()));
    // The size has to equal the 25 x 80 that PtySession gives the terminal, or lines would wrap
    // and scroll differently from what the program assumed.
    VtScreen screen(25, 80);
    screen.Feed(s.output());
    int row = -1;
    for (const std::string& line : c.lines) {
      const int r = RowWith(screen, line);
      // row starts at -1 and RowWith gives -1 for a missing line, so the strict comparison catches
      // both a lost line and one out of order.
      EXPECT_GT(r, row) << line << "\n" << screen.Text();
      row = r;
    }
    EXPECT_EQ(RowWith(screen, "Retry"), -1) << "the box is gone\n" << screen.Text();
    // READY was written to the top row; finding it there shows that the report did not scroll the
    // screen.
    EXPECT_EQ(screen.RowText(0).substr(0, 5), "READY") << screen.Text();
    EXPECT_GT(screen.cursor_row(), row) << screen.Text();
    EXPECT_EQ(screen.cursor_col(), 0);
  }
}

}  // namespace
}  // namespace pm
