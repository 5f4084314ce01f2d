#include "process/run_command.h"

#include <gtest/gtest.h>

#include "platform/testing/mem_env.h"

namespace pm {
namespace {

TEST(ProcessRunCommand, HandsTheTerminalOverAndTakesItBack) {
  platform::MemEnv env;
  Settings settings;
  env.mem_terminal().EnterRawMode();
  console::Screen screen(&env.console(), settings, 25, 80);
  screen.SetCursorShape(console::kCursorInsert);
  env.mem_terminal().SetCursor(platform::CursorPos{7, 3});

  bool raw_during = true;
  env.SetCommandHook([&](const std::string&, const std::string&) {
    raw_during = env.mem_terminal().raw();
    return platform::CommandOutcome::Exited(3);
  });
  const platform::CommandOutcome outcome = SYS_RUN(env, screen, "copy a+b c");

  // The outcome is handed back as it came, for the caller to judge.
  EXPECT_EQ(outcome.end, platform::CommandOutcome::End::kExited);
  EXPECT_EQ(outcome.code, 3);
  EXPECT_FALSE(outcome.Succeeded());
  ASSERT_EQ(env.commands().size(), 1u);
  EXPECT_EQ(env.commands()[0].command_line, "copy a+b c");  // byte for byte
  EXPECT_EQ(env.commands()[0].extra_path, env.ExecutableDir());
  EXPECT_TRUE(env.commands()[0].break_ignored);
  EXPECT_FALSE(raw_during);
  EXPECT_TRUE(env.mem_terminal().raw());
  EXPECT_FALSE(env.break_ignored());
  // The cursor is where the command left it; its shape as before.
  EXPECT_EQ(screen.ROW(), 7);
  EXPECT_EQ(screen.COL(), 3);
  EXPECT_EQ(screen.CursorShape(), console::kCursorInsert);
}

TEST(ProcessRunCommand, ACommandThatCannotStartGivesTheTerminalBack) {
  platform::MemEnv env;  // no hook: the command cannot start
  Settings settings;
  env.mem_terminal().EnterRawMode();
  console::Screen screen(&env.console(), settings, 25, 80);
  EXPECT_EQ(SYS_RUN(env, screen, "plurimet").end, platform::CommandOutcome::End::kNotStarted);
  EXPECT_TRUE(env.mem_terminal().raw());
  EXPECT_EQ(env.Stderr(), "");
}

}  // namespace
}  // namespace pm
