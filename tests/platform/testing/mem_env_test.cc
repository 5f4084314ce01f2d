// The parts of MemEnv that are not files (those run in the shared table):
// commands, signals, clock, variables, standard error.
#include <gtest/gtest.h>

#include "platform/testing/env_wrapper.h"
#include "platform/testing/mem_env.h"
#include "platform/whole_file.h"

namespace pm::platform {
namespace {

// Drives MemEnv through the calls a program would make and checks the effects with its test-side
// setters and getters. Commands go to a hook the test supplies, break and terminate requests are
// raised by hand, and time moves when the test sleeps or sets it. The last test lays an EnvWrapper
// over a MemEnv and checks that calls it does not override reach the same base state.
TEST(MemEnvTest, CommandsAreRecordedAndScripted) {
  MemEnv env;
  EXPECT_EQ(env.RunCommand("plurimet", "/opt/pm").end, CommandOutcome::End::kNotStarted);  // nothing scripted
  // The hook stands for the command itself. It writes through the captured env, so the command's
  // effect can be read back below, and its exit code is 0 only when that write succeeded.
  env.SetCommandHook([&](const std::string& cmd, const std::string&) {
    return CommandOutcome::Exited(WriteStringToFile(env, "out.txt", "ran " + cmd) == 0 ? 0 : 1);
  });
  env.IgnoreBreak(true);
  EXPECT_TRUE(env.RunCommand("plurimet -x", "").Succeeded());
  env.IgnoreBreak(false);
  // The first call is recorded too, although it had no hook and ended as kNotStarted.
  ASSERT_EQ(env.commands().size(), 2u);
  EXPECT_EQ(env.commands()[0].extra_path, "/opt/pm");
  EXPECT_FALSE(env.commands()[0].break_ignored);
  // Each record keeps the ignore state in force when its command ran. IgnoreBreak(false) came
  // later and does not alter it.
  EXPECT_TRUE(env.commands()[1].break_ignored);
  std::string out;
  ASSERT_EQ(ReadFileToString(env, "out.txt", &out), 0);
  EXPECT_EQ(out, "ran plurimet -x");
}

TEST(MemEnvTest, SignalFlags) {
  MemEnv env;
  env.InstallSignalHandlers();
  EXPECT_TRUE(env.handlers_installed());
  env.RaiseBreak();
  EXPECT_TRUE(env.TakeBreak());
  // TakeBreak clears the flag as it reports it, so one break is seen once.
  EXPECT_FALSE(env.TakeBreak());
  env.IgnoreBreak(true);
  env.RaiseBreak();
  // A break raised while breaks are ignored is not there to be taken.
  EXPECT_FALSE(env.TakeBreak());
  EXPECT_FALSE(env.TerminateRequested());
  env.RaiseTerminate();
  // Breaks are still being ignored here, and a terminate request gets through all the same.
  EXPECT_TRUE(env.TerminateRequested());
}

TEST(MemEnvTest, ClockVariablesAndStderr) {
  MemEnv env;
  const auto start = env.Monotonic();
  env.Sleep(std::chrono::milliseconds(250));
  // Exact equality needs the fake clock: a real sleep may last longer than asked.
  EXPECT_EQ(env.Monotonic() - start, std::chrono::milliseconds(250));
  env.SetNow(LocalDateTime{LocalDate{1999, 12, 31}, 23, 59, 58});
  EXPECT_EQ(env.Now().date.year, 1999);
  EXPECT_EQ(env.Now().second, 58);

  // An unset variable gives nullopt, which a caller can tell from one set to an empty string.
  EXPECT_EQ(env.GetEnv("HOME"), std::nullopt);
  env.SetEnv("HOME", "/home/u");
  EXPECT_EQ(env.GetEnv("HOME"), std::optional<std::string>("/home/u"));
  env.UnsetEnv("HOME");
  EXPECT_EQ(env.GetEnv("HOME"), std::nullopt);

  env.SetExecutablePath("/opt/pm/bin/plurimet-console");
  EXPECT_EQ(env.ExecutableDir(), "/opt/pm/bin");

  env.WriteStderr("Cancelled at: X\r\n");
  EXPECT_EQ(env.Stderr(), "Cancelled at: X\r\n");
}

TEST(MemEnvTest, ReadOnlyFilesRefuseWritingOnly) {
  MemEnv env;
  ASSERT_EQ(WriteStringToFile(env, "ro.dbf", "x"), 0);
  // The mark is set after the file is written, since it refuses later opens for writing.
  env.SetReadOnly("ro.dbf");
  OpenOptions w;
  w.write = true;
  int code = 0;
  EXPECT_FALSE(env.Open("ro.dbf", w, &code));
  EXPECT_EQ(code, 5);
  EXPECT_TRUE(env.Open("ro.dbf", OpenOptions{}, &code));
  EXPECT_EQ(env.FileNames(), std::vector<std::string>{"ro.dbf"});
  // Read-only guards opening for writing, not removal, so this succeeds.
  EXPECT_EQ(env.Remove("ro.dbf"), 0);
  EXPECT_FALSE(env.FileExists("ro.dbf"));
}

// EnvWrapper: a test overrides one call and everything else passes through.
class FixedDirEnv final : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  // The base is given no executable path in the test below, so this answer can only come from the
  // override.
  std::string ExecutableDir() override { return "/elsewhere"; }
};

TEST(EnvWrapperTest, OverridesOneCallAndForwardsTheRest) {
  MemEnv base;
  FixedDirEnv env(base);
  EXPECT_EQ(env.ExecutableDir(), "/elsewhere");
  ASSERT_EQ(WriteStringToFile(env, "f.txt", "via wrapper"), 0);
  EXPECT_TRUE(base.FileExists("f.txt"));
  // The console is the base's own object: text written through the wrapper shows up in the base
  // terminal's output.
  env.console().WriteText("x");
  EXPECT_EQ(base.mem_terminal().Output(), "x");
  base.RaiseBreak();
  // The break was raised on the base and is taken through the wrapper, so both see the same flag.
  EXPECT_TRUE(env.TakeBreak());
}

}  // namespace
}  // namespace pm::platform
