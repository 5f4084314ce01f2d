// The Windows console behind the console interface, on a real (Wine)
// console: changed cells written as code-page-437 bytes and nothing else,
// the cursor's position, visibility and shapes, code page 437 and the modes
// while the program owns the console and the found ones after, key and mouse
// events as key codes, and the screen model taking the real cells back after
// a command wrote to the console. Runs in a terminal (in_terminal.sh).
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "console/key_wait.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "core/failures.h"
#include "core/settings.h"
#include "platform/env.h"
#include "platform/key_codes.h"
#include "platform/windows/windows_console.h"
#include "platform/windows/windows_console_cells.h"
#include "platform/windows/windows_ctrl.h"
#include "process/alert.h"
#include "process/alert_layout.h"
#include "process/run_command.h"

namespace pm::platform {
namespace {

using namespace std::chrono_literals;

HANDLE Conout() {
  static HANDLE h = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  return h;
}
HANDLE Conin() {
  static HANDLE h = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  return h;
}

std::vector<ConsoleCell> Cells(const std::string& bytes, std::uint8_t attr) {
  std::vector<ConsoleCell> cells;
  for (unsigned char c : bytes) cells.push_back(ConsoleCell{c, attr});
  return cells;
}

INPUT_RECORD Key(bool down, WORD vk, wchar_t ch, DWORD state, WORD repeat = 1) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = repeat;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  r.Event.KeyEvent.dwControlKeyState = state;
  return r;
}

INPUT_RECORD LeftPress(SHORT col, SHORT row) {
  INPUT_RECORD r{};
  r.EventType = MOUSE_EVENT;
  r.Event.MouseEvent.dwMousePosition = COORD{col, row};
  r.Event.MouseEvent.dwButtonState = FROM_LEFT_1ST_BUTTON_PRESSED;
  return r;
}

void Push(std::vector<INPUT_RECORD> events) {
  DWORD written = 0;
  ASSERT_TRUE(::WriteConsoleInputW(Conin(), events.data(), static_cast<DWORD>(events.size()), &written));
  ASSERT_EQ(written, events.size());
}

// Every code the console gives until it has nothing more for a while.
std::vector<int> ReadAll(Console& console, std::vector<CursorPos>* cells = nullptr) {
  std::vector<int> codes;
  while (auto input = console.ReadInput(200ms)) {
    codes.push_back(input->code);
    if (cells != nullptr) cells->push_back(CursorPos{input->row, input->col});
  }
  return codes;
}

CONSOLE_CURSOR_INFO CursorInfo() {
  CONSOLE_CURSOR_INFO info{};
  ::GetConsoleCursorInfo(Conout(), &info);
  return info;
}

CursorPos CursorAt() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(Conout(), &info);
  return CursorPos{info.dwCursorPosition.Y, info.dwCursorPosition.X};  // in the buffer, as the program counts
}

class WindowsConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(console().IsConsole());
    ::SetConsoleCP(850);
    ::SetConsoleOutputCP(850);
    ::GetConsoleMode(Conin(), &in_mode_);
    ASSERT_EQ(console().Acquire(), 0);
    ::FlushConsoleInputBuffer(Conin());
  }
  void TearDown() override {
    console().SetMouseReporting(false);
    console().Release();
  }
  Console& console() { return DefaultEnv().console(); }
  DWORD in_mode_ = 0;
};

TEST_F(WindowsConsoleTest, ChangedCellsAreWrittenAsCodePage437Bytes) {
  EXPECT_EQ(console().Size().rows, 25);
  EXPECT_EQ(console().Size().cols, 80);
  EXPECT_EQ(::GetConsoleCP(), 437u);
  EXPECT_EQ(::GetConsoleOutputCP(), 437u);
  DWORD mode = 0;
  ::GetConsoleMode(Conin(), &mode);
  EXPECT_EQ(mode & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT), 0u);

  WriteCellRuns(Conout(), {CellRun{2, 0, Cells(std::string(20, '.'), 0x07)}});
  // A frame corner and line, a letter with a diacritic, 0xFF: bytes as they stand.
  const std::string text("AB\xC9\xCD\x82\xFF", 6);
  console().Present({CellRun{2, 4, Cells(text, 0x1E)}, CellRun{24, 78, Cells("!?", 0x70)}},
                    ConsoleCursor{2, 10, true, CursorShape::kUnderline});
  EXPECT_EQ(ReadCells(Conout(), 2, 4, 1, 6), Cells(text, 0x1E));
  EXPECT_EQ(ReadCells(Conout(), 24, 78, 1, 2), Cells("!?", 0x70));
  // The cells the runs do not name keep what they show.
  EXPECT_EQ(ReadCells(Conout(), 2, 0, 1, 4), Cells("....", 0x07));
  EXPECT_EQ(ReadCells(Conout(), 2, 10, 1, 10), Cells(std::string(10, '.'), 0x07));
  EXPECT_EQ(CursorAt().row, 2);
  EXPECT_EQ(CursorAt().col, 10);

  console().Release();
  EXPECT_EQ(::GetConsoleCP(), 850u);
  EXPECT_EQ(::GetConsoleOutputCP(), 850u);
  ::GetConsoleMode(Conin(), &mode);
  EXPECT_EQ(mode, in_mode_);
}

// The screen is the console's whole screen buffer, not its window; when a
// command has changed the buffer, the program takes the new size, and the
// console gets the start-up size back when the program gives it up.
TEST_F(WindowsConsoleTest, TheScreenIsTheWholeBufferAndGetsItsSizeBack) {
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(Conout(), &before));
  console().Release();
  // What a command may do: a taller buffer than the window.
  if (!::SetConsoleScreenBufferSize(Conout(), COORD{80, 300})) {
    GTEST_SKIP() << "this console keeps its buffer the size of its window";
  }
  ASSERT_EQ(console().Acquire(), 0);
  EXPECT_EQ(console().Size().rows, 300);
  EXPECT_EQ(console().Size().cols, 80);
  console().Present({CellRun{299, 0, Cells("last", 0x07)}}, ConsoleCursor{299, 4, true, CursorShape::kUnderline});
  EXPECT_EQ(ReadCells(Conout(), 299, 0, 1, 4), Cells("last", 0x07));
  // Bands of rows: the whole buffer reads back in one call.
  const auto all = ReadCells(Conout(), 0, 0, 300, 80);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(std::vector<ConsoleCell>(all->begin() + 299 * 80, all->begin() + 299 * 80 + 4), Cells("last", 0x07));

  console().Release();
  CONSOLE_SCREEN_BUFFER_INFO after{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(Conout(), &after));
  EXPECT_EQ(after.dwSize.Y, before.dwSize.Y);
  EXPECT_EQ(after.dwSize.X, before.dwSize.X);
  EXPECT_EQ(after.srWindow.Top, 0);
  EXPECT_EQ(after.srWindow.Left, 0);
  ASSERT_EQ(console().Acquire(), 0);
}

TEST_F(WindowsConsoleTest, EveryCursorShapeHasItsSize) {
  const struct {
    CursorShape shape;
    DWORD percent;
  } shapes[] = {{CursorShape::kUnderline, 13}, {CursorShape::kLowerHalf, 50},
                {CursorShape::kFullBlock, 99}, {CursorShape::kTwoThirds, 66}};
  for (const auto& s : shapes) {
    console().Present({}, ConsoleCursor{5, 7, true, s.shape});
    const CONSOLE_CURSOR_INFO info = CursorInfo();
    EXPECT_TRUE(info.bVisible);
    EXPECT_EQ(info.dwSize, s.percent);
    EXPECT_EQ(CursorAt().row, 5);
  }
  console().Present({}, ConsoleCursor{5, 7, false, CursorShape::kUnderline});
  EXPECT_FALSE(CursorInfo().bVisible);
  // A cursor outside the window is hidden and leaves the window where it is.
  console().Present({}, ConsoleCursor{3, 3, true, CursorShape::kUnderline});
  console().Present({}, ConsoleCursor{40, 3, true, CursorShape::kUnderline});
  EXPECT_FALSE(CursorInfo().bVisible);
  EXPECT_EQ(CursorAt().row, 3);
}

TEST_F(WindowsConsoleTest, KeyEventsBecomeKeyCodes) {
  Push({
      Key(true, VK_SHIFT, 0, SHIFT_PRESSED),                        // a lone modifier: nothing
      Key(true, 'C', L'c', LEFT_ALT_PRESSED),                      // Alt+C
      Key(false, 'C', L'c', LEFT_ALT_PRESSED),                     // its release: nothing
      Key(true, VK_TAB, L'\t', SHIFT_PRESSED),                     // Shift+Tab
      Key(true, 'C', 3, LEFT_CTRL_PRESSED),                        // Ctrl+C, a key (processed input off)
      Key(true, VK_F5, 0, 0),                                      // F5
      Key(true, 'Q', L'@', LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED),  // AltGr+Q
      Key(true, VK_ESCAPE, 27, 0),                                 // Esc, with nothing after it
      Key(true, VK_DOWN, 0, ENHANCED_KEY, 3),                      // Down, held: three
      LeftPress(3, 4),                                             // mouse off: nothing
      Key(true, VK_ESCAPE, 0, 0),                                  // Esc without a character
      Key(true, VK_RETURN, 0, 0),                                  // Enter without a character
      Key(true, 'C', 0, LEFT_CTRL_PRESSED | LEFT_ALT_PRESSED),     // Ctrl+Alt+C without one
      Key(true, VK_BACK, 127, LEFT_CTRL_PRESSED),                  // Ctrl+Backspace
      Key(true, VK_TAB, L'\t', LEFT_CTRL_PRESSED),                 // Ctrl+Tab
      Key(true, VK_TAB, 0, LEFT_CTRL_PRESSED | SHIFT_PRESSED),     // Ctrl+Shift+Tab
      Key(true, VK_MULTIPLY, L'*', LEFT_ALT_PRESSED),              // Alt+keypad *
      Key(true, VK_SUBTRACT, L'-', LEFT_CTRL_PRESSED),             // Ctrl+keypad -
      Key(true, 0, 0xD83D, 0), Key(true, 0, 0xDE00, 0),            // one character outside the BMP
      // Alt+numpad 1 3 0: the character (e acute) comes on the release of Alt.
      Key(true, VK_MENU, 0, LEFT_ALT_PRESSED), Key(true, VK_NUMPAD1, 0, LEFT_ALT_PRESSED),
      Key(false, VK_NUMPAD1, 0, LEFT_ALT_PRESSED), Key(true, VK_NUMPAD3, 0, LEFT_ALT_PRESSED),
      Key(false, VK_NUMPAD3, 0, LEFT_ALT_PRESSED), Key(true, VK_NUMPAD0, 0, LEFT_ALT_PRESSED),
      Key(false, VK_NUMPAD0, 0, LEFT_ALT_PRESSED), Key(false, VK_MENU, 0x00E9, 0),
  });
  EXPECT_EQ(ReadAll(console()), (std::vector<int>{302, 271, 3, -4, '@', 27, 24, 24, 24, 27, 13, 302, 127,
                                                  404, 423, 311, 398, '?', 0x82}));
}

TEST_F(WindowsConsoleTest, LeftPressesOnlyWhileMouseReportingIsOn) {
  console().SetMouseReporting(true);
  DWORD mode = 0;
  ::GetConsoleMode(Conin(), &mode);
  EXPECT_NE(mode & ENABLE_MOUSE_INPUT, 0u);
  INPUT_RECORD release = LeftPress(9, 9);
  release.Event.MouseEvent.dwButtonState = 0;  // a release: nothing
  Push({LeftPress(3, 4), release, Key(true, 'X', L'x', 0)});
  std::vector<CursorPos> cells;
  EXPECT_EQ(ReadAll(console(), &cells), (std::vector<int>{kKeyMouseLeftDown, 'x'}));
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].row, 4);
  EXPECT_EQ(cells[0].col, 3);

  console().SetMouseReporting(false);
  ::GetConsoleMode(Conin(), &mode);
  EXPECT_EQ(mode & ENABLE_MOUSE_INPUT, 0u);
}

TEST_F(WindowsConsoleTest, ABreakWakesAWaitingRead) {
  HandleCtrlEvent(CTRL_BREAK_EVENT);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(console().ReadInput(std::chrono::milliseconds(-1)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // returned, not waited forever
  EXPECT_TRUE(DefaultEnv().TakeBreak());
}

TEST_F(WindowsConsoleTest, AfterACommandTheModelTakesTheRealCells) {
  Settings settings;
  console::Screen screen(&console(), settings, 25, 80);
  screen.SCROLL();
  screen.SETPOS(5, 0);
  screen.DEVOUT("abc");
  screen.WriteAt(0, 0, "top", 0x1F);
  // The command's turn: the console is handed over, and the command writes
  // to it and moves the cursor.
  screen.Shutdown();
  console().Release();
  WriteCellRuns(Conout(), {CellRun{5, 0, Cells("CMD", 0x0A)}, CellRun{6, 10, Cells("out", 0x4F)}});
  ::SetConsoleCursorPosition(Conout(), COORD{3, 7});
  ASSERT_EQ(console().Acquire(), 0);
  screen.Resync();

  EXPECT_EQ(screen.ROW(), 7);
  EXPECT_EQ(screen.COL(), 3);
  EXPECT_EQ(screen.At(5, 0), (console::Cell{'C', 0x0A}));
  EXPECT_EQ(screen.At(6, 12), (console::Cell{'t', 0x4F}));
  EXPECT_EQ(screen.At(0, 0), (console::Cell{'t', 0x1F}));  // the program's own, still there
  EXPECT_EQ(screen.At(10, 40), (console::Cell{' ', 0x07}));
  // What the model took is what the console shows: nothing is written for
  // it, and a cell changed now is the only one written.
  WriteCellRuns(Conout(), {CellRun{6, 0, Cells("#", 0x07)}});  // behind the program's back
  screen.WriteAt(5, 3, "!", 0x07);
  EXPECT_EQ(ReadCells(Conout(), 5, 0, 1, 4),
            (std::vector<ConsoleCell>{{'C', 0x0A}, {'M', 0x0A}, {'D', 0x0A}, {'!', 0x07}}));
  EXPECT_EQ(ReadCells(Conout(), 6, 0, 1, 1), Cells("#", 0x07));
  EXPECT_EQ(CursorAt().row, 7);
  EXPECT_EQ(CursorAt().col, 3);
}

TEST_F(WindowsConsoleTest, ARealCommandsOutputIsReadBackIntoTheModel) {
  Settings settings;
  console::Screen screen(&console(), settings, 25, 80);
  screen.SCROLL();
  screen.SETPOS(3, 0);
  screen.DEVOUT("before the command");
  SYS_RUN(DefaultEnv(), screen, "echo read back after the command");
  ASSERT_TRUE(console().IsConsole());
  // cmd.exe wrote its line on the console; the model now holds it, on the
  // row above the cursor, which the command left at the start of a line.
  const auto row_text = [&](int row) {
    std::string text;
    for (int c = 0; c < screen.Cols(); ++c) text += static_cast<char>(screen.At(row, c).ch);
    return text;
  };
  int found = -1;
  for (int r = 0; r < screen.Rows(); ++r) {
    if (row_text(r).find("read back after the command") != std::string::npos) found = r;
  }
  ASSERT_GT(found, 3);
  EXPECT_EQ(row_text(3).substr(0, 18), "before the command");
  EXPECT_GT(screen.ROW(), found);
  EXPECT_EQ(screen.COL(), 0);
}

SMALL_RECT Window() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(Conout(), &info);
  return info.srWindow;
}

// Waits until the console shows cell at (row, col), then notes the window
// and presses key: what a user does who sees the box.
std::thread AnswerWhenShown(int row, int col, ConsoleCell cell, WORD vk, wchar_t ch, SMALL_RECT* window,
                            bool* seen) {
  return std::thread([=] {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < give_up) {
      const auto shown = ReadCells(Conout(), row, col, 1, 1);
      if (shown && shown->size() == 1 && (*shown)[0] == cell) {
        *window = Window();
        *seen = true;
        break;
      }
      ::Sleep(20);
    }
    // Answered in any case, so that a box that never shows ends the wait.
    INPUT_RECORD key = Key(true, vk, ch, 0);
    DWORD written = 0;
    ::WriteConsoleInputW(Conin(), &key, 1, &written);
  });
}

bool RowsInside(SMALL_RECT window, int top, int bottom) { return window.Top <= top && window.Bottom >= bottom; }

// The Windows 10 console's default: a screen buffer of 9001 rows with a
// window of 30. The screen is the whole buffer, so the choice box is centred
// near row 4500: the window moves to show it while it waits and goes back
// when it goes; the key wait's line is brought into view too.
TEST_F(WindowsConsoleTest, WhatTheUserMustActOnIsInsideTheWindowOfATallBuffer) {
  console().Release();
  CONSOLE_SCREEN_BUFFER_INFO before{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(Conout(), &before));
  if (!::SetConsoleScreenBufferSize(Conout(), COORD{80, 9001})) {
    GTEST_SKIP() << "this console keeps its buffer the size of its window";
  }
  // A window of 30 rows where the console allows it (else the terminal's),
  // scrolled a little down the buffer.
  const SMALL_RECT thirty{0, 0, 79, 29};
  ::SetConsoleWindowInfo(Conout(), TRUE, &thirty);
  const SHORT height = static_cast<SHORT>(Window().Bottom - Window().Top + 1);
  ASSERT_EQ(console().Acquire(), 0);
  const SMALL_RECT start{0, 40, 79, static_cast<SHORT>(40 + height - 1)};
  ASSERT_TRUE(::SetConsoleWindowInfo(Conout(), TRUE, &start));
  ASSERT_EQ(console().Size().rows, 9001);

  Settings settings;
  Failures failures;
  console::Screen screen(&console(), settings, 9001, 80);
  console::Keyboard keyboard(DefaultEnv(), settings, failures);
  screen.SETPOS(45, 0);
  const std::string message = "Error DBFNTX/1001  Open error: labels.dbf;(DOS Error 2)";
  const std::vector<std::string> choices = {"Quit", "Retry", "Default"};
  const AlertLayout box = LayOutAlert(9001, 80, message, choices);
  ASSERT_GT(box.top, 4000);

  SMALL_RECT while_shown{};
  bool seen = false;
  // The box waits once its current button is drawn.
  std::thread user = AnswerWhenShown(box.button_row, box.button_cols[0] + 1, ConsoleCell{'Q', 0x1F}, 'R', L'r',
                                     &while_shown, &seen);
  const int chosen = ALERT(screen, keyboard, message, choices);
  user.join();
  ASSERT_TRUE(seen) << "the box was never drawn";
  EXPECT_EQ(chosen, 2);
  EXPECT_TRUE(RowsInside(while_shown, box.top, box.bottom))
      << "window " << while_shown.Top << ".." << while_shown.Bottom << ", box " << box.top << ".." << box.bottom;
  EXPECT_EQ(while_shown.Bottom - while_shown.Top + 1, height);  // moved, not resized
  EXPECT_EQ(Window().Top, 40);                                   // back where it was
  EXPECT_EQ(Window().Bottom, 40 + height - 1);

  // The key wait's line, far below the window.
  screen.SETPOS(7000, 0);
  SMALL_RECT while_waiting{};
  seen = false;
  user = AnswerWhenShown(7001, 0, ConsoleCell{'P', 0x07}, 'X', L'x', &while_waiting, &seen);
  EXPECT_EQ(console::SYS_WAIT(screen, keyboard, "Press any key"), "x");
  user.join();
  ASSERT_TRUE(seen) << "the prompt was never written";
  EXPECT_TRUE(RowsInside(while_waiting, 7001, 7001))
      << "window " << while_waiting.Top << ".." << while_waiting.Bottom;

  console().Release();
  ::SetConsoleScreenBufferSize(Conout(), before.dwSize);
  ::SetConsoleWindowInfo(Conout(), TRUE, &before.srWindow);
  ASSERT_EQ(console().Acquire(), 0);
}

// A processor fault in a program that owns the console, with every
// standard handle redirected: the crash filter puts the console itself back
// (modes, code pages, cursor) as a normal end does.
TEST_F(WindowsConsoleTest, AFaultLeavesTheConsoleAsItWasFound) {
  console().Release();
  const CONSOLE_CURSOR_INFO visible{25, TRUE};
  ::SetConsoleCursorInfo(Conout(), &visible);
  DWORD out_mode = 0;
  ::GetConsoleMode(Conout(), &out_mode);
  ASSERT_NE(in_mode_ & ENABLE_LINE_INPUT, 0u);  // the terminal's cooked mode to come back

  char temp[MAX_PATH];
  ASSERT_GT(::GetTempPathA(MAX_PATH, temp), 0u);
  const std::string base = std::string(temp) + "pm-crash-probe-" + std::to_string(::GetCurrentProcessId());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = ::CreateFileA((base + ".in").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE out = ::CreateFileA((base + ".out").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  std::string line = std::string("\"") + CRASH_PROBE + "\" console";
  ASSERT_TRUE(::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                               &process));
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::DeleteFileA((base + ".in").c_str());
  ::DeleteFileA((base + ".out").c_str());
  ::DeleteFileA("plurimet-console.log");

  EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  DWORD mode = 0;
  ::GetConsoleMode(Conin(), &mode);
  EXPECT_EQ(mode, in_mode_);
  ::GetConsoleMode(Conout(), &mode);
  EXPECT_EQ(mode, out_mode);
  EXPECT_EQ(::GetConsoleCP(), 850u);
  EXPECT_EQ(::GetConsoleOutputCP(), 850u);
  EXPECT_TRUE(CursorInfo().bVisible);
  EXPECT_EQ(CursorInfo().dwSize, 25u);
  ASSERT_EQ(console().Acquire(), 0);
}

// A console close that catches the program in a step it does not finish in
// time: the close handler gives the console back before Windows ends the
// process, and a take of the console after that changes nothing, so that
// the console is as it was found though no step of the program's end ran.
TEST_F(WindowsConsoleTest, AConsoleGivenBackForACloseStaysAsFound) {
  console().Release();
  const CONSOLE_CURSOR_INFO visible{25, TRUE};
  ::SetConsoleCursorInfo(Conout(), &visible);
  DWORD out_mode = 0;
  ::GetConsoleMode(Conout(), &out_mode);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string line = std::string("\"") + CLOSE_PROBE + "\"";
  ASSERT_TRUE(::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);

  EXPECT_EQ(code, 1u);  // ended from outside, after both takes of the console
  DWORD mode = 0;
  ::GetConsoleMode(Conin(), &mode);
  EXPECT_EQ(mode, in_mode_);
  ::GetConsoleMode(Conout(), &mode);
  EXPECT_EQ(mode, out_mode);
  EXPECT_EQ(::GetConsoleCP(), 850u);
  EXPECT_EQ(::GetConsoleOutputCP(), 850u);
  EXPECT_TRUE(CursorInfo().bVisible);
  EXPECT_EQ(CursorInfo().dwSize, 25u);
  ASSERT_EQ(console().Acquire(), 0);
}

}  // namespace
}  // namespace pm::platform
