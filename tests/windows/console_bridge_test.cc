// The Windows console behind the terminal interface, on a real (Wine)
// console: the renderer's bytes become cells, only changed cells are
// written, code page 437 and the modes while the program owns the console
// and the found ones after, the cells read back after a command, and input
// events as the bytes the key decoder reads. Runs in a terminal
// (in_terminal.sh).
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/windows_console_cells.h"
#include "platform/windows_ctrl.h"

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

INPUT_RECORD Key(bool down, WORD vk, wchar_t ch, DWORD state) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = 1;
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

std::string ReadAll(Terminal& t) {
  std::string got;
  char buf[64];
  while (std::size_t n = t.Read(buf, sizeof buf, 200ms)) got.append(buf, n);
  return got;
}

class ConsoleBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terminal().IsTerminal());
    ::SetConsoleCP(850);
    ::SetConsoleOutputCP(850);
    ::GetConsoleMode(Conin(), &in_mode_);
    ASSERT_EQ(terminal().EnterRawMode(), 0);
  }
  void TearDown() override { terminal().RestoreMode(); }
  Terminal& terminal() { return DefaultEnv().terminal(); }
  DWORD in_mode_ = 0;
};

TEST_F(ConsoleBridgeTest, RenderedBytesBecomeCellsInCodePage437) {
  EXPECT_EQ(terminal().Size().rows, 25);
  EXPECT_EQ(terminal().Size().cols, 80);
  EXPECT_EQ(::GetConsoleCP(), 437u);
  EXPECT_EQ(::GetConsoleOutputCP(), 437u);
  DWORD mode = 0;
  ::GetConsoleMode(Conin(), &mode);
  EXPECT_EQ(mode & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);

  // Yellow (ANSI 33, the PC's 6) on blue (ANSI 44, the PC's 1); the frame
  // glyphs arrive as UTF-8 and land as their code-page-437 bytes.
  terminal().Write("\x1B[0;33;44m\x1B[2J\x1B[3;5HAB\xE2\x95\x94\xE2\x95\x90\x1B[?25l");
  EXPECT_EQ(ReadCells(Conout(), 2, 4, 1, 4), Cells("AB\xC9\xCD", 0x16));
  EXPECT_EQ(ReadCells(Conout(), 24, 79, 1, 1), Cells(" ", 0x16));  // cleared in the colours
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(Conout(), &info));
  EXPECT_EQ(info.dwCursorPosition.Y, 2);
  EXPECT_EQ(info.dwCursorPosition.X, 8);
  CONSOLE_CURSOR_INFO cursor{};
  ::GetConsoleCursorInfo(Conout(), &cursor);
  EXPECT_FALSE(cursor.bVisible);

  // A cell changed behind the program's back stays: only changed cells are
  // written.
  WriteCellRuns(Conout(), {CellRun{10, 10, Cells("Z", 0x07)}});
  terminal().Write("\x1B[11;1Hxyz");
  EXPECT_EQ(ReadCells(Conout(), 10, 0, 1, 3), Cells("xyz", 0x16));
  EXPECT_EQ(ReadCells(Conout(), 10, 10, 1, 1), Cells("Z", 0x07));

  terminal().RestoreMode();
  EXPECT_EQ(::GetConsoleCP(), 850u);
  EXPECT_EQ(::GetConsoleOutputCP(), 850u);
  ::GetConsoleMode(Conin(), &mode);
  EXPECT_EQ(mode, in_mode_);
}

TEST_F(ConsoleBridgeTest, AfterACommandTheCellsAreReadBack) {
  terminal().Write("\x1B[0m\x1B[2J\x1B[6;1Habc");
  terminal().RestoreMode();
  // The command writes to the console itself.
  WriteCellRuns(Conout(), {CellRun{5, 0, Cells("CMD", 0x0A)}});
  ::SetConsoleCursorPosition(Conout(), COORD{3, 7});
  ASSERT_EQ(terminal().EnterRawMode(), 0);
  const auto cursor = terminal().QueryCursor(100ms);
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->row, 7);
  EXPECT_EQ(cursor->col, 3);
  // Writing next to the command's output keeps it.
  terminal().Write("\x1B[6;4H!");
  EXPECT_EQ(ReadCells(Conout(), 5, 0, 1, 4),
            (std::vector<ConsoleCell>{{'C', 0x0A}, {'M', 0x0A}, {'D', 0x0A}, {'!', 0x07}}));
}

TEST_F(ConsoleBridgeTest, InputEventsArriveAsTerminalBytes) {
  ::FlushConsoleInputBuffer(Conin());
  INPUT_RECORD events[] = {
      Key(true, VK_SHIFT, 0, SHIFT_PRESSED),          // a lone modifier: nothing
      Key(true, 'C', L'c', LEFT_ALT_PRESSED),        // Alt+C
      Key(false, 'C', L'c', LEFT_ALT_PRESSED),       // its release: nothing
      Key(true, VK_TAB, L'\t', SHIFT_PRESSED),       // Shift+Tab
      Key(true, 'C', 3, LEFT_CTRL_PRESSED),          // Ctrl+C, a key (processed input off)
      Key(true, VK_F5, 0, LEFT_CTRL_PRESSED),        // Ctrl+F5
      Key(true, 'Q', L'@', LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED),  // AltGr+Q
      LeftPress(3, 4),                               // mouse off: nothing
  };
  DWORD written = 0;
  ASSERT_TRUE(::WriteConsoleInputW(Conin(), events, sizeof events / sizeof events[0], &written));
  EXPECT_EQ(ReadAll(terminal()), "\x1B" "c\x1B[Z\x03\x1B[15;5~@");

  terminal().Write("\x1B[?1000h\x1B[?1006h");  // the choice box asks for the mouse
  DWORD mode = 0;
  ::GetConsoleMode(Conin(), &mode);
  EXPECT_NE(mode & ENABLE_MOUSE_INPUT, 0u);
  INPUT_RECORD press = LeftPress(3, 4);
  ASSERT_TRUE(::WriteConsoleInputW(Conin(), &press, 1, &written));
  EXPECT_EQ(ReadAll(terminal()), "\x1B[<0;4;5M");
  terminal().Write("\x1B[?1006l\x1B[?1000l");
  ::GetConsoleMode(Conin(), &mode);
  EXPECT_EQ(mode & ENABLE_MOUSE_INPUT, 0u);
}

TEST_F(ConsoleBridgeTest, ABreakWakesAWaitingRead) {
  HandleCtrlEvent(CTRL_BREAK_EVENT);
  char buf[8];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(terminal().Read(buf, sizeof buf, std::chrono::milliseconds(-1)), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // returned, not waited forever
  EXPECT_TRUE(DefaultEnv().TakeBreak());
}

}  // namespace
}  // namespace pm::platform
