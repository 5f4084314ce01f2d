// The keyboard over the in-memory terminal: type-ahead, waits, the Esc wait
// on the fake clock, mouse events and the cancel rule.
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "core/process_end.h"
#include "platform/key_decoder.h"
#include "platform/testing/mem_env.h"

namespace pm::console {
namespace {

using std::chrono::milliseconds;

class KeyboardTest : public ::testing::Test {
 protected:
  // Runs f, which must end the process; returns the exit code.
  template <typename F>
  int ExitCodeOf(F&& f) {
    try {
      f();
    } catch (const ProcessQuit& quit) {
      report = quit.report;
      return quit.exit_code;
    }
    ADD_FAILURE() << "no ProcessQuit";
    return -1;
  }

  std::string report;  // of the last quit; the end sequence writes it
  platform::MemEnv env;
  platform::MemTerminal& term = env.mem_terminal();
  Settings settings;
  Failures failures;
  Keyboard keyboard{env, settings, failures};
};

TEST_F(KeyboardTest, KeysTypedWhileBusyWaitInTheBufferUpTo49) {
  std::string typed;
  for (int i = 0; i < 60; ++i) typed += static_cast<char>('0' + i);
  term.PushInput(typed);
  for (int i = 0; i < 60; ++i) keyboard.Poll();
  // Once the buffer is read empty, the next key comes from the terminal.
  term.SetOnIdle([&] { term.PushInput("!"); });
  for (int i = 0; i < 49; ++i) ASSERT_EQ(keyboard.WaitKey(), '0' + i) << i;
  EXPECT_EQ(keyboard.WaitKey(), '!');
}

TEST_F(KeyboardTest, WaitReadsSequencesAndCtrlC) {
  term.PushInput("\x1B[A\x03\x1B[1;5P");
  EXPECT_EQ(keyboard.WaitKey(), kKeyUp);
  EXPECT_EQ(keyboard.WaitKey(), 3);  // Ctrl+C is a key, Page Down's code
  EXPECT_EQ(keyboard.WaitKey(), -20);
}

TEST_F(KeyboardTest, SequenceSplitOverTwoReadsWithinTheEscWait) {
  term.PushInput("\x1B[");
  term.PushInput("B", milliseconds(20));
  EXPECT_EQ(keyboard.WaitKey(), kKeyDown);
}

TEST_F(KeyboardTest, LoneEscAfterTheEscWait) {
  const auto start = env.Monotonic();
  term.PushInput("\x1B");
  term.PushInput("x", milliseconds(500));
  EXPECT_EQ(keyboard.WaitKey(), kKeyEsc);
  const auto waited = env.Monotonic() - start;
  EXPECT_GE(waited, platform::kEscWait);
  EXPECT_LT(waited, milliseconds(500));
  EXPECT_EQ(keyboard.WaitKey(), 'x');
}

TEST_F(KeyboardTest, AltCEndsTheProcessWithTheActiveOperations) {
  ActiveOperation main_op(failures.stack(), "MAIN", "plurimet");
  failures.stack().SetLine(12);
  ActiveOperation get(failures.stack(), "SYS_GET");
  term.PushInput("a\x1B" "c");
  EXPECT_EQ(keyboard.WaitKey(), 'a');
  EXPECT_EQ(ExitCodeOf([&] { keyboard.WaitKey(); }), 0);
  EXPECT_EQ(report, "\r\nCancelled at: __GET (0)\r\nMAIN (12) in plurimet\r\n");
  EXPECT_EQ(env.Stderr(), "") << "written only once the screen is put back";
}

TEST_F(KeyboardTest, CancelWithNoActiveOperationEndsItsLine) {
  term.PushInput("\x1B" "C");
  EXPECT_EQ(ExitCodeOf([&] { keyboard.WaitKey(); }), 0);
  EXPECT_EQ(report, "\r\nCancelled at: \r\n");
}

TEST_F(KeyboardTest, BreakIsSeenByPollBeforeTypedKeys) {
  ActiveOperation main_op(failures.stack(), "MAIN");
  term.PushInput("abc");
  env.RaiseBreak();
  EXPECT_EQ(ExitCodeOf([&] { keyboard.Poll(); }), 0);
  EXPECT_EQ(report, "\r\nCancelled at: MAIN (0)\r\n");
}

TEST_F(KeyboardTest, CancelSettingOffDeliversTheCodes) {
  settings.cancel = false;
  term.PushInput("a\x1B" "c");
  env.RaiseBreak();
  EXPECT_EQ(keyboard.WaitKey(), kKeyBreak);
  EXPECT_EQ(keyboard.WaitKey(), 'a');
  EXPECT_EQ(keyboard.WaitKey(), kKeyAltC);
  EXPECT_EQ(env.Stderr(), "");
}

TEST_F(KeyboardTest, TerminateSignalEndsWaitsAndPollsWithExitCode1) {
  term.SetOnIdle([&] { env.RaiseTerminate(); });
  EXPECT_EQ(ExitCodeOf([&] { keyboard.WaitKey(); }), 1);
  EXPECT_EQ(ExitCodeOf([&] { keyboard.Poll(); }), 1);
  MouseClick click;
  EXPECT_EQ(ExitCodeOf([&] { keyboard.WaitKeyOrMouse(&click); }), 1);
}

TEST_F(KeyboardTest, MousePressOnlyForTheWaitThatAcceptsIt) {
  keyboard.EnableMouse(true);
  EXPECT_EQ(term.Output(), "\x1B[?1000h\x1B[?1006h");
  term.PushInput("\x1B[<0;7;3M\x1B[<0;7;3mz");
  EXPECT_EQ(keyboard.WaitKey(), 'z');  // the press is dropped, the release yields nothing
  term.PushInput("\x1B[<0;7;3M\x1B[<0;7;3m");
  MouseClick click;
  EXPECT_EQ(keyboard.WaitKeyOrMouse(&click), kKeyMouseLeftDown);
  EXPECT_EQ(click.row, 2);
  EXPECT_EQ(click.col, 6);
  term.ClearOutput();
  keyboard.EnableMouse(false);
  EXPECT_EQ(term.Output(), "\x1B[?1006l\x1B[?1000l");
}

TEST(KeyboardLifetime, MouseReportingIsSwitchedOffAtTheEnd) {
  platform::MemEnv env;
  Settings settings;
  Failures failures;
  {
    Keyboard keyboard(env, settings, failures);
    keyboard.EnableMouse(true);
    env.mem_terminal().ClearOutput();
  }
  EXPECT_EQ(env.mem_terminal().Output(), "\x1B[?1006l\x1B[?1000l");
}

TEST_F(KeyboardTest, PollWithNothingTypedReturnsAtOnce) {
  const auto start = env.Monotonic();
  keyboard.Poll();
  EXPECT_EQ(env.Monotonic(), start);
  // An Esc seen by a poll waits for the next look, not in the poll.
  term.PushInput("\x1B");
  keyboard.Poll();
  EXPECT_EQ(env.Monotonic(), start);
  // A "q" within the Esc wait makes Alt+Q; one after it is a key of its own.
  term.PushInput("q", platform::kEscWait - milliseconds(1));
  EXPECT_EQ(keyboard.WaitKey(), 272);
  term.PushInput("\x1B");
  keyboard.Poll();
  term.SetOnIdle([&] { term.PushInput("q", milliseconds(100)); });
  EXPECT_EQ(keyboard.WaitKey(), kKeyEsc);
  EXPECT_EQ(keyboard.WaitKey(), 'q');
}

}  // namespace
}  // namespace pm::console
