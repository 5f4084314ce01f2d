// Runs a program on a new pseudo-terminal for tests: the test reads what the
// program shows, types keys, sends signals, and after the end reads the exit
// status and the terminal's mode (the test keeps the terminal side open).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <string>
#include <vector>

namespace pm::testing {

class PtySession {
 public:
  // Starts argv[0] with argv in directory dir (stdin, stdout and stderr on
  // the terminal, 25 x 80, in its usual cooked mode).
  PtySession(const std::vector<std::string>& argv, const std::string& dir) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    // The terminal's mode is read before the program starts: read after the
    // fork, it could already be the program's raw mode.
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    ::tcgetattr(slave_, &initial_);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(master_);
      if (::login_tty(slave_) != 0) ::_exit(125);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    // The parent keeps the terminal side open, so that the test can read its
    // mode after the program has ended.
  }
  ~PtySession() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0 && slave_ >= 0; }
  pid_t pid() const { return pid_; }

  // Reads output until it contains text (true) or the time runs out.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (!ReadSome(left)) return output_.find(text) != std::string::npos;
    }
    return true;
  }

  void Type(const std::string& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }

  // Waits for the program to end, reading its output meanwhile; returns the
  // wait status, or -1 when it did not end in time.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        while (ReadSome(std::chrono::milliseconds(50))) {
        }
        return status;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      ReadSome(std::chrono::milliseconds(20));
    }
  }

  const std::string& output() const { return output_; }

  // Whether the terminal's mode is the one it had before the program ran.
  bool ModeRestored() const {
    termios now{};
    if (::tcgetattr(slave_, &now) != 0) return false;
    return now.c_lflag == initial_.c_lflag && now.c_iflag == initial_.c_iflag && now.c_oflag == initial_.c_oflag;
  }

 private:
  bool ReadSome(std::chrono::milliseconds limit) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  termios initial_{};
  bool exited_ = false;
  std::string output_;
};

}  // namespace pm::testing
