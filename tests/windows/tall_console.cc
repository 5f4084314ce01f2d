// Runs plurimet-console.exe in a console shaped as the Windows 10 console is
// by default, a screen buffer of 9001 rows with a window of about 30, and
// reports whether the failure box is inside the window while it waits.
// Answers the dialog (journals, 8) itself, through the console's input, waits
// until the box waits (the run must end in one: no C:\temp), notes the
// window and the box's rows, then chooses Quit and waits for the program.
//   tall_console.exe PROGRAM.exe REPORT_FILE
// Writes "box TOP..BOTTOM window TOP..BOTTOM" to REPORT_FILE; exits 0 when
// the box is inside the window, 3 when it is not, 4 when no box came.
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

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HANDLE in = Open(L"CONIN$");
  HANDLE out = Open(L"CONOUT$");
  if (!::SetConsoleScreenBufferSize(out, COORD{kCols, kRows})) return 5;
  const SMALL_RECT thirty{0, 0, kCols - 1, 29};
  ::SetConsoleWindowInfo(out, TRUE, &thirty);  // else the terminal's height

  std::wstring line = L"\"" + Widen(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return 6;
  }
  int status = 4;
  std::string report = "no box\n";
  if (WaitFor([&] { return Shows(out, "variables"); }, std::chrono::seconds(60))) {
    for (const char* c = "journals8"; *c != '\0'; ++c) {
      Press(in, static_cast<WORD>(*c >= 'a' ? *c - 'a' + 'A' : *c), static_cast<wchar_t>(*c));
    }
    Press(in, VK_RETURN, L'\r');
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
  Press(in, 'Q', L'q');
  if (::WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 99);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  if (FILE* f = std::fopen(argv[2], "wb")) {
    std::fputs(report.c_str(), f);
    std::fclose(f);
  }
  return status;
}
