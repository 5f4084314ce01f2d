#include "platform/windows/windows_command.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <vector>

#include "platform/windows/windows_file.h"
#include "platform/windows/windows_text.h"

namespace pm::platform {
namespace {

bool IsPathVariable(const wchar_t* entry) {
  return std::towupper(entry[0]) == L'P' && std::towupper(entry[1]) == L'A' &&
         std::towupper(entry[2]) == L'T' && std::towupper(entry[3]) == L'H' && entry[4] == L'=';
}

// The command's environment block, in UTF-16 (CREATE_UNICODE_ENVIRONMENT)
// so that values outside the ANSI code page pass unchanged: ours with PATH
// (whatever its spelling) replaced, each "NAME=value" ended by a NUL and the
// block by another. extra_path is UTF-8.
std::vector<wchar_t> ChildEnvironment(const std::string& extra_path) {
  std::vector<wchar_t> block;
  std::optional<std::string> inherited;
  if (wchar_t* env = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = env; *e != L'\0'; e += std::wcslen(e) + 1) {
      if (e[0] != L'\0' && e[1] != L'\0' && e[2] != L'\0' && e[3] != L'\0' && IsPathVariable(e)) {
        inherited = WideToUtf8(e + 5);
        continue;
      }
      block.insert(block.end(), e, e + std::wcslen(e) + 1);
    }
    ::FreeEnvironmentStringsW(env);
  }
  if (const auto path = WindowsCommandSearchPath(inherited, extra_path)) {
    const std::wstring entry = L"PATH=" + Utf8ToWide(*path);
    block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
  }
  block.push_back(L'\0');
  if (block.size() == 1) block.push_back(L'\0');
  return block;
}

// A directory the system names, as UTF-8 ("" when it cannot say).
template <typename Get>
std::string SystemString(Get get) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = get(buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) return WideToUtf8(std::wstring_view(buf.data(), n));
    buf.resize(n + 1);
  }
}

}  // namespace

std::optional<std::string> WindowsCommandSearchPath(const std::optional<std::string>& inherited,
                                                    const std::string& extra) {
  const bool has_inherited = inherited.has_value() && !inherited->empty();
  if (!has_inherited && extra.empty()) return inherited;
  if (!has_inherited) return extra;
  if (extra.empty()) return inherited;
  return *inherited + ";" + extra;
}

std::string CommandInterpreter() {
  const std::string comspec =
      SystemString([](wchar_t* buf, DWORD size) { return ::GetEnvironmentVariableW(L"ComSpec", buf, size); });
  if (!comspec.empty()) return comspec;
  const std::string system =
      SystemString([](wchar_t* buf, DWORD size) { return ::GetSystemDirectoryW(buf, size); });
  if (!system.empty()) return system + "\\cmd.exe";
  return "cmd.exe";
}

CommandOutcome RunWindowsCommand(const std::string& command_line, const std::string& extra_path) {
  const std::wstring interpreter = Utf8ToWide(CommandInterpreter());
  // cmd.exe takes everything after /c as the command, as system() passes it.
  // The command holds the names the user typed: code page 437.
  std::wstring line = L"\"" + interpreter + L"\" /c " + FileNameToWide(command_line);
  std::vector<wchar_t> mutable_line(line.begin(), line.end());
  mutable_line.push_back(L'\0');
  std::vector<wchar_t> environment = ChildEnvironment(extra_path);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(interpreter.c_str(), mutable_line.data(), nullptr, nullptr,
                        /*bInheritHandles=*/TRUE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
                        nullptr, &startup, &process)) {
    return {CommandOutcome::End::kNotStarted, static_cast<std::int64_t>(::GetLastError())};
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const BOOL got = ::GetExitCodeProcess(process.hProcess, &code);
  const DWORD error = got ? 0 : ::GetLastError();
  ::CloseHandle(process.hProcess);
  if (!got) return {CommandOutcome::End::kNotStarted, static_cast<std::int64_t>(error)};
  // cmd.exe's status for "is not recognized as an internal or external command".
  constexpr DWORD kCommandNotFound = 9009;
  if (code == kCommandNotFound) return {CommandOutcome::End::kNotFound, code};
  return CommandOutcome::Exited(code);
}

}  // namespace pm::platform
