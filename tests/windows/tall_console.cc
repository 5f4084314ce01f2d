// Runs plurimet-console.exe in a console shaped as the Windows 10 console is
// by default, a screen buffer of 9001 rows with a window of about 30, and
// reports what the user sees there: whether the failure box is inside the
// window while it waits, and where the program leaves the cursor when it
// ends. Answers the dialog (journals, 8) itself, through the console's input.
//   tall_console.exe PROGRAM.exe REPORT_FILE [quit|cancel|run]
//   quit    the run must end in the failure box (no C:\temp): waits until
//           the box waits, notes the window and the box's rows, then
//           chooses Quit (the default)
//   cancel  presses Alt+C at the dialog instead of answering it
//   run     answers the dialog and lets the run end as it does
// Then waits for the program and writes "box TOP..BOTTOM window TOP..BOTTOM
// buffer ROWS" (quit only) and "end cursor ROW,COL window TOP..BOTTOM last
// ROW" to REPORT_FILE, last being the lowest row that shows anything. Exits 0
// when the box was inside the window (or there was none to look for), 3 when
// it was not, 4 when no box came.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows/windows_console_cells.h"

namespace {

using pm::platform::ConsoleCell;
using pm::platform::ReadCells;

constexpr SHORT kRows = 9001;
constexpr SHORT kCols = 80;

HANDLE Open(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

void Press(HANDLE in, WORD vk, wchar_t ch) {
  INPUT_RECORD keys[2] = {};
  for (int i = 0; i < 2; ++i) {
    keys[i].EventType = KEY_EVENT;
    keys[i].Event.KeyEvent.bKeyDown = i == 0;
    keys[i].Event.KeyEvent.wRepeatCount = 1;
    keys[i].Event.KeyEvent.wVirtualKeyCode = vk;
    keys[i].Event.KeyEvent.uChar.UnicodeChar = ch;
  }
  DWORD written = 0;
  ::WriteConsoleInputW(in, keys, 2, &written);
}

// The first cell showing ch in attr, searched in bands of rows; -1 when none.
int FindRow(HANDLE out, unsigned char ch, unsigned char attr, int* col) {
  for (int top = 0; top < kRows; top += 500) {
    const int rows = top + 500 <= kRows ? 500 : kRows - top;
    const auto cells = ReadCells(out, top, 0, rows, kCols);
    if (!cells) return -1;
    for (std::size_t i = 0; i < cells->size(); ++i) {
      if ((*cells)[i] == ConsoleCell{ch, attr}) {
        *col = static_cast<int>(i % kCols);
        return top + static_cast<int>(i / kCols);
      }
    }
  }
  return -1;
}

bool Shows(HANDLE out, const char* text) {
  const auto cells = ReadCells(out, 0, 0, 60, kCols);
  if (!cells) return false;
  std::string all;
  for (const ConsoleCell& c : *cells) all += static_cast<char>(c.ch);
  return all.find(text) != std::string::npos;
}

std::wstring Widen(const char* s) {
  std::wstring w(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), static_cast<int>(w.size()));
  w.resize(w.size() - 1);
  // A Unix path from the test harness: the root drive of Wine.
  if (!w.empty() && w[0] == L'/') w = L"Z:" + w;
  for (wchar_t& c : w) c = c == L'/' ? L'\\' : c;
  return w;
}

bool WaitFor(auto done, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    if (done()) return true;
    ::Sleep(100);
  }
  return false;
}

}  // namespace

// The lowest row showing anything but blanks; -1 when none does.
int LastRowShown(HANDLE out) {
  for (int top = kRows - kRows % 500; top >= 0; top -= 500) {
    const int rows = top + 500 <= kRows ? 500 : kRows - top;
    const auto cells = ReadCells(out, top, 0, rows, kCols);
    if (!cells) return -1;
    for (int i = static_cast<int>(cells->size()) - 1; i >= 0; --i) {
      if ((*cells)[static_cast<std::size_t>(i)].ch != ' ') return top + i / kCols;
    }
  }
  return -1;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argc > 3 ? argv[3] : "quit";
  HANDLE in = Open(L"CONIN$");
  HANDLE out = Open(L"CONOUT$");
  if (!::SetConsoleScreenBufferSize(out, COORD{kCols, kRows})) return 5;
  const SMALL_RECT thirty{0, 0, kCols - 1, 29};
  ::SetConsoleWindowInfo(out, TRUE, &thirty);  // else the terminal's height

  // The program's standard handles are the console, as in a console window:
  // its reports on standard error are part of what the user sees there.
  std::wstring line = L"\"" + Widen(argv[1]) + L"\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE console_in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE console_out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = console_in;
  startup.hStdOutput = console_out;
  startup.hStdError = console_out;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    return 6;
  }
  int status = mode == "quit" ? 4 : 0;
  std::string report = mode == "quit" ? "no box\n" : "";
  const bool asked = WaitFor([&] { return Shows(out, "variables"); }, std::chrono::seconds(60));
  if (asked && mode == "cancel") {
    INPUT_RECORD alt_c[2] = {};
    for (int i = 0; i < 2; ++i) {
      alt_c[i].EventType = KEY_EVENT;
      alt_c[i].Event.KeyEvent.bKeyDown = i == 0;
      alt_c[i].Event.KeyEvent.wRepeatCount = 1;
      alt_c[i].Event.KeyEvent.wVirtualKeyCode = 'C';
      alt_c[i].Event.KeyEvent.uChar.UnicodeChar = L'c';
      alt_c[i].Event.KeyEvent.dwControlKeyState = LEFT_ALT_PRESSED;
    }
    DWORD written = 0;
    ::WriteConsoleInputW(in, alt_c, 2, &written);
  } else if (asked) {
    for (const char* c = "journals8"; *c != '\0'; ++c) {
      Press(in, static_cast<WORD>(*c >= 'a' ? *c - 'a' + 'A' : *c), static_cast<wchar_t>(*c));
    }
    Press(in, VK_RETURN, L'\r');
  }
  if (asked && mode == "quit") {
    // The box waits once its current button (Quit, highlighted) is drawn.
    int col = 0;
    if (WaitFor([&] { return FindRow(out, 'Q', 0x1F, &col) >= 0; }, std::chrono::seconds(120))) {
      CONSOLE_SCREEN_BUFFER_INFO info{};
      ::GetConsoleScreenBufferInfo(out, &info);
      const int top = FindRow(out, 0xDA, 0x4F, &col);
      const int bottom = FindRow(out, 0xC0, 0x4F, &col);
      report = "box " + std::to_string(top) + ".." + std::to_string(bottom) + " window " +
               std::to_string(info.srWindow.Top) + ".." + std::to_string(info.srWindow.Bottom) + " buffer " +
               std::to_string(info.dwSize.Y) + "\n";
      status = top >= 0 && info.srWindow.Top <= top && info.srWindow.Bottom >= bottom ? 0 : 3;
    }
  }
  if (mode == "quit") Press(in, 'Q', L'q');
  if (::WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 99);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  CONSOLE_SCREEN_BUFFER_INFO end{};
  ::GetConsoleScreenBufferInfo(out, &end);
  report += "end cursor " + std::to_string(end.dwCursorPosition.Y) + "," + std::to_string(end.dwCursorPosition.X) +
            " window " + std::to_string(end.srWindow.Top) + ".." + std::to_string(end.srWindow.Bottom) + " last " +
            std::to_string(LastRowShown(out)) + "\n";
  if (FILE* f = std::fopen(argv[2], "wb")) {
    std::fputs(report.c_str(), f);
    std::fclose(f);
  }
  return status;
}
