// The Windows form of the crash guard: a processor fault (access violation,
// division by zero, stack overflow ...) reaches an unhandled-exception
// filter, which puts the console back as a normal end does (the modes, the
// code pages, the cursor's size and visibility, the colours, the cursor on
// a line of its own), writes the same 6005 report and log entry as on POSIX,
// and ends the process with the exception's code. The console is CONIN$ and
// CONOUT$ themselves, not the standard handles, which may be redirected. The filter may run on an exhausted stack, so it works in static
// buffers and a stack reserve set aside when the guard is armed.
#include <windows.h>

#include <cstring>

#include "process/close_notice.h"
#include "process/crash_guard.h"
#include "process/unrecoverable_report.h"

namespace pm {
namespace {

struct ArmedState {
  const CallStack* stack = nullptr;
  char program_path[1024] = {};
  HANDLE console_in = INVALID_HANDLE_VALUE;
  HANDLE console_out = INVALID_HANDLE_VALUE;
  DWORD in_mode = 0;
  DWORD out_mode = 0;
  bool have_in_mode = false;
  bool have_out_mode = false;
  CONSOLE_CURSOR_INFO cursor{};
  bool have_cursor = false;
  WORD attributes = 0;
  bool have_attributes = false;
  UINT input_cp = 0;
  UINT output_cp = 0;
  LPTOP_LEVEL_EXCEPTION_FILTER previous = nullptr;
};

ArmedState g_armed;  // see the header: a fault handler can reach nothing else

// A fixed buffer filled without allocation.
class SafeBuffer final {
 public:
  void Clear() { used_ = 0; }
  void Add(const char* s) { Add(s, std::strlen(s)); }
  void Add(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n && used_ < sizeof data_; ++i) data_[used_++] = s[i];
  }
  void AddNumber(unsigned long v, int min_digits = 1, int base = 10) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[v % static_cast<unsigned>(base)];
      v /= static_cast<unsigned>(base);
    } while (v != 0 && n < 24);
    while (n < min_digits && n < 24) digits[n++] = '0';
    while (n > 0) Add(&digits[--n], 1);
  }
  void WriteTo(HANDLE h) const {
    std::size_t done = 0;
    while (done < used_) {
      DWORD put = 0;
      if (!::WriteFile(h, data_ + done, static_cast<DWORD>(used_ - done), &put, nullptr) || put == 0) {
        return;
      }
      done += put;
    }
  }

 private:
  char data_[8192];
  std::size_t used_ = 0;
};

SafeBuffer g_report;
SafeBuffer g_entry;

void AddDescription(SafeBuffer& b, DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: b.Add("invalid memory access (access violation)"); return;
    case EXCEPTION_IN_PAGE_ERROR: b.Add("invalid memory access (in-page error)"); return;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: b.Add("arithmetic fault (integer division by zero)"); return;
    case EXCEPTION_INT_OVERFLOW: b.Add("arithmetic fault (integer overflow)"); return;
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: b.Add("arithmetic fault (floating-point division by zero)"); return;
    case EXCEPTION_STACK_OVERFLOW: b.Add("stack overflow"); return;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION: b.Add("illegal instruction"); return;
    case EXCEPTION_DATATYPE_MISALIGNMENT: b.Add("bus error (misaligned data)"); return;
    default:
      b.Add("processor fault (exception 0x");
      b.AddNumber(code, 8, 16);
      b.Add(")");
      return;
  }
}

void AddMessageLine(SafeBuffer& b, DWORD code) {
  b.Add("Unrecoverable error 6005: Exception error: ");
  AddDescription(b, code);
}

void AddCalledFrom(SafeBuffer& b) {
  if (g_armed.stack == nullptr) return;
  const auto& frames = g_armed.stack->frames();
  for (std::size_t i = frames.size(); i > 0; --i) {
    const ActiveFrame& f = frames[i - 1];
    b.Add("Called from ");
    b.Add(f.name.data(), f.name.size());
    b.Add("(");
    b.AddNumber(static_cast<unsigned long>(f.line));
    b.Add(")");
    if (!f.module.empty()) {
      b.Add(" in ");
      b.Add(f.module.data(), f.module.size());
    }
    b.Add("\n");
  }
}

void AddTimestamp(SafeBuffer& b) {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);
  b.AddNumber(t.wYear, 4);
  b.Add(".");
  b.AddNumber(t.wMonth, 2);
  b.Add(".");
  b.AddNumber(t.wDay, 2);
  b.Add(" ");
  b.AddNumber(t.wHour, 2);
  b.Add(":");
  b.AddNumber(t.wMinute, 2);
  b.Add(":");
  b.AddNumber(t.wSecond, 2);
}

// The console as it was found when the guard was armed. When the report
// does not go to the console (standard error redirected), the cursor goes
// to the start of the line below, so that the prompt after the program does
// not overwrite the screen; on the console the report's own line break
// does that.
void RestoreConsole() {
  if (g_armed.have_in_mode) ::SetConsoleMode(g_armed.console_in, g_armed.in_mode);
  if (g_armed.have_out_mode) ::SetConsoleMode(g_armed.console_out, g_armed.out_mode);
  if (g_armed.input_cp != 0) ::SetConsoleCP(g_armed.input_cp);
  if (g_armed.output_cp != 0) ::SetConsoleOutputCP(g_armed.output_cp);
  if (g_armed.have_attributes) ::SetConsoleTextAttribute(g_armed.console_out, g_armed.attributes);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  DWORD err_mode = 0;
  const bool report_on_console = ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &err_mode) != 0;
  if (!report_on_console && g_armed.have_out_mode && ::GetConsoleScreenBufferInfo(g_armed.console_out, &info)) {
    const SHORT row = info.dwCursorPosition.Y;
    if (row + 1 < info.dwSize.Y) {
      ::SetConsoleCursorPosition(g_armed.console_out, COORD{0, static_cast<SHORT>(row + 1)});
    } else {
      DWORD put = 0;
      ::WriteConsoleA(g_armed.console_out, "\r\n", 2, &put, nullptr);
    }
  }
  if (g_armed.have_cursor) ::SetConsoleCursorInfo(g_armed.console_out, &g_armed.cursor);
}

// A console that goes away with the program (a double-click start: no
// other process is attached to it, and the input is the console) keeps the
// report readable until a key is pressed, as the program's other ends do.
void HoldBeforeClose() {
  DWORD attached[2] = {};
  DWORD mode = 0;
  if (::GetConsoleProcessList(attached, 2) != 1 || !::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) ||
      !g_armed.have_in_mode) {
    return;
  }
  DWORD put = 0;
  ::WriteConsoleA(g_armed.console_out, kCloseNotice, sizeof kCloseNotice - 1, &put, nullptr);
  ::FlushConsoleInputBuffer(g_armed.console_in);
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!::ReadConsoleInputW(g_armed.console_in, &record, 1, &got) || got == 0) break;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  ::WriteConsoleA(g_armed.console_out, "\r\n", 2, &put, nullptr);
}

LONG WINAPI OnFault(EXCEPTION_POINTERS* info) {
  const DWORD code = info != nullptr && info->ExceptionRecord != nullptr
                         ? info->ExceptionRecord->ExceptionCode
                         : 0;
  RestoreConsole();

  g_report.Clear();
  g_report.Add("\r\n");
  AddMessageLine(g_report, code);
  g_report.Add("\r\n");
  AddCalledFrom(g_report);
  g_report.WriteTo(::GetStdHandle(STD_ERROR_HANDLE));

  HANDLE log = ::CreateFileA(kUnrecoverableLogName, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log != INVALID_HANDLE_VALUE) {
    g_entry.Clear();
    g_entry.Add("Application Internal Error - ");
    g_entry.Add(g_armed.program_path);
    g_entry.Add("\nTerminated at: ");
    AddTimestamp(g_entry);
    g_entry.Add("\n");
    AddMessageLine(g_entry, code);
    g_entry.Add("\n");
    AddCalledFrom(g_entry);
    for (int i = 0; i < 72; ++i) g_entry.Add("-");
    g_entry.Add("\n");
    g_entry.WriteTo(log);
    ::CloseHandle(log);
  }
  HoldBeforeClose();
  // The process ends here with the exception's code as its exit code; no
  // debugger or error dialog is started (the report above is the message).
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

CrashGuard::CrashGuard(const std::string& program_path, const CallStack& stack) {
  g_armed.stack = &stack;
  const std::size_t n = program_path.copy(g_armed.program_path, sizeof g_armed.program_path - 1);
  g_armed.program_path[n] = '\0';
  // The console itself, kept open for the filter (it may not open files
  // on an exhausted stack); what it shows now is what a normal end puts back.
  if (g_armed.console_in == INVALID_HANDLE_VALUE) {
    g_armed.console_in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
  }
  if (g_armed.console_out == INVALID_HANDLE_VALUE) {
    g_armed.console_out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  g_armed.have_in_mode = ::GetConsoleMode(g_armed.console_in, &g_armed.in_mode) != 0;
  g_armed.have_out_mode = ::GetConsoleMode(g_armed.console_out, &g_armed.out_mode) != 0;
  g_armed.have_cursor = ::GetConsoleCursorInfo(g_armed.console_out, &g_armed.cursor) != 0;
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  g_armed.have_attributes = ::GetConsoleScreenBufferInfo(g_armed.console_out, &screen) != 0;
  g_armed.attributes = screen.wAttributes;
  g_armed.input_cp = ::GetConsoleCP();
  g_armed.output_cp = ::GetConsoleOutputCP();
  // Room for the filter after a stack overflow.
  ULONG reserve = 64 * 1024;
  ::SetThreadStackGuarantee(&reserve);
  // No "program stopped working" dialog: the report is the message.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  g_armed.previous = ::SetUnhandledExceptionFilter(OnFault);
}

CrashGuard::~CrashGuard() {
  ::SetUnhandledExceptionFilter(g_armed.previous);
  g_armed.stack = nullptr;
}

}  // namespace pm
