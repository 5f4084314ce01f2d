// The real environment on POSIX: each concern lives in its own posix_*.cc;
// this class only puts them behind Env.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/env.h"
#include "platform/os_error.h"
#include "platform/posix/posix_command.h"
#include "platform/posix/posix_file.h"
#include "platform/posix/posix_retry.h"
#include "platform/posix/posix_signals.h"
#include "platform/posix/posix_terminal.h"
#include "platform/terminal/terminal_console.h"

namespace pm::platform {
namespace {

// Most methods forward to a free function; the clock, sleep, stderr, variable lookup and the
// executable's path are handled here. The only state is the terminal and its console, made as a
// pair by the first console() call.
class PosixEnv final : public Env {
 public:
  // With SIGXFSZ ignored, a write past the file size limit fails with EFBIG, which MapErrno
  // reports as a full disk, instead of ending the process.
  PosixEnv() { IgnoreFileSizeSignal(); }

  std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options,
                             int* os_code) override {
    return OpenPosixFile(path, options, os_code);
  }
  int Remove(const std::string& path) override { return RemovePosixFile(path); }
  int Rename(const std::string& from, const std::string& to) override { return RenamePosixFile(from, to); }
  std::optional<FindEntry> FindFirst(const std::string& pattern) override {
    // Runs the complete sorted search and keeps its first entry, so with matches "b" and "a" it
    // returns "a" and costs as much as FindAll.
    auto all = FindPosixEntries(pattern);
    if (all.empty()) return std::nullopt;
    return std::move(all.front());
  }
  std::vector<FindEntry> FindAll(const std::string& pattern) override {
    return FindPosixEntries(pattern);
  }
  bool DirectoryExists(const std::string& path) override { return PosixDirectoryExists(path); }

  Console& console() override {
    // Opened on first use: merely creating the environment must not touch
    // /dev/tty (tests and tools never need it).
    if (!console_) {
      // The console is built over *terminal_, so the terminal must come first; console_ is set
      // last and marks the pair as complete.
      terminal_ = OpenControllingTerminal();
      console_ = std::make_unique<TerminalConsole>(*terminal_);
    }
    return *console_;
  }

  void WriteStderr(std::string_view bytes) override {
    std::size_t done = 0;
    // write may take only part of the bytes, so each round resumes at done. On an error the rest
    // is dropped, as there is no result to report it in.
    while (done < bytes.size()) {
      const ssize_t n = RetryOnEintr(
          [&] { return ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done); });
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  CommandOutcome RunCommand(const std::string& command_line, const std::string& extra_path) override {
    return RunPosixCommand(command_line, extra_path);
  }

  std::string ExecutablePath() override {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    // readlink adds no terminating NUL and cuts a long target silently, so a result that fills the
    // buffer counts as a failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return "";
    return std::string(buf, static_cast<std::size_t>(n));
  }
  std::string ExecutableDir() override {
    const std::string path = ExecutablePath();
    return path.empty() ? "" : DirectoryPart(path);
  }

  std::optional<std::string> GetEnv(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    // A variable that is set but empty gives "", not nullopt.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  void InstallSignalHandlers() override { InstallSignalFlagHandlers(); }
  void IgnoreBreak(bool ignore) override { IgnoreBreakSignal(ignore); }
  bool TakeBreak() override { return TakeBreakFlag(); }
  bool TerminateRequested() override { return TerminateFlag(); }

  LocalDateTime Now() override {
    const time_t t = ::time(nullptr);
    struct tm tm {};
    ::localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0: tm_year 100 with tm_mon 0 is January 2000.
    return LocalDateTime{LocalDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, tm.tm_hour,
                         tm.tm_min, tm.tm_sec};
  }
  std::chrono::steady_clock::time_point Monotonic() override {
    return std::chrono::steady_clock::now();
  }
  void Sleep(std::chrono::milliseconds duration) override {
    if (duration.count() <= 0) return;
    // 1500 ms becomes 1 s and 500000000 ns; the split keeps the nanoseconds below the 1000000000
    // at which nanosleep refuses them.
    timespec left{static_cast<time_t>(duration.count() / 1000),
                  static_cast<long>(duration.count() % 1000) * 1000000L};
    // A signal cuts nanosleep short; sleep the rest.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

 private:
  // Must stay declared before console_, since members are destroyed in reverse order.
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<TerminalConsole> console_;  // over terminal_, destroyed first
};

}  // namespace

Env& DefaultEnv() {
  // Destroyed at exit, which puts the terminal's mode back if nothing else did.
  static PosixEnv env;
  return env;
}

}  // namespace pm::platform
