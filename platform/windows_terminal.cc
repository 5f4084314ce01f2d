#include "platform/windows_terminal.h"

#include <windows.h>

#include <array>
#include <string>

#include "platform/key_event.h"
#include "platform/vt_cells.h"
#include "platform/windows_console_cells.h"
#include "platform/windows_ctrl.h"

namespace pm::platform {
namespace {

// The console cursor's height in percent of the cell for a DECSCUSR style:
// blocks (1, 2) full, underlines (0, 3, 4 and the rest) a quarter.
DWORD CursorPercent(int style) { return style == 1 || style == 2 ? 100 : 25; }

class WindowsConsole final : public Terminal {
 public:
  WindowsConsole() : vt_(25, 80, UnicodeToCp437) {
    if (!OpenHandles() && EnsureConsole()) OpenHandles();
  }
  ~WindowsConsole() override {
    RestoreMode();
    if (in_ != INVALID_HANDLE_VALUE) ::CloseHandle(in_);
    if (out_ != INVALID_HANDLE_VALUE) ::CloseHandle(out_);
  }
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  bool IsTerminal() const override { return is_console_; }

  TerminalSize Size() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!is_console_ || !::GetConsoleScreenBufferInfo(out_, &info)) return {};
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    const int cols = info.srWindow.Right - info.srWindow.Left + 1;
    if (rows <= 0 || cols <= 0) return {};
    return {rows, cols};
  }

  int EnterRawMode() override {
    if (!is_console_) return ERROR_INVALID_HANDLE;
    if (!saved_) {
      if (!::GetConsoleMode(in_, &saved_in_mode_) || !::GetConsoleMode(out_, &saved_out_mode_)) {
        return static_cast<int>(::GetLastError());
      }
      ::GetConsoleCursorInfo(out_, &saved_cursor_);
      saved_input_cp_ = ::GetConsoleCP();
      saved_output_cp_ = ::GetConsoleOutputCP();
      saved_ = true;
    }
    raw_ = true;
    if (!ApplyInputMode()) return static_cast<int>(::GetLastError());
    ::SetConsoleMode(out_, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
    ::SetConsoleCP(437);
    ::SetConsoleOutputCP(437);
    ReadBack();
    return 0;
  }

  void RestoreMode() override {
    if (!saved_ || !raw_) return;
    raw_ = false;
    ::SetConsoleMode(in_, saved_in_mode_);
    ::SetConsoleMode(out_, saved_out_mode_);
    ::SetConsoleCursorInfo(out_, &saved_cursor_);
    if (saved_input_cp_ != 0) ::SetConsoleCP(saved_input_cp_);
    if (saved_output_cp_ != 0) ::SetConsoleOutputCP(saved_output_cp_);
  }

  void Write(std::string_view bytes) override {
    if (!raw_) {
      // Outside raw mode the console is the command's and the user's:
      // plain bytes, as a terminal would take them.
      WriteRaw(bytes);
      return;
    }
    vt_.Feed(bytes);
    Show();
  }

  std::size_t Read(char* buf, std::size_t max, std::chrono::milliseconds timeout) override {
    if (!is_console_) return 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pending_.empty()) {
      DWORD wait = INFINITE;
      if (timeout.count() >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
      }
      HANDLE handles[2] = {static_cast<HANDLE>(CtrlWakeEvent()), in_};
      const DWORD got = ::WaitForMultipleObjects(2, handles, FALSE, wait);
      if (got != WAIT_OBJECT_0 + 1) return 0;  // a control event, the time-out, or an error
      if (!TakeInput()) return 0;
    }
    const std::size_t n = std::min(max, pending_.size());
    pending_.copy(buf, n);
    pending_.erase(0, n);
    return n;
  }

  std::optional<CursorPos> QueryCursor(std::chrono::milliseconds) override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!is_console_ || !::GetConsoleScreenBufferInfo(out_, &info)) return std::nullopt;
    return CursorPos{info.dwCursorPosition.Y - info.srWindow.Top,
                     info.dwCursorPosition.X - info.srWindow.Left};
  }

 private:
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
    return is_console_;
  }

  // No line editing, no echo, no processed input (Ctrl+C is a key), no
  // quick-edit selection; mouse events only while the program asks for them.
  bool ApplyInputMode() {
    mouse_ = vt_.mouse_reporting();
    DWORD mode = ENABLE_EXTENDED_FLAGS | ENABLE_WINDOW_INPUT;
    if (mouse_) mode |= ENABLE_MOUSE_INPUT;
    return ::SetConsoleMode(in_, mode) != 0;
  }

  void WriteRaw(std::string_view bytes) {
    HANDLE out = is_console_ ? out_ : ::GetStdHandle(STD_OUTPUT_HANDLE);
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD put = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
      if (!::WriteFile(out, bytes.data() + done, chunk, &put, nullptr) || put == 0) return;
      done += put;
    }
  }

  // Takes the window's cells and cursor as they are now (at start and after
  // a command wrote to the console): the program's picture of the screen
  // starts from what the console really shows.
  void ReadBack() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(out_, &info)) return;
    top_ = info.srWindow.Top;
    left_ = info.srWindow.Left;
    const TerminalSize size = Size();
    vt_.Reset(size.rows, size.cols);
    if (auto cells = ReadCells(out_, top_, left_, size.rows, size.cols)) vt_.SetCells(*cells);
    vt_.SetCursor(info.dwCursorPosition.Y - top_, info.dwCursorPosition.X - left_);
    shown_ = vt_.cells();
    shape_shown_.reset();
  }

  // Writes the cells that differ from what the console shows, one run per
  // stretch of changed cells, then the cursor.
  void Show() {
    const auto& cells = vt_.cells();
    if (shown_.size() != cells.size()) shown_.assign(cells.size(), ConsoleCell{0, 0xFF});
    std::vector<CellRun> runs;
    for (int r = 0; r < vt_.rows(); ++r) {
      CellRun* run = nullptr;
      for (int c = 0; c < vt_.cols(); ++c) {
        const std::size_t i = static_cast<std::size_t>(r) * static_cast<std::size_t>(vt_.cols()) +
                              static_cast<std::size_t>(c);
        if (cells[i] == shown_[i]) {
          run = nullptr;
          continue;
        }
        if (run == nullptr) {
          runs.push_back(CellRun{r + top_, c + left_, {}});
          run = &runs.back();
        }
        run->cells.push_back(cells[i]);
        shown_[i] = cells[i];
      }
    }
    WriteCellRuns(out_, runs);

    // The position every time: a report written to standard error moves the
    // console's cursor behind the program's back.
    ::SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(vt_.cursor_col() + left_),
                                           static_cast<SHORT>(vt_.cursor_row() + top_)});
    const CursorShape shape{vt_.cursor_visible(), vt_.cursor_style()};
    if (shape_shown_ != shape) {
      const CONSOLE_CURSOR_INFO info{CursorPercent(shape.style), shape.visible ? TRUE : FALSE};
      ::SetConsoleCursorInfo(out_, &info);
      shape_shown_ = shape;
    }
    for (int n = vt_.TakeBells(); n > 0; --n) ::MessageBeep(0xFFFFFFFF);
    if (vt_.mouse_reporting() != mouse_) ApplyInputMode();
  }

  // Reads the waiting input events: key presses, and left-button presses
  // while mouse reporting is on, become bytes in pending_.
  bool TakeInput() {
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!::ReadConsoleInputW(in_, records, 64, &n)) return false;
    for (DWORD i = 0; i < n; ++i) {
      if (records[i].EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
        KeyEvent event;
        event.key_down = k.bKeyDown != 0;
        event.virtual_key = k.wVirtualKeyCode;
        event.unicode_char = static_cast<char16_t>(k.uChar.UnicodeChar);
        event.control_state = k.dwControlKeyState;
        event.repeat = k.wRepeatCount;
        pending_ += KeyEventBytes(event);
      } else if (records[i].EventType == MOUSE_EVENT && mouse_) {
        const MOUSE_EVENT_RECORD& m = records[i].Event.MouseEvent;
        if (m.dwEventFlags == 0 && (m.dwButtonState & FROM_LEFT_1ST_BUTTON_PRESSED)) {
          // The press as xterm's SGR mouse report: ESC [ < 0 ; col ; row M.
          pending_ += "\x1B[<0;" + std::to_string(m.dwMousePosition.X - left_ + 1) + ";" +
                      std::to_string(m.dwMousePosition.Y - top_ + 1) + "M";
        }
      }
    }
    return true;
  }

  struct CursorShape {
    bool visible;
    int style;
    bool operator==(const CursorShape&) const = default;
  };

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  bool is_console_ = false;
  bool saved_ = false;
  bool raw_ = false;
  bool mouse_ = false;
  DWORD saved_in_mode_ = 0;
  DWORD saved_out_mode_ = 0;
  CONSOLE_CURSOR_INFO saved_cursor_{25, TRUE};
  UINT saved_input_cp_ = 0;
  UINT saved_output_cp_ = 0;
  int top_ = 0;
  int left_ = 0;
  VtCells vt_;
  std::vector<ConsoleCell> shown_;
  std::optional<CursorShape> shape_shown_;
  std::string pending_;
};

// Unicode to code page 437, built once from the system's own table with the
// glyphs of the control range.
const std::array<char32_t, 256>& Cp437Glyphs() {
  static const std::array<char32_t, 256> glyphs = [] {
    std::array<char32_t, 256> g{};
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      wchar_t wide = 0;
      if (::MultiByteToWideChar(437, MB_USEGLYPHCHARS, &byte, 1, &wide, 1) == 1) g[b] = wide;
    }
    return g;
  }();
  return glyphs;
}

}  // namespace

std::uint8_t UnicodeToCp437(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
  const auto& glyphs = Cp437Glyphs();
  for (int b = 1; b < 256; ++b) {
    if (glyphs[b] == c && c != 0) return static_cast<std::uint8_t>(b);
  }
  return 0;
}

std::unique_ptr<Terminal> OpenWindowsConsole() { return std::make_unique<WindowsConsole>(); }

}  // namespace pm::platform
