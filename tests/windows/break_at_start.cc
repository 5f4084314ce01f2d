// Starts PROGRAM.exe in this console, shaped as the Windows 10 console is by
// default (a screen buffer of 9001 rows), and sends a console control event
// the moment the console's input mode or code page changes: while the
// program is taking the console. Then waits for the program and compares
// the console with what it was before: the input and output modes and both
// code pages (set to 850 first, so that the program's 437 shows).
//   break_at_start.exe PROGRAM.exe REPORT_FILE
// The event is a Ctrl+C event: Wine's GenerateConsoleCtrlEvent delivers no
// Ctrl+Break, and the program takes both alike. Writes "exit CODE in MODE/MODE
// out MODE/MODE cp CP/CP ocp CP/CP" (before/after) to REPORT_FILE; exits 0
// when the console is as it was, 3 when it is not, 4 when the mode never
// changed, 5 when the program did not end.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

HANDLE Open(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// This process shares the console and gets the event too: it stays.
BOOL WINAPI Stay(DWORD) { return TRUE; }

std::wstring Widen(const char* s) {
  std::wstring w(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), static_cast<int>(w.size()));
  w.resize(w.size() - 1);
  if (!w.empty() && w[0] == L'/') w = L"Z:" + w;  // a Unix path: Wine's root drive
  for (wchar_t& c : w) c = c == L'/' ? L'\\' : c;
  return w;
}

struct ConsoleState {
  DWORD in_mode = 0;
  DWORD out_mode = 0;
  UINT cp = 0;
  UINT output_cp = 0;
  bool operator==(const ConsoleState&) const = default;
};

ConsoleState Now(HANDLE in, HANDLE out) {
  ConsoleState s;
  ::GetConsoleMode(in, &s.in_mode);
  ::GetConsoleMode(out, &s.out_mode);
  s.cp = ::GetConsoleCP();
  s.output_cp = ::GetConsoleOutputCP();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  ::SetConsoleCtrlHandler(Stay, TRUE);
  HANDLE in = Open(L"CONIN$");
  HANDLE out = Open(L"CONOUT$");
  if (!::SetConsoleScreenBufferSize(out, COORD{80, 9001})) return 6;
  ::SetConsoleCP(850);
  ::SetConsoleOutputCP(850);
  const ConsoleState before = Now(in, out);

  std::wstring line = L"\"" + Widen(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return 7;
  }
  // No pause between the looks: the event must land in the first moment of
  // the change.
  bool changed = false;
  while (::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
    const ConsoleState now = Now(in, out);
    if (now.in_mode != before.in_mode || now.cp != before.cp) {
      changed = true;
      ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      break;
    }
  }
  int status = changed ? 0 : 4;
  if (::WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 99);
    status = 5;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  const ConsoleState after = Now(in, out);
  if (status == 0 && !(after == before)) status = 3;

  char report[256];
  std::snprintf(report, sizeof report, "exit 0x%lX in %lX/%lX out %lX/%lX cp %u/%u ocp %u/%u\n",
                static_cast<unsigned long>(code), static_cast<unsigned long>(before.in_mode),
                static_cast<unsigned long>(after.in_mode), static_cast<unsigned long>(before.out_mode),
                static_cast<unsigned long>(after.out_mode), before.cp, after.cp, before.output_cp,
                after.output_cp);
  if (FILE* f = std::fopen(argv[2], "wb")) {
    std::fputs(report, f);
    std::fclose(f);
  }
  return status;
}
