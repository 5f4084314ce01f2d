// Starts PROGRAM.exe in this console with its standard input from a file
// (as a script may start it), types the dialog's answers (journals, 8) into
// the console's input, and leaves the console before the program runs, so
// that the program is the console's only process, as after a double-click.
// Such a program must end by itself: its input is not the console, so it
// must not wait for a key before the console closes.
//   left_alone.exe PROGRAM.exe INPUT_FILE
// Exits with the program's exit code, 98 when it does not end within two
// minutes (a wait for a key that no one can press), 6 and 7 when it cannot
// start.
#include <windows.h>

#include <string>

namespace {

std::wstring Widen(const char* s) {
  std::wstring w(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), static_cast<int>(w.size()));
  w.resize(w.size() - 1);
  if (!w.empty() && w[0] == L'/') w = L"Z:" + w;  // a Unix path: Wine's root drive
  for (wchar_t& c : w) c = c == L'/' ? L'\\' : c;
  return w;
}

void Type(HANDLE in, const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; ++i) {
      keys[i].EventType = KEY_EVENT;
      keys[i].Event.KeyEvent.bKeyDown = i == 0;
      keys[i].Event.KeyEvent.wRepeatCount = 1;
      keys[i].Event.KeyEvent.wVirtualKeyCode =
          static_cast<WORD>(*c == '\r' ? VK_RETURN : *c >= 'a' ? *c - 'a' + 'A' : *c);
      keys[i].Event.KeyEvent.uChar.UnicodeChar = static_cast<wchar_t>(*c);
    }
    DWORD written = 0;
    ::WriteConsoleInputW(in, keys, 2, &written);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE input = ::CreateFileW(Widen(argv[2]).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE console_out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return 7;
  std::wstring line = L"\"" + Widen(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = console_out;
  startup.hStdError = console_out;
  PROCESS_INFORMATION process{};
  // Suspended until this process has left the console: the program then
  // finds itself alone in it from its first step.
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
    return 6;
  }
  HANDLE console_in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  Type(console_in, "journals8\r");
  ::CloseHandle(console_in);
  ::CloseHandle(console_out);
  ::CloseHandle(input);
  ::FreeConsole();
  ::ResumeThread(process.hThread);
  DWORD code = 98;
  if (::WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
    ::GetExitCodeProcess(process.hProcess, &code);
  } else {
    ::TerminateProcess(process.hProcess, 99);
  }
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return static_cast<int>(code);
}
