// The POSIX terminal over a pseudo-terminal: the test holds the master side
// and plays the terminal emulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/posix/posix_terminal.h"

namespace pm::platform {
namespace {

using std::chrono::milliseconds;

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ::tcgetattr(slave, &original_);
    slave_ = slave;
    term_ = MakePosixTerminal(slave, slave, /*owns_fds=*/true);
  }
  void TearDown() override {
    term_.reset();
    ::close(master_);
  }

  termios Mode() {
    termios t {};
    ::tcgetattr(slave_, &t);
    return t;
  }
  // Reads from the master until want bytes arrived or nothing comes for 2 s.
  std::string FromProgram(std::size_t want) {
    std::string got;
    char buf[4096];
    while (got.size() < want) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Everything Read hands out within a few short waits.
  std::string ReadAll() {
    std::string got;
    char buf[64];
    for (int idle = 0; idle < 3;) {
      const std::size_t n = term_->Read(buf, sizeof buf, milliseconds(50));
      if (n == 0) {
        ++idle;
      } else {
        got.append(buf, n);
      }
    }
    return got;
  }

  int master_ = -1;
  int slave_ = -1;
  termios original_ {};
  std::unique_ptr<Terminal> term_;
};

TEST_F(PtyTest, SizeComesFromTheTerminalWithAFallback) {
  EXPECT_TRUE(term_->IsTerminal());
  winsize ws{30, 100, 0, 0};
  ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
  EXPECT_EQ(term_->Size().rows, 30);
  EXPECT_EQ(term_->Size().cols, 100);
  ws = winsize{0, 0, 0, 0};
  ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
  EXPECT_EQ(term_->Size().rows, 25);
  EXPECT_EQ(term_->Size().cols, 80);
}

TEST_F(PtyTest, RawModeAndItsRestore) {
  term_->RestoreMode();  // before EnterRawMode: harmless
  ASSERT_EQ(term_->EnterRawMode(), 0);
  const termios raw = Mode();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  ASSERT_EQ(term_->EnterRawMode(), 0);  // a second call must not save raw as "original"
  term_->RestoreMode();
  term_->RestoreMode();
  const termios back = Mode();
  EXPECT_EQ(back.c_lflag, original_.c_lflag);
  EXPECT_EQ(back.c_iflag, original_.c_iflag);
  EXPECT_EQ(back.c_oflag, original_.c_oflag);
}

TEST_F(PtyTest, ControlKeysArriveAsBytesInRawMode) {
  ASSERT_EQ(term_->EnterRawMode(), 0);
  Type(std::string("\x03\x13\x11\x1A\x1C\r", 6));  // Ctrl+C, S, Q, Z, \ and Enter
  EXPECT_EQ(ReadAll(), std::string("\x03\x13\x11\x1A\x1C\r", 6));
}

TEST_F(PtyTest, ReadTimesOutWithNothingTyped) {
  ASSERT_EQ(term_->EnterRawMode(), 0);
  char buf[8];
  EXPECT_EQ(term_->Read(buf, sizeof buf, milliseconds(10)), 0u);
  Type("ab");
  EXPECT_EQ(ReadAll(), "ab");
}

TEST_F(PtyTest, LargeWritesArriveWhole) {
  ASSERT_EQ(term_->EnterRawMode(), 0);
  std::string big;
  for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>('a' + i % 26));
  std::string received;
  std::thread reader([&] { received = FromProgram(big.size()); });
  term_->Write(big);  // far more than the pty buffer: needs the short-write loop
  reader.join();
  EXPECT_EQ(received, big);
}

TEST_F(PtyTest, CursorQueryKeepsKeysTypedMeanwhile) {
  ASSERT_EQ(term_->EnterRawMode(), 0);
  std::thread emulator([&] {
    if (FromProgram(4) == "\x1B[6n") Type("xy\x1B[12;34Rz");
  });
  const auto pos = term_->QueryCursor(milliseconds(2000));
  emulator.join();
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->row, 11);
  EXPECT_EQ(pos->col, 33);
  EXPECT_EQ(ReadAll(), "xyz");
}

TEST_F(PtyTest, CursorQueryWithoutAnswerTimesOutAndKeepsTheBytes) {
  ASSERT_EQ(term_->EnterRawMode(), 0);
  Type("k\x1B[1;");  // a key and the start of something that never completes
  EXPECT_FALSE(term_->QueryCursor(milliseconds(50)));
  EXPECT_EQ(ReadAll(), "k\x1B[1;");
  EXPECT_EQ(FromProgram(4), "\x1B[6n");
}

TEST_F(PtyTest, ASignalWakesAWaitingRead) {
  DefaultEnv().InstallSignalHandlers();  // flag handler, no SA_RESTART
  ASSERT_EQ(term_->EnterRawMode(), 0);
  const pthread_t reader = ::pthread_self();
  std::atomic<bool> done{false};
  // Sent until the read returns, so a signal that lands before the wait
  // starts cannot leave the test waiting forever.
  std::thread sender([&] {
    while (!done) {
      std::this_thread::sleep_for(milliseconds(20));
      if (!done) ::pthread_kill(reader, SIGINT);
    }
  });
  char buf[8];
  const std::size_t n = term_->Read(buf, sizeof buf, milliseconds(-1));  // no limit: only the signal ends it
  done = true;
  sender.join();
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(DefaultEnv().TakeBreak());
}

TEST_F(PtyTest, APendingFlagNeitherBlocksNorHidesKeys) {
  DefaultEnv().InstallSignalHandlers();
  ASSERT_EQ(term_->EnterRawMode(), 0);
  ::raise(SIGINT);  // arrives before the wait: the wait must not sleep
  char buf[8];
  EXPECT_EQ(term_->Read(buf, sizeof buf, milliseconds(-1)), 0u);
  Type("k");
  // The pty hands the byte over asynchronously; with the flag pending each
  // read returns at once, so ask a few times.
  std::size_t n = 0;
  for (int i = 0; i < 200 && n == 0; ++i) {
    n = term_->Read(buf, sizeof buf, milliseconds(-1));
    if (n == 0) std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(buf[0], 'k');
  EXPECT_TRUE(DefaultEnv().TakeBreak());
}

TEST_F(PtyTest, ReadsAfterAHangUpReturnNothing) {
  ASSERT_EQ(term_->EnterRawMode(), 0);
  ::close(master_);
  master_ = ::open("/dev/null", O_RDONLY);  // keep TearDown's close harmless
  char buf[8];
  EXPECT_EQ(term_->Read(buf, sizeof buf, milliseconds(10)), 0u);
  EXPECT_EQ(term_->Read(buf, sizeof buf, milliseconds(10)), 0u);
}

TEST(NoTerminalTest, PipesAreNoTerminal) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  auto term = MakePosixTerminal(in[0], out[1], true);
  EXPECT_FALSE(term->IsTerminal());
  EXPECT_NE(term->EnterRawMode(), 0);
  term->RestoreMode();
  EXPECT_EQ(term->Size().rows, 25);
  EXPECT_FALSE(term->QueryCursor(milliseconds(10)));
  term->Write("out");
  char buf[8];
  EXPECT_EQ(::read(out[0], buf, sizeof buf), 3);
  ::close(in[1]);
  ::close(out[0]);
}

TEST_F(PtyTest, EveryRestoreGivesTheStartUpMode) {
  ASSERT_EQ(term_->EnterRawMode(), 0);
  term_->RestoreMode();
  // A command run meanwhile leaves the terminal without echo (stty -echo).
  termios changed = Mode();
  changed.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &changed), 0);
  ASSERT_EQ(term_->EnterRawMode(), 0);
  term_->RestoreMode();
  const termios back = Mode();
  EXPECT_EQ(back.c_lflag, original_.c_lflag);
  EXPECT_EQ(back.c_iflag, original_.c_iflag);
  EXPECT_EQ(back.c_oflag, original_.c_oflag);
}

// A cursor answer that comes after the query gave up is neither a key nor
// left for the shell.
TEST_F(PtyTest, LateCursorAnswersAreTakenOutOfTheInput) {
  ASSERT_EQ(term_->EnterRawMode(), 0);
  EXPECT_FALSE(term_->QueryCursor(milliseconds(1)));
  EXPECT_EQ(FromProgram(4), "\x1B[6n");
  Type("a\x1B[12;1Rb");
  EXPECT_EQ(ReadAll(), "ab");

  EXPECT_FALSE(term_->QueryCursor(milliseconds(1)));
  EXPECT_EQ(FromProgram(4), "\x1B[6n");
  Type("\x1B[3;7R");  // arrives as the terminal is given back
  term_->RestoreMode();
  // Back in the start-up (line) mode, a typed line is all the shell reads.
  Type("x\n");
  ASSERT_EQ(::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK), 0);
  std::string left;
  for (int i = 0; i < 200 && left.find('\n') == std::string::npos; ++i) {
    pollfd p{slave_, POLLIN, 0};
    ::poll(&p, 1, 10);
    char buf[64];
    const ssize_t n = ::read(slave_, buf, sizeof buf);
    if (n > 0) left.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(left, "x\n");
}

}  // namespace
}  // namespace pm::platform
