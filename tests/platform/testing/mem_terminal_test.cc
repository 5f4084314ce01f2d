// The fake terminal: input chunks on the fake clock, recorded output.
#include <gtest/gtest.h>

#include "platform/testing/mem_env.h"

namespace pm::platform {
namespace {

using std::chrono::milliseconds;

// Scripts a MemTerminal and reads it back while watching its environment's clock. Input is queued
// as chunks with a delay, and a Read either returns bytes that have arrived or uses up its
// timeout, moving the fake clock by the time it would have waited. Where the queue is empty, an
// idle hook lets a test act in the middle of a wait. The other tests cover the raw mode flag, the
// recorded output and the cursor query.
TEST(MemTerminalTest, ChunksArriveApartAndMoveTheClock) {
  MemEnv env;
  MemTerminal& t = env.mem_terminal();
  const auto start = env.Monotonic();
  t.PushInput("\x1B");
  t.PushInput("[A", milliseconds(30));  // the rest of a sequence, 30 ms later
  char buf[8];
  // The buffer has room for 8 bytes, but only the chunk that has arrived is returned. Escape and
  // "[A" stay apart, as a sequence split in transit would.
  ASSERT_EQ(t.Read(buf, sizeof buf, milliseconds(50)), 1u);
  EXPECT_EQ(buf[0], '\x1B');
  EXPECT_EQ(env.Monotonic(), start);
  // A wait shorter than the gap times out and moves the clock by the wait.
  EXPECT_EQ(t.Read(buf, sizeof buf, milliseconds(20)), 0u);
  EXPECT_EQ(env.Monotonic() - start, milliseconds(20));
  // A longer one gets the chunk at its arrival.
  ASSERT_EQ(t.Read(buf, sizeof buf, milliseconds(50)), 2u);
  EXPECT_EQ(std::string(buf, 2), "[A");
  // The clock stood at 20 ms and the chunk was due at 30, so this read used 10 ms of its 50.
  EXPECT_EQ(env.Monotonic() - start, milliseconds(30));
  // The queue is empty now, so the whole 5 ms pass: 30 + 5 = 35.
  EXPECT_EQ(t.Read(buf, sizeof buf, milliseconds(5)), 0u);
  EXPECT_EQ(env.Monotonic() - start, milliseconds(35));
}

TEST(MemTerminalTest, ReadsAtMostMaxAndKeepsTheRest) {
  MemEnv env;
  MemTerminal& t = env.mem_terminal();
  t.PushInput("abcd");
  char buf[3];
  ASSERT_EQ(t.Read(buf, 3, milliseconds(0)), 3u);
  // The first read took "abc", and the byte that did not fit waited for this one.
  ASSERT_EQ(t.Read(buf, 3, milliseconds(0)), 1u);
  EXPECT_EQ(buf[0], 'd');
  EXPECT_FALSE(t.HasInput());
}

TEST(MemTerminalTest, IdleHookFeedsAWaitingRead) {
  MemEnv env;
  MemTerminal& t = env.mem_terminal();
  int idle = 0;
  // The hook runs when a read finds nothing queued. Its second run raises a break, as a user might
  // during a wait.
  t.SetOnIdle([&] {
    if (++idle == 2) env.RaiseBreak();
  });
  char buf[4];
  // A negative timeout sets no limit, yet the read returns 0 after the hook has run, so the test
  // cannot hang here.
  EXPECT_EQ(t.Read(buf, 4, milliseconds(-1)), 0u);
  // No break yet shows that the hook ran at most once in the first read.
  EXPECT_FALSE(env.TakeBreak());
  EXPECT_EQ(t.Read(buf, 4, milliseconds(-1)), 0u);
  EXPECT_TRUE(env.TakeBreak());
}

TEST(MemTerminalTest, ModeOutputSizeAndCursor) {
  MemEnv env;
  MemTerminal& t = env.mem_terminal();
  EXPECT_EQ(t.Size().rows, 25);
  t.SetSize(TerminalSize{300, 132});
  EXPECT_EQ(t.Size().rows, 300);
  EXPECT_EQ(t.EnterRawMode(), 0);
  EXPECT_TRUE(t.raw());
  t.RestoreMode();
  // A second restore in a row must do no harm.
  t.RestoreMode();
  EXPECT_FALSE(t.raw());
  t.SetRawModeError(25);
  EXPECT_EQ(t.EnterRawMode(), 25);
  // A failed EnterRawMode reports the scripted code and leaves raw mode off.
  EXPECT_FALSE(t.raw());

  t.Write("ab");
  t.Write("\x1B[H");
  EXPECT_EQ(t.Output(), "ab\x1B[H");
  t.ClearOutput();
  EXPECT_EQ(t.Output(), "");

  const auto start = env.Monotonic();
  // With no cursor position set the query goes unanswered and uses up its full 100 ms.
  EXPECT_FALSE(t.QueryCursor(milliseconds(100)));
  EXPECT_EQ(env.Monotonic() - start, milliseconds(100));
  t.SetCursor(CursorPos{3, 7});
  const auto pos = t.QueryCursor(milliseconds(100));
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->row, 3);
  EXPECT_EQ(pos->col, 7);
  // The unanswered query counts as well as the answered one.
  EXPECT_EQ(t.cursor_queries(), 2);
}

}  // namespace
}  // namespace pm::platform
