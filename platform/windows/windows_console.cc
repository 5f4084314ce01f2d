#include "platform/windows/windows_console.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>

#include "platform/key_codes.h"
#include "platform/windows/key_event.h"
#include "platform/windows/windows_console_cells.h"
#include "platform/windows/windows_ctrl.h"

namespace pm::platform {

unsigned long CursorPercent(CursorShape shape) {
  switch (shape) {
    case CursorShape::kLowerHalf: return 50;
    case CursorShape::kFullBlock: return 99;
    case CursorShape::kTwoThirds: return 66;
    case CursorShape::kUnderline: break;
  }
  return 13;
}

namespace {

class WindowsConsole;

// The console that the close handler gives back when the program does not
// end itself in time (close_hold.h). The handler runs on a thread of its
// own, so taking and giving back the console happen under the lock.
std::mutex g_owner_mutex;
WindowsConsole* g_owner = nullptr;

void GiveBackForClose();

class WindowsConsole final : public Console {
 public:
  WindowsConsole() {
    if (!OpenHandles() && EnsureConsole()) OpenHandles();
  }
  ~WindowsConsole() override {
    {
      std::lock_guard<std::mutex> lock(g_owner_mutex);
      if (g_owner == this) g_owner = nullptr;
    }
    Release();
    if (in_ != INVALID_HANDLE_VALUE) ::CloseHandle(in_);
    if (out_ != INVALID_HANDLE_VALUE) ::CloseHandle(out_);
  }
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  bool IsConsole() const override { return is_console_; }

  // The screen is the whole screen buffer, not the visible window: a buffer
  // of 300 rows gives 300 rows, and the console scrolls its window to keep
  // the cursor in view.
  TerminalSize Size() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!is_console_ || !::GetConsoleScreenBufferInfo(out_, &info)) return {};
    if (info.dwSize.Y <= 0 || info.dwSize.X <= 0) return {};
    return {info.dwSize.Y, info.dwSize.X};
  }

  int Acquire() override {
    if (!is_console_) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(g_owner_mutex);
    // Given back by the close handler: the process is ending, and the
    // console stays as found.
    if (given_back_for_close_) return 0;
    g_owner = this;
    SetConsoleGiveBack(GiveBackForClose);
    if (!saved_) {
      CONSOLE_SCREEN_BUFFER_INFO info{};
      if (!::GetConsoleMode(in_, &saved_in_mode_) || !::GetConsoleMode(out_, &saved_out_mode_) ||
          !::GetConsoleScreenBufferInfo(out_, &info)) {
        return static_cast<int>(::GetLastError());
      }
      saved_attr_ = info.wAttributes;
      saved_buffer_ = info.dwSize;
      saved_window_ = COORD{static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1),
                            static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1)};
      MoveWindowToTopLeft(saved_window_);
      ::GetConsoleCursorInfo(out_, &saved_cursor_);
      saved_input_cp_ = ::GetConsoleCP();
      saved_output_cp_ = ::GetConsoleOutputCP();
      saved_ = true;
    }
    acquired_ = true;
    if (!ApplyInputMode()) return static_cast<int>(::GetLastError());
    ::SetConsoleMode(out_, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
    ::SetConsoleCP(437);
    ::SetConsoleOutputCP(437);
    TakeBufferSize();
    cursor_shown_.reset();
    return 0;
  }

  void Release() override {
    std::lock_guard<std::mutex> lock(g_owner_mutex);
    ReleaseLocked();
  }

  // From the close handler's thread, the lock held.
  void GiveBackLocked() {
    given_back_for_close_ = true;
    ReleaseLocked();
  }

  void ReleaseLocked() {
    if (!saved_ || !acquired_) return;
    acquired_ = false;
    ::SetConsoleMode(in_, saved_in_mode_);
    ::SetConsoleMode(out_, saved_out_mode_);
    ::SetConsoleCursorInfo(out_, &saved_cursor_);
    if (saved_input_cp_ != 0) ::SetConsoleCP(saved_input_cp_);
    if (saved_output_cp_ != 0) ::SetConsoleOutputCP(saved_output_cp_);
    RestoreSizes();
  }

  void Present(const std::vector<CellRun>& runs, const ConsoleCursor& cursor) override {
    if (!is_console_) return;
    WriteCellRuns(out_, runs);
    // The position every time: a report written to standard error moves the
    // console's cursor behind the program's back. A position outside the
    // buffer cannot be set, so the cursor stays where it is then.
    const bool on_screen = cursor.row >= 0 && cursor.row < rows_ && cursor.col >= 0 && cursor.col < cols_;
    // Windows moves the window to a cursor set outside it; a hidden cursor
    // (the choice box's) must not pull the window away from what is shown,
    // so it stays where it is then.
    if (on_screen && (cursor.visible || InWindow(cursor.row, cursor.col))) {
      ::SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(cursor.col), static_cast<SHORT>(cursor.row)});
    }
    const CursorLook look{cursor.visible && on_screen, cursor.shape};
    if (cursor_shown_ != look) {
      const CONSOLE_CURSOR_INFO info{CursorPercent(look.shape), look.visible ? TRUE : FALSE};
      ::SetConsoleCursorInfo(out_, &info);
      cursor_shown_ = look;
    }
  }

  // The console's own bell: BEL written with processed output sounds it
  // and moves nothing. No user32 (MessageBeep): a console process that loads
  // it gets no logoff or shutdown event.
  void Bell() override {
    if (!is_console_) return;
    DWORD put = 0;
    ::WriteConsoleA(out_, "\a", 1, &put, nullptr);
  }

  CursorPos ViewOrigin() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!is_console_ || !::GetConsoleScreenBufferInfo(out_, &info)) return {};
    return CursorPos{info.srWindow.Top, info.srWindow.Left};
  }

  TerminalSize ViewSize() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!is_console_ || !::GetConsoleScreenBufferInfo(out_, &info)) return Size();
    return {info.srWindow.Bottom - info.srWindow.Top + 1, info.srWindow.Right - info.srWindow.Left + 1};
  }

  void ShowInView(int top, int left, int bottom, int right) override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!is_console_ || !::GetConsoleScreenBufferInfo(out_, &info)) return;
    const SMALL_RECT& w = info.srWindow;
    const int rows = w.Bottom - w.Top + 1;
    const int cols = w.Right - w.Left + 1;
    MoveWindow(info, ViewStart(top, bottom, w.Top, rows, info.dwSize.Y),
               ViewStart(left, right, w.Left, cols, info.dwSize.X));
  }

  void SetViewOrigin(CursorPos origin) override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!is_console_ || !::GetConsoleScreenBufferInfo(out_, &info)) return;
    MoveWindow(info, origin.row, origin.col);
  }

  void SetMouseReporting(bool on) override {
    mouse_ = on;
    if (acquired_) ApplyInputMode();
  }

  std::optional<ConsoleInput> ReadInput(std::chrono::milliseconds timeout) override {
    if (!is_console_) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (queue_.empty()) {
      DWORD wait = INFINITE;
      if (timeout.count() >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
      }
      HANDLE handles[2] = {static_cast<HANDLE>(CtrlWakeEvent()), in_};
      const DWORD got = ::WaitForMultipleObjects(2, handles, FALSE, wait);
      if (got != WAIT_OBJECT_0 + 1) return std::nullopt;  // a control event, the time-out, or an error
      if (!TakeInput()) return std::nullopt;
    }
    const ConsoleInput input = queue_.front();
    queue_.pop_front();
    return input;
  }

  ConsoleContents ReadBack() override {
    ConsoleContents contents;
    cursor_shown_.reset();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!is_console_ || !::GetConsoleScreenBufferInfo(out_, &info)) return contents;
    TakeBufferSize();
    contents.size = {rows_, cols_};
    contents.cursor = CursorPos{info.dwCursorPosition.Y, info.dwCursorPosition.X};
    contents.cells = ReadCells(out_, 0, 0, rows_, cols_);
    return contents;
  }

  bool CanReadCells() const override { return true; }

  void Leave(int row) override {
    if (!is_console_) return;
    ::SetConsoleTextAttribute(out_, saved_attr_);
    row = std::clamp(row, 0, rows_);
    if (row < rows_) {
      ::SetConsoleCursorPosition(out_, COORD{0, static_cast<SHORT>(row)});
    } else {
      // Below the last row: a line break there scrolls the buffer by one.
      ::SetConsoleCursorPosition(out_, COORD{0, static_cast<SHORT>(rows_ - 1)});
      WriteText("\r\n");
      TakeBufferSize();
      row = rows_ - 1;
    }
    // What follows (a report, the shell's prompt) comes where the user
    // looks: the window shows the cursor's line.
    ShowInView(row, 0, row, 0);
    ::SetConsoleCursorInfo(out_, &saved_cursor_);
    cursor_shown_.reset();
  }

  bool HoldBeforeClose(std::string_view notice) override {
    if (!is_console_ || !GoesWithProgram()) return false;
    // Only a key pressed from now on: one typed while the run was busy
    // must not close the window before the last screen can be read.
    ::FlushConsoleInputBuffer(in_);
    queue_.clear();
    WriteText(notice);
    ReadInput(std::chrono::milliseconds(-1));  // a key, a break or a close
    WriteText("\r\n");
    return true;
  }

  void WriteText(std::string_view bytes) override {
    HANDLE out = is_console_ ? out_ : ::GetStdHandle(STD_OUTPUT_HANDLE);
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD put = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
      if (!::WriteFile(out, bytes.data() + done, chunk, &put, nullptr) || put == 0) return;
      done += put;
    }
  }

 private:
  struct CursorLook {
    bool visible;
    CursorShape shape;
    bool operator==(const CursorLook&) const = default;
  };

  bool OpenHandles() {
    in_ = ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    out_ = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    is_console_ = in_ != INVALID_HANDLE_VALUE && out_ != INVALID_HANDLE_VALUE &&
                  ::GetConsoleMode(in_, &mode) && ::GetConsoleMode(out_, &mode);
    if (!is_console_) {
      if (in_ != INVALID_HANDLE_VALUE) ::CloseHandle(in_);
      if (out_ != INVALID_HANDLE_VALUE) ::CloseHandle(out_);
      in_ = out_ = INVALID_HANDLE_VALUE;
    }
    if (is_console_) TakeBufferSize();
    return is_console_;
  }

  // Whether the console's window closes when this program ends: no other
  // process is attached to it (a shell that started the program is), and
  // the program's input is the console (not a script's file or pipe).
  static bool GoesWithProgram() {
    DWORD attached[2] = {};
    DWORD mode = 0;
    return ::GetConsoleProcessList(attached, 2) == 1 && ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode);
  }

  // Where a window of size cells starts so that first..last is inside it:
  // where it is when they are in view already, else with them centred (from
  // first when they do not fit), within the buffer's total cells.
  static int ViewStart(int first, int last, int start, int size, int total) {
    if (first >= start && last < start + size) return start;
    const int span = last - first + 1;
    const int centred = span >= size ? first : first - (size - span) / 2;
    return std::clamp(centred, 0, std::max(total - size, 0));
  }

  // Moves the window, at its size, to start at (top, left) of the buffer.
  void MoveWindow(const CONSOLE_SCREEN_BUFFER_INFO& info, int top, int left) {
    const SMALL_RECT& w = info.srWindow;
    const int rows = w.Bottom - w.Top + 1;
    const int cols = w.Right - w.Left + 1;
    top = std::clamp(top, 0, std::max(info.dwSize.Y - rows, 0));
    left = std::clamp(left, 0, std::max(info.dwSize.X - cols, 0));
    if (top == w.Top && left == w.Left) return;
    const SMALL_RECT rect{static_cast<SHORT>(left), static_cast<SHORT>(top),
                          static_cast<SHORT>(left + cols - 1), static_cast<SHORT>(top + rows - 1)};
    ::SetConsoleWindowInfo(out_, TRUE, &rect);
  }

  bool InWindow(int row, int col) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(out_, &info)) return true;
    const SMALL_RECT& w = info.srWindow;
    return row >= w.Top && row <= w.Bottom && col >= w.Left && col <= w.Right;
  }

  // How large the screen buffer is: the program's rows and columns are the
  // buffer's, counted from its top left cell.
  void TakeBufferSize() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(out_, &info)) return;
    rows_ = info.dwSize.Y;
    cols_ = info.dwSize.X;
  }

  // Puts the visible window at the buffer's top left corner, at the given
  // size cut to the buffer. A console that refuses keeps its window.
  void MoveWindowToTopLeft(COORD window) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(out_, &info)) return;
    const SHORT cols = std::min(window.X, info.dwSize.X);
    const SHORT rows = std::min(window.Y, info.dwSize.Y);
    if (cols <= 0 || rows <= 0) return;
    const SMALL_RECT rect{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
    ::SetConsoleWindowInfo(out_, TRUE, &rect);
  }

  // The buffer and the window get back the sizes found at start-up (a
  // command may have changed them), and the window shows the cursor's line:
  // what comes next (a command's output, a report, the shell's prompt) is
  // written there. The window must fit the buffer at every step, so it is
  // made to fit the smaller of the two buffers first.
  void RestoreSizes() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (saved_buffer_.X <= 0 || saved_buffer_.Y <= 0 || !::GetConsoleScreenBufferInfo(out_, &info)) return;
    if (info.dwSize.X != saved_buffer_.X || info.dwSize.Y != saved_buffer_.Y) {
      MoveWindowToTopLeft(COORD{std::min(saved_window_.X, saved_buffer_.X), std::min(saved_window_.Y, saved_buffer_.Y)});
      ::SetConsoleScreenBufferSize(out_, saved_buffer_);
    }
    if (!::GetConsoleScreenBufferInfo(out_, &info)) return;
    const SMALL_RECT& w = info.srWindow;
    if (w.Right - w.Left + 1 != saved_window_.X || w.Bottom - w.Top + 1 != saved_window_.Y) {
      MoveWindowToTopLeft(saved_window_);
    }
    TakeBufferSize();
    const int row = info.dwCursorPosition.Y;
    ShowInView(row, 0, row, 0);
  }

  // No line editing, no echo, no processed input (Ctrl+C is a key), no
  // quick-edit selection; window-size events; mouse events only while the
  // program asks for them.
  bool ApplyInputMode() {
    DWORD mode = ENABLE_EXTENDED_FLAGS | ENABLE_WINDOW_INPUT;
    if (mouse_) mode |= ENABLE_MOUSE_INPUT;
    return ::SetConsoleMode(in_, mode) != 0;
  }

  // Reads the waiting input events into the queue: key events as their
  // codes (repeated as often as the event says), left-button presses while
  // mouse reporting is on. A change of the buffer's size is taken.
  bool TakeInput() {
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!::ReadConsoleInputW(in_, records, 64, &n)) return false;
    for (DWORD i = 0; i < n; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
        KeyEvent event;
        event.key_down = k.bKeyDown != 0;
        event.virtual_key = k.wVirtualKeyCode;
        event.unicode_char = static_cast<char16_t>(k.uChar.UnicodeChar);
        event.control_state = k.dwControlKeyState;
        const int code = keys_.Translate(event);
        if (code == 0) continue;
        for (int r = std::max<int>(k.wRepeatCount, 1); r > 0; --r) queue_.push_back(ConsoleInput{code, 0, 0});
      } else if (record.EventType == MOUSE_EVENT && mouse_) {
        const MOUSE_EVENT_RECORD& m = record.Event.MouseEvent;
        if (m.dwEventFlags == 0 && (m.dwButtonState & FROM_LEFT_1ST_BUTTON_PRESSED)) {
          queue_.push_back(ConsoleInput{kKeyMouseLeftDown, m.dwMousePosition.Y, m.dwMousePosition.X});
        }
      } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        TakeBufferSize();
      }
    }
    return true;
  }

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  bool is_console_ = false;
  bool saved_ = false;
  bool acquired_ = false;
  bool given_back_for_close_ = false;
  bool mouse_ = false;
  DWORD saved_in_mode_ = 0;
  DWORD saved_out_mode_ = 0;
  WORD saved_attr_ = 0x07;
  CONSOLE_CURSOR_INFO saved_cursor_{25, TRUE};
  UINT saved_input_cp_ = 0;
  UINT saved_output_cp_ = 0;
  COORD saved_buffer_{0, 0};
  COORD saved_window_{0, 0};
  int rows_ = 25;
  int cols_ = 80;
  std::optional<CursorLook> cursor_shown_;
  std::deque<ConsoleInput> queue_;
  KeyEventTranslator keys_;
};

void GiveBackForClose() {
  std::lock_guard<std::mutex> lock(g_owner_mutex);
  if (g_owner != nullptr) g_owner->GiveBackLocked();
}

}  // namespace

std::unique_ptr<Console> OpenWindowsConsole() { return std::make_unique<WindowsConsole>(); }

}  // namespace pm::platform
