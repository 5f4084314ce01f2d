/*
 * Runs a command line through the command interpreter and waits for it to end. RunWindowsCommand
 * finds the interpreter, builds the command line and an environment block whose PATH has the extra
 * directory added, starts the process and turns its exit code into a CommandOutcome. The
 * environment is read, built and passed in its ANSI form throughout, and this process's own PATH
 * is not changed.
 */
#include "platform/windows_command.h"

#include <windows.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace pm::platform {
namespace {

bool IsPathVariable(const char* entry) {
  return std::toupper(static_cast<unsigned char>(entry[0])) == 'P' &&
         std::toupper(static_cast<unsigned char>(entry[1])) == 'A' &&
         std::toupper(static_cast<unsigned char>(entry[2])) == 'T' &&
         std::toupper(static_cast<unsigned char>(entry[3])) == 'H' && entry[4] == '=';
}

// The command's environment block: ours with PATH (whatever its spelling)
// replaced, each "NAME=value" ended by a NUL and the block by another.
std::vector<char> ChildEnvironment(const std::string& extra_path) {
  std::vector<char> block;
  std::optional<std::string> inherited;
  if (char* env = ::GetEnvironmentStringsA()) {
    for (const char* e = env; *e != '\0'; e += std::strlen(e) + 1) {
      // The four NUL tests keep IsPathVariable from reading past a short entry. PATHEXT is not
      // taken for PATH, since its fifth character is 'E', not '='.
      if (e[0] != '\0' && e[1] != '\0' && e[2] != '\0' && e[3] != '\0' && IsPathVariable(e)) {
        inherited = std::string(e + 5);
        continue;
      }
      block.insert(block.end(), e, e + std::strlen(e) + 1);
    }
    ::FreeEnvironmentStringsA(env);
  }
  // Without a value no PATH entry is written, so an unset PATH stays unset for the command.
  if (const auto path = WindowsCommandSearchPath(inherited, extra_path)) {
    const std::string entry = "PATH=" + *path;
    block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
  }
  block.push_back('\0');
  // An empty block still needs two NULs, one for an empty string and one for the end.
  if (block.size() == 1) block.push_back('\0');
  return block;
}

}  // namespace

std::optional<std::string> WindowsCommandSearchPath(const std::optional<std::string>& inherited,
                                                    const std::string& extra) {
  const bool has_inherited = inherited.has_value() && !inherited->empty();
  // Returns inherited itself, so unset stays apart from set but empty.
  if (!has_inherited && extra.empty()) return inherited;
  if (!has_inherited) return extra;
  if (extra.empty()) return inherited;
  // The extra directory goes last, so inherited ones are searched first: "C:\a" and "C:\b" give
  // "C:\a;C:\b".
  return *inherited + ";" + extra;
}

std::string CommandInterpreter() {
  char buf[MAX_PATH];
  DWORD n = ::GetEnvironmentVariableA("ComSpec", buf, sizeof buf);
  // Zero means unset or failed, and a value that does not fit returns the size it needs, so both
  // fall through to the system directory.
  if (n > 0 && n < sizeof buf) return std::string(buf, n);
  n = ::GetSystemDirectoryA(buf, sizeof buf);
  if (n > 0 && n < sizeof buf) return std::string(buf, n) + "\\cmd.exe";
  return "cmd.exe";
}

CommandOutcome RunWindowsCommand(const std::string& command_line, const std::string& extra_path) {
  const std::string interpreter = CommandInterpreter();
  // cmd.exe takes everything after /c as the command, as system() passes it.
  std::string line = "\"" + interpreter + "\" /c " + command_line;
  // CreateProcess takes the command line through a non-const pointer, so it gets its own
  // NUL-terminated copy.
  std::vector<char> mutable_line(line.begin(), line.end());
  mutable_line.push_back('\0');
  std::vector<char> environment = ChildEnvironment(extra_path);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(interpreter.c_str(), mutable_line.data(), nullptr, nullptr,
                        /*bInheritHandles=*/TRUE, 0, environment.data(), nullptr, &startup,
                        &process)) {
    return {CommandOutcome::End::kNotStarted, static_cast<std::int64_t>(::GetLastError())};
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const BOOL got = ::GetExitCodeProcess(process.hProcess, &code);
  // Saved before CloseHandle, which could overwrite the last error.
  const DWORD error = got ? 0 : ::GetLastError();
  ::CloseHandle(process.hProcess);
  if (!got) return {CommandOutcome::End::kNotStarted, static_cast<std::int64_t>(error)};
  // cmd.exe's status for "is not recognized as an internal or external command".
  constexpr DWORD kCommandNotFound = 9009;
  if (code == kCommandNotFound) return {CommandOutcome::End::kNotFound, code};
  return CommandOutcome::Exited(code);
}

}  // namespace pm::platform
