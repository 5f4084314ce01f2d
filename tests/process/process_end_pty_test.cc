// The process's ends as a user sees them on a real (pseudo-)terminal: exit
// codes, the report on standard error, and the terminal's mode put back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/process/pty_session.h"

namespace pm {
namespace {

using testing::PtySession;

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
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(s.output().find("\r\nError BASE/1003  Variable does not exist: LABEL\r\nCalled from MAIN(7)  "),
            std::string::npos)
      << s.output();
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
  EXPECT_NE(s.output().find("Cancelled at: MAIN (7)"), std::string::npos) << s.output();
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
    ASSERT_TRUE(WIFEXITED(status)) << sig << " " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << sig;
    EXPECT_TRUE(s.ModeRestored()) << sig;
  }
}

TEST_F(ProcessEndPty, ProcessorFaultIsReportedThenTheSystemHandlesIt) {
  PtySession s({PM_PROCESS_PROBE, "segv"}, dir_);
  ASSERT_TRUE(s.started());
  const int status = s.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status << s.output();
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_NE(s.output().find("Unrecoverable error 6005: Exception error: invalid memory access (SIGSEGV)\r\n"
                            "Called from MAIN(7)"),
            std::string::npos)
      << s.output();
  EXPECT_TRUE(s.ModeRestored());
  const std::string log = ReadLog();
  EXPECT_EQ(log.rfind("Application Internal Error - ", 0), 0u) << log;
  EXPECT_NE(log.find("\nTerminated at: "), std::string::npos);
  EXPECT_NE(log.find("\nUnrecoverable error 6005: Exception error: invalid memory access (SIGSEGV)\n"
                     "Called from MAIN(7)\n" + std::string(72, '-') + "\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace pm
