// The real environment on Windows: each concern lives in its own
// windows_*.cc; this class only puts them behind Env.
#include <windows.h>

#include <string>

#include "platform/env.h"
#include "platform/windows/windows_command.h"
#include "platform/windows/windows_console.h"
#include "platform/windows/windows_ctrl.h"
#include "platform/windows/windows_file.h"
#include "platform/windows/windows_text.h"

namespace pm::platform {
namespace {

// Passes file, console, command and break requests on to the free functions of the Windows layer,
// and answers the smaller ones (environment, executable path, clock, standard error) with direct
// system calls. Two things are remembered between calls: the console, opened at its first use, and
// the last choice given to IgnoreBreak, which RunCommand puts back after a command.
class WindowsEnv final : public Env {
 public:
  std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options,
                             int* os_code) override {
    return OpenWindowsFile(path, options, os_code);
  }
  int Remove(const std::string& path) override { return RemoveWindowsFile(path); }
  int Rename(const std::string& from, const std::string& to) override { return RenameWindowsFile(from, to); }
  std::optional<FindEntry> FindFirst(const std::string& pattern) override {
    // The whole match list is built and sorted first, so the entry returned is the lowest name in
    // byte order, not the first one the system reports.
    auto all = FindWindowsEntries(pattern);
    if (all.empty()) return std::nullopt;
    return std::move(all.front());
  }
  std::vector<FindEntry> FindAll(const std::string& pattern) override {
    return FindWindowsEntries(pattern);
  }
  bool DirectoryExists(const std::string& path) override { return WindowsDirectoryExists(path); }

  Console& console() override {
    if (!console_) console_ = OpenWindowsConsole();
    return *console_;
  }

  void WriteStderr(std::string_view bytes) override {
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD put = 0;
      // A write may take fewer bytes than offered, so the loop goes on from done. Failure ends it
      // silently, and so does zero progress, which could otherwise spin forever.
      if (!::WriteFile(err, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put,
                       nullptr) ||
          put == 0) {
        return;
      }
      done += put;
    }
  }

  CommandOutcome RunCommand(const std::string& command_line, const std::string& extra_path) override {
    // The command gets Ctrl+C and Ctrl+Break; this process lets them pass.
    IgnoreBreakEvents(true);
    const CommandOutcome status = RunWindowsCommand(command_line, extra_path);
    // Back to the last IgnoreBreak choice, not simply to false: if breaks were ignored before the
    // command, they still are.
    IgnoreBreakEvents(ignoring_break_);
    return status;
  }

  // The module file name through the wide API, as UTF-8: a folder named
  // outside the ANSI code page (bin Ω) keeps its name.
  std::string ExecutablePath() override {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
      if (n == 0) return "";
      // A path that was cut short returns the full buffer size, so a smaller n means all of it
      // arrived. The buffer doubles from 260 up to 33280 before the method gives up with an empty
      // string.
      if (n < buf.size()) return WideToUtf8(std::wstring_view(buf.data(), n));
      if (buf.size() >= 32768) return "";
      buf.resize(buf.size() * 2);
    }
  }
  std::string ExecutableDir() override {
    const std::string path = ExecutablePath();
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? "" : path.substr(0, cut);
  }

  std::optional<std::string> GetEnv(const std::string& name) override {
    const std::wstring wide_name = Utf8ToWide(name);
    std::wstring buf(256, L'\0');
    for (;;) {
      ::SetLastError(ERROR_SUCCESS);
      const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
      if (n == 0) {
        // An empty value also gives length zero; the last error, cleared before the call, tells it
        // from an unset variable.
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      if (n < buf.size()) return WideToUtf8(std::wstring_view(buf.data(), n));
      // When the value does not fit, n counts the terminating NUL: 300 characters give 301 here,
      // then 300 on the next pass, which fits.
      buf.resize(n);
    }
  }

  void InstallSignalHandlers() override { InstallCtrlHandler(); }
  void IgnoreBreak(bool ignore) override {
    ignoring_break_ = ignore;
    IgnoreBreakEvents(ignore);
  }
  bool TakeBreak() override { return TakeBreakEvent(); }
  bool TerminateRequested() override { return TerminateEventSeen(); }

  LocalDateTime Now() override {
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    return LocalDateTime{LocalDate{t.wYear, t.wMonth, t.wDay}, t.wHour, t.wMinute, t.wSecond};
  }
  std::chrono::steady_clock::time_point Monotonic() override {
    return std::chrono::steady_clock::now();
  }
  void Sleep(std::chrono::milliseconds duration) override {
    // A negative count cast to DWORD would become a huge wait, and -1 would be INFINITE.
    if (duration.count() <= 0) return;
    ::Sleep(static_cast<DWORD>(duration.count()));
  }

 private:
  std::unique_ptr<Console> console_;
  bool ignoring_break_ = false;
};

}  // namespace

Env& DefaultEnv() {
  // Destroyed at exit, which puts the console's modes back if nothing else did.
  static WindowsEnv env;
  return env;
}

}  // namespace pm::platform
