// Signal flags, the clock and the environment variables of the real Env.
// ctest runs each case in its own process, so installed handlers stay local.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/env.h"

namespace pm::platform {
namespace {

TEST(SignalFlagsTest, InterruptSetsTheBreakFlagOnce) {
  Env& env = DefaultEnv();
  env.InstallSignalHandlers();
  EXPECT_FALSE(env.TakeBreak());
  ::raise(SIGINT);
  EXPECT_TRUE(env.TakeBreak());
  EXPECT_FALSE(env.TakeBreak());
  EXPECT_FALSE(env.TerminateRequested());
}

TEST(SignalFlagsTest, IgnoredBreakLeavesNoFlag) {
  Env& env = DefaultEnv();
  env.InstallSignalHandlers();
  env.IgnoreBreak(true);
  ::raise(SIGINT);
  EXPECT_FALSE(env.TakeBreak());
  env.IgnoreBreak(false);
  ::raise(SIGINT);
  EXPECT_TRUE(env.TakeBreak());
}

TEST(SignalFlagsTest, TerminateAndHangUpRequestTheEnd) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      Env& env = DefaultEnv();
      env.InstallSignalHandlers();
      ::raise(sig);
      ::_exit(env.TerminateRequested() && !env.TakeBreak() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << sig;
  }
}

TEST(ClockTest, NowIsTheLocalCalendarTime) {
  Env& env = DefaultEnv();
  const time_t t = ::time(nullptr);
  struct tm tm {};
  ::localtime_r(&t, &tm);
  const LocalDateTime now = env.Now();
  // The two readings can straddle midnight only in a one-second window;
  // compare the date, which is what the program uses.
  EXPECT_EQ(now.date.year, tm.tm_year + 1900);
  EXPECT_EQ(now.date.month, tm.tm_mon + 1);
  EXPECT_EQ(now.date.day, tm.tm_mday);
  EXPECT_GE(now.hour, 0);
  EXPECT_LT(now.hour, 24);
}

TEST(ClockTest, SleepWaitsOnTheMonotonicClock) {
  Env& env = DefaultEnv();
  const auto start = env.Monotonic();
  env.Sleep(std::chrono::milliseconds(20));
  EXPECT_GE(env.Monotonic() - start, std::chrono::milliseconds(20));
}

TEST(GetEnvTest, SetUnsetAndEmpty) {
  Env& env = DefaultEnv();
  ::setenv("PM_PLATFORM_TEST_VAR", "value", 1);
  EXPECT_EQ(env.GetEnv("PM_PLATFORM_TEST_VAR"), std::optional<std::string>("value"));
  ::setenv("PM_PLATFORM_TEST_VAR", "", 1);
  EXPECT_EQ(env.GetEnv("PM_PLATFORM_TEST_VAR"), std::optional<std::string>(""));
  ::unsetenv("PM_PLATFORM_TEST_VAR");
  EXPECT_EQ(env.GetEnv("PM_PLATFORM_TEST_VAR"), std::nullopt);
}

}  // namespace
}  // namespace pm::platform
