/*
 * Runs a command line in a forked /bin/sh and sorts its wait status into a CommandOutcome. The
 * parent prepares the environment and argument arrays before the fork, then waits with the
 * keyboard signals ignored. The child only resets its signals and replaces itself with the shell.
 */
#include "platform/posix/posix_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/command_path.h"
#include "platform/os_error.h"
#include "platform/posix/posix_retry.h"
#include "platform/posix/posix_signals.h"

extern char** environ;

namespace pm::platform {
namespace {

// The child's environment: ours with PATH replaced. Built before fork so
// the child only calls async-signal-safe functions.
std::vector<std::string> ChildEnvironment(const std::string& extra_path) {
  std::vector<std::string> vars;
  std::optional<std::string> inherited;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // PATH is held back from the copy, so the list ends with at most one entry for it.
    if (std::strncmp(*e, "PATH=", 5) == 0) {
      inherited = std::string(*e + 5);
    } else {
      vars.emplace_back(*e);
    }
  }
  if (const auto path = CommandSearchPath(inherited, extra_path)) vars.push_back("PATH=" + *path);
  return vars;
}

}  // namespace

CommandOutcome OutcomeOfStatus(int wait_status) {
  using End = CommandOutcome::End;
  if (WIFSIGNALED(wait_status)) return {End::kSignaled, WTERMSIG(wait_status)};
  if (!WIFEXITED(wait_status)) return {End::kNotStarted, kOsIoError};
  const int status = WEXITSTATUS(wait_status);
  if (status == 127) return {End::kNotFound, status};
  if (status == 126) return {End::kNotRunnable, status};
  // 130 is 128 + 2 and reads as signal 2; 128 itself and 193 upward stay plain exit statuses.
  if (status > 128 && status <= 128 + 64) return {End::kSignaled, status - 128};
  return CommandOutcome::Exited(status);
}

CommandOutcome RunPosixCommand(const std::string& command_line, const std::string& extra_path) {
  const std::vector<std::string> vars = ChildEnvironment(extra_path);
  std::vector<char*> envp;
  // envp only borrows the strings' storage, so vars must stay alive and unchanged until execve.
  for (const auto& v : vars) envp.push_back(const_cast<char*>(v.c_str()));
  envp.push_back(nullptr);
  char sh[] = "sh";
  char dash_c[] = "-c";
  char* argv[] = {sh, dash_c, const_cast<char*>(command_line.c_str()), nullptr};

  const KeyboardSignalsIgnored keyboard_signals;
  const pid_t pid = ::fork();
  if (pid < 0) return {CommandOutcome::End::kNotStarted, MapErrno(errno)};
  if (pid == 0) {
    // When execve fails, the child leaves with 127, which the parent reads as kNotFound. _exit
    // skips the exit handlers and stdio buffers copied by the fork.
    ResetSignalsForChild();
    ::execve("/bin/sh", argv, envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (RetryOnEintr([&] { return ::waitpid(pid, &status, 0); }) < 0) {
    return {CommandOutcome::End::kNotStarted, MapErrno(errno)};
  }
  return OutcomeOfStatus(status);
}

}  // namespace pm::platform
