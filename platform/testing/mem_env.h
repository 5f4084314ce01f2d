// An in-memory environment for unit tests: files, directories, a fake
// terminal behind the terminal console, a settable clock, scripted commands,
// captured standard error, settable environment variables and signal flags. Its files behave as the
// POSIX ones do (same OS codes, same locking: an exclusive open blocks every
// other locked open, shared opens block only exclusive ones), which a shared
// test table checks against the real environment.
//
// Paths are plain strings: "dir/name" lies in directory "dir", which must
// have been made with CreateDir; a name without '/' lies in the current
// directory, which always exists. A leading "./" is ignored.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/terminal/terminal_console.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/mem_terminal.h"

namespace pm::platform {

struct MemFileState;

class MemEnv final : public Env {
 public:
  MemEnv();
  ~MemEnv() override;

  // --- Env ---
  std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options,
                             int* os_code) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  std::optional<FindEntry> FindFirst(const std::string& pattern) override;
  std::vector<FindEntry> FindAll(const std::string& pattern) override;
  bool DirectoryExists(const std::string& path) override;
  Console& console() override { return console_; }
  void WriteStderr(std::string_view bytes) override { stderr_.append(bytes); }
  // Calls the hook set by SetCommandHook (after recording the call); an
  // interpreter that could not be started (code 2) when there is none.
  CommandOutcome RunCommand(const std::string& command_line, const std::string& extra_path) override;
  std::string ExecutableDir() override { return executable_dir_; }
  std::string ExecutablePath() override { return executable_path_; }
  std::optional<std::string> GetEnv(const std::string& name) override;
  void InstallSignalHandlers() override { handlers_installed_ = true; }
  void IgnoreBreak(bool ignore) override { ignoring_break_ = ignore; }
  bool TakeBreak() override;
  bool TerminateRequested() override { return terminate_; }
  LocalDateTime Now() override { return clock_.now; }
  std::chrono::steady_clock::time_point Monotonic() override { return clock_.monotonic; }
  void Sleep(std::chrono::milliseconds duration) override { clock_.Advance(duration); }

  // --- test controls ---
  MemTerminal& mem_terminal() { return terminal_; }
  FakeClock& clock() { return clock_; }
  void SetNow(const LocalDateTime& now) { clock_.now = now; }
  // Makes path and the directories above it.
  void CreateDir(const std::string& path);
  // Opening path for writing is refused with code 5, as for a file without
  // write permission (removing it is still allowed, as POSIX allows it).
  void SetReadOnly(const std::string& path, bool read_only = true);
  // Makes link a symbolic link to target: opening it follows to target,
  // unless no_follow asks otherwise (then code 40, as POSIX reports ELOOP).
  void CreateSymlink(const std::string& link, const std::string& target);
  // Every file name, sorted.
  std::vector<std::string> FileNames() const;
  bool FileExists(const std::string& path) const;

  const std::string& Stderr() const { return stderr_; }
  void ClearStderr() { stderr_.clear(); }

  using CommandHook = std::function<CommandOutcome(const std::string& command_line, const std::string& extra_path)>;
  void SetCommandHook(CommandHook hook) { command_hook_ = std::move(hook); }
  struct CommandCall {
    std::string command_line;
    std::string extra_path;
    bool break_ignored;  // whether IgnoreBreak(true) was in force during the call
  };
  const std::vector<CommandCall>& commands() const { return commands_; }

  void SetExecutablePath(const std::string& path);
  void SetEnv(const std::string& name, const std::string& value) { vars_[name] = value; }
  void UnsetEnv(const std::string& name) { vars_.erase(name); }

  // A SIGINT from outside: sets the break flag unless IgnoreBreak(true).
  void RaiseBreak();
  // A SIGTERM or SIGHUP.
  void RaiseTerminate() { terminate_ = true; }
  bool handlers_installed() const { return handlers_installed_; }
  bool break_ignored() const { return ignoring_break_; }

 private:
  std::string Normalize(const std::string& path) const;
  bool IsDirectory(const std::string& path) const;
  // 0 when the directory part of path exists, else kOsPathNotFound.
  int CheckParent(const std::string& path) const;
  // Follows symbolic links (at most a few, as a loop guard).
  std::string Resolve(const std::string& path) const;

  FakeClock clock_;
  MemTerminal terminal_{clock_};
  TerminalConsole console_{terminal_, [this] { return clock_.monotonic; }};
  std::map<std::string, std::shared_ptr<MemFileState>> files_;
  std::set<std::string> dirs_;
  std::map<std::string, std::string> links_;
  std::string stderr_;
  CommandHook command_hook_;
  std::vector<CommandCall> commands_;
  std::shared_ptr<std::int64_t> write_counter_ = std::make_shared<std::int64_t>(0);
  std::string executable_path_ = "/usr/local/bin/plurimet-console";
  std::string executable_dir_ = "/usr/local/bin";
  std::map<std::string, std::string> vars_;
  bool handlers_installed_ = false;
  bool ignoring_break_ = false;
  bool break_ = false;
  bool terminate_ = false;
};

}  // namespace pm::platform
