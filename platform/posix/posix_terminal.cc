#include "platform/posix/posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os_error.h"
#include "platform/posix/posix_retry.h"
#include "platform/posix/posix_signals.h"
#include "platform/terminal/cursor_report.h"

namespace pm::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long the terminal is given back late for an answer to a cursor query
// that did not come in time, so that the answer does not reach the shell.
constexpr milliseconds kLateAnswerWait{200};

// ppoll()'s time-out: null waits without limit.
const timespec* PollTimeout(milliseconds timeout, timespec* storage) {
  if (timeout.count() < 0) return nullptr;
  storage->tv_sec = static_cast<time_t>(timeout.count() / 1000);
  storage->tv_nsec = static_cast<long>(timeout.count() % 1000) * 1000000L;
  return storage;
}

class PosixTerminal final : public Terminal {
 public:
  PosixTerminal(int in_fd, int out_fd, bool owns_fds)
      : in_fd_(in_fd), out_fd_(out_fd), owns_fds_(owns_fds),
        is_tty_(::isatty(in_fd) == 1 && ::isatty(out_fd) == 1) {}

  ~PosixTerminal() override {
    RestoreMode();
    if (owns_fds_) {
      ::close(in_fd_);
      if (out_fd_ != in_fd_) ::close(out_fd_);
    }
  }
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool IsTerminal() const override { return is_tty_; }

  TerminalSize Size() override {
    winsize ws {};
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) {
      return TerminalSize{};
    }
    return TerminalSize{ws.ws_row, ws.ws_col};
  }

  int EnterRawMode() override {
    if (raw_) return kOsOk;
    // The mode found at start-up is saved once: a command run meanwhile may
    // have left another (stty -echo), and every end and every command gets
    // the start-up one back.
    if (!saved_valid_) {
      if (::tcgetattr(in_fd_, &saved_) != 0) return MapErrno(errno);
      saved_valid_ = true;
    }
    termios mode = saved_;
    // Every key arrives as its byte: no line editing or echo, no signal keys
    // (Ctrl+C, Ctrl+Z, Ctrl+\), no flow control (Ctrl+S, Ctrl+Q), no CR to LF.
    // Output goes out unchanged too (no OPOST), so the console writes CR LF
    // where it means a new line.
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                           ICRNL | IXON | IXOFF);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (RetryOnEintr([&] { return ::tcsetattr(in_fd_, TCSADRAIN, &mode); }) != 0) {
      return MapErrno(errno);
    }
    raw_ = true;
    return kOsOk;
  }

  void RestoreMode() override {
    if (!raw_) return;
    DrainLateAnswers();
    RetryOnEintr([&] { return ::tcsetattr(in_fd_, TCSADRAIN, &saved_); });
    raw_ = false;
  }

  void Write(std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = RetryOnEintr(
          [&] { return ::write(out_fd_, bytes.data() + done, bytes.size() - done); });
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        // A descriptor another program left non-blocking: wait until the
        // terminal takes bytes again.
        pollfd p{out_fd_, POLLOUT, 0};
        timespec storage {};
        ::ppoll(&p, 1, PollTimeout(milliseconds(100), &storage), nullptr);
      } else {
        return;  // the screen cannot report failures
      }
    }
  }

  std::size_t Read(char* buf, std::size_t max, milliseconds timeout) override {
    if (max == 0) return 0;
    if (!pending_.empty()) return TakePending(buf, max);
    const ssize_t n = ReadSome(buf, max, timeout);
    if (n <= 0) return 0;
    if (unanswered_ == 0) return static_cast<std::size_t>(n);
    // An answer to a query that timed out is no key.
    pending_.assign(buf, static_cast<std::size_t>(n));
    DropLateAnswers(pending_);
    return TakePending(buf, max);
  }

  std::optional<CursorPos> QueryCursor(milliseconds timeout) override {
    if (!is_tty_) return std::nullopt;
    Write("\x1B[6n");  // CSI 6n: device status report, cursor position
    const auto deadline = steady_clock::now() + timeout;
    std::string arrived;
    for (;;) {
      if (const auto report = FindCursorReport(arrived)) {
        pending_ += arrived.substr(0, report->begin);
        pending_ += arrived.substr(report->end);
        return report->pos;
      }
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
      if (left.count() <= 0 || eof_ || SignalFlagPending()) break;
      char chunk[256];
      const ssize_t n = ReadSome(chunk, sizeof chunk, left);
      if (n > 0) arrived.append(chunk, static_cast<std::size_t>(n));
    }
    pending_ += arrived;  // keys typed meanwhile are still keys
    ++unanswered_;        // its answer may still come
    return std::nullopt;
  }

 private:
  // Removes the answers of queries that timed out from bytes.
  void DropLateAnswers(std::string& bytes) {
    while (unanswered_ > 0) {
      const auto report = FindCursorReport(bytes);
      if (!report) return;
      bytes.erase(report->begin, report->end - report->begin);
      --unanswered_;
    }
  }

  // Before the terminal is given back: waits a little for the answers still
  // owed and takes them out of the input, so that they do not reach the
  // shell or a command. Other bytes stay for Read.
  void DrainLateAnswers() {
    if (unanswered_ == 0 || !is_tty_) return;
    DropLateAnswers(pending_);
    const auto deadline = steady_clock::now() + kLateAnswerWait;
    while (unanswered_ > 0 && !eof_) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
      if (left.count() <= 0) break;
      char chunk[256];
      const ssize_t n = ReadSome(chunk, sizeof chunk, left);
      if (n > 0) {
        pending_.append(chunk, static_cast<std::size_t>(n));
        DropLateAnswers(pending_);
      } else if (SignalFlagPending()) {
        break;  // a signal ends the wait: the end must not be held up
      }
    }
    unanswered_ = 0;  // an answer later than this is the terminal's own fault
  }

  std::size_t TakePending(char* buf, std::size_t max) {
    const std::size_t n = std::min(max, pending_.size());
    std::memcpy(buf, pending_.data(), n);
    pending_.erase(0, n);
    return n;
  }

  // One wait and one read. Deliberately not retried on EINTR: an
  // interrupted wait returns 0 so that the caller looks at the signal flags.
  // With a flag already set the wait does not sleep at all, though bytes
  // that are there are still read, so that a flag nobody takes cannot starve
  // the keyboard.
  ssize_t ReadSome(char* buf, std::size_t max, milliseconds timeout) {
    const SignalFlagsBlocked blocked;
    if (SignalFlagPending()) timeout = milliseconds(0);
    timespec storage {};
    const timespec* limit = PollTimeout(timeout, &storage);
    if (eof_) {
      // Input is closed for good: wait out the time-out (a signal still
      // wakes it) instead of letting the caller spin.
      ::ppoll(nullptr, 0, limit, blocked.wait_mask());
      return 0;
    }
    pollfd p{in_fd_, POLLIN, 0};
    if (::ppoll(&p, 1, limit, blocked.wait_mask()) <= 0) return 0;
    const ssize_t n = ::read(in_fd_, buf, max);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) eof_ = true;
    return n;
  }

  int in_fd_;
  int out_fd_;
  bool owns_fds_;
  bool is_tty_;
  bool raw_ = false;
  bool eof_ = false;
  termios saved_ {};
  bool saved_valid_ = false;
  int unanswered_ = 0;   // cursor queries whose answer did not come in time
  std::string pending_;  // bytes read while waiting for a cursor report
};

}  // namespace

std::unique_ptr<Terminal> MakePosixTerminal(int in_fd, int out_fd, bool owns_fds) {
  return std::make_unique<PosixTerminal>(in_fd, out_fd, owns_fds);
}

std::unique_ptr<Terminal> OpenControllingTerminal() {
  if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) {
    return MakePosixTerminal(STDIN_FILENO, STDOUT_FILENO, false);
  }
  const int fd = RetryOnEintr([] { return ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY); });
  if (fd >= 0) return MakePosixTerminal(fd, fd, true);
  return MakePosixTerminal(STDIN_FILENO, STDOUT_FILENO, false);
}

}  // namespace pm::platform
