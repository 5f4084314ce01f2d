#include "tests/support/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace pm::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string TempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

termios CookedMode() {
  termios t{};
  t.c_iflag = ICRNL | IXON | BRKINT | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD | HUPCL;
  t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;
  t.c_cc[VINTR] = 0x03;
  t.c_cc[VQUIT] = 0x1C;
  t.c_cc[VERASE] = 0x7F;
  t.c_cc[VKILL] = 0x15;
  t.c_cc[VEOF] = 0x04;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VSUSP] = 0x1A;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

bool IsCookedMode(const termios& mode) {
  const termios cooked = CookedMode();
  const auto has = [](tcflag_t flags, tcflag_t want) { return (flags & want) == want; };
  return has(mode.c_lflag, ISIG | ICANON | ECHO | IEXTEN) && has(mode.c_iflag, ICRNL | IXON) &&
         has(mode.c_oflag, OPOST | ONLCR) && mode.c_cc[VINTR] == cooked.c_cc[VINTR];
}

PtyProcess::PtyProcess(PtyOptions options) : options_(std::move(options)), screen_(options_.rows, options_.cols) {
  if (options_.argv.empty()) {
    error_ = "no program given";
    return;
  }
  std::string templ = TempDirectory() + "/pty-stderr-XXXXXX";
  const int err_fd = mkstemp(templ.data());
  if (err_fd < 0) {
    error_ = std::string("mkstemp: ") + std::strerror(errno);
    return;
  }
  stderr_path_ = templ;

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> env_strings;
  bool has_term = false;
  for (const auto& [k, v] : options_.env) {
    env_strings.push_back(k + "=" + v);
    has_term = has_term || k == "TERM";
  }
  if (!has_term) env_strings.emplace_back("TERM=xterm-256color");
  std::vector<char*> argv;
  for (auto& a : options_.argv) argv.push_back(a.data());
  argv.push_back(nullptr);

  termios mode = CookedMode();
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options_.rows);
  size.ws_col = static_cast<unsigned short>(options_.cols);
  const pid_t pid = forkpty(&master_, nullptr, &mode, &size);
  if (pid < 0) {
    error_ = std::string("forkpty: ") + std::strerror(errno);
    close(err_fd);
    return;
  }
  if (pid == 0) {
    dup2(err_fd, 2);
    close(err_fd);
    for (auto& e : env_strings) putenv(e.data());
    if (!options_.cwd.empty() && chdir(options_.cwd.c_str()) != 0) {
      const char msg[] = "pty: cannot change directory\n";
      (void)!write(2, msg, sizeof msg - 1);
      _exit(126);
    }
    execv(argv[0], argv.data());
    const char msg[] = "pty: cannot start the program\n";
    (void)!write(2, msg, sizeof msg - 1);
    _exit(127);
  }
  close(err_fd);
  pid_ = pid;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyProcess::~PtyProcess() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) close(master_);
  if (!stderr_path_.empty()) unlink(stderr_path_.c_str());
}

void PtyProcess::Send(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::size_t PtyProcess::Pump(std::chrono::milliseconds timeout) {
  if (master_ < 0 || output_closed_) return 0;
  const auto deadline = Clock::now() + timeout;
  std::size_t total = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd pfd{master_, POLLIN, 0};
    // After the first bytes, take only what follows at once.
    const int wait_ms = total > 0 ? 0 : static_cast<int>(std::max<long long>(left.count(), 0));
    const int ready = poll(&pfd, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return total;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // EIO: every slave descriptor is closed, the program has ended.
      output_closed_ = true;
      return total;
    }
    output_.append(buf, static_cast<std::size_t>(n));
    screen_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    total += static_cast<std::size_t>(n);
    if (options_.answer_cursor_queries) {
      for (int q = screen_.TakeCursorQueries(); q > 0; --q) {
        // CPR, cursor position report: ESC [ row ; col R.
        Send("\x1B[" + std::to_string(screen_.cursor_row() + 1) + ";" +
             std::to_string(screen_.cursor_col() + 1) + "R");
      }
    }
  }
}

bool PtyProcess::WaitFor(const std::function<bool(const VtScreen&)>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done(screen_)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || output_closed_) return done(screen_);
    Pump(std::min(left, std::chrono::milliseconds(50)));
  }
}

bool PtyProcess::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor([&](const VtScreen& s) { return s.Contains(text); }, timeout);
}

std::optional<ExitStatus> PtyProcess::WaitExit(std::chrono::milliseconds timeout) {
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int st = 0;
    const pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      ExitStatus s;
      s.exited = WIFEXITED(st);
      s.code = s.exited ? WEXITSTATUS(st) : 0;
      s.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
      status_ = s;
      // The last output still waits in the terminal.
      while (Pump(std::chrono::milliseconds(20)) > 0) {
      }
      return status_;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    if (output_closed_) {
      usleep(10000);
    } else {
      Pump(std::chrono::milliseconds(20));
    }
  }
}

void PtyProcess::Signal(int signal_number) {
  if (pid_ > 0 && !status_) kill(pid_, signal_number);
}

std::string PtyProcess::Stderr() const {
  std::ifstream in(stderr_path_, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

termios PtyProcess::Mode() const {
  termios t{};
  if (master_ >= 0) tcgetattr(master_, &t);
  return t;
}

}  // namespace pm::testing
