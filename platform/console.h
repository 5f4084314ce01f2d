// The screen and keyboard at the level the console layer thinks in: cells of
// a code-page-437 byte and a colour attribute, the cursor and its shape, key
// codes and mouse presses. The console layer keeps the screen model and
// hands over only the cells that changed; each platform shows them its own
// way (escape sequences on a terminal, WriteConsoleOutput on the Windows
// console) and turns its input (terminal bytes, console events) into the
// key codes of the key table.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pm::platform {

struct TerminalSize {
  int rows = 25;
  int cols = 80;
};

struct CursorPos {
  int row = 0;
  int col = 0;
};

struct ConsoleCell {
  std::uint8_t ch = ' ';     // a code-page-437 byte, shown as it stands
  std::uint8_t attr = 0x07;  // background << 4 | foreground (bit 7: blink)
  bool operator==(const ConsoleCell&) const = default;
};

// A stretch of changed cells on one row (0-based, counted on the screen).
struct CellRun {
  int row = 0;
  int col = 0;
  std::vector<ConsoleCell> cells;
};

// The visible cursor's shape, by the part of the cell it fills from the
// bottom: the normal underline (about 13 percent), the insert cursor (half),
// a full block, two thirds.
enum class CursorShape {
  kUnderline,
  kLowerHalf,
  kFullBlock,
  kTwoThirds,
};

struct ConsoleCursor {
  int row = 0;
  int col = 0;
  bool visible = true;
  CursorShape shape = CursorShape::kUnderline;
  bool operator==(const ConsoleCursor&) const = default;
};

// One input event: a key code of the key table, or a left-button press
// (kKeyMouseLeftDown, key_codes.h) at a cell.
struct ConsoleInput {
  int code = 0;
  int row = 0;  // the press's cell, 0-based
  int col = 0;
};

// What the console shows, as far as the platform can tell: its size, the
// cursor, and the cells when they can be read (row by row, rows x cols);
// nullopt where the platform cannot read them back (a terminal).
struct ConsoleContents {
  TerminalSize size;
  std::optional<CursorPos> cursor;
  std::optional<std::vector<ConsoleCell>> cells;
};

class Console {
 public:
  virtual ~Console() = default;

  // Whether the program has a console (a terminal) at all.
  virtual bool IsConsole() const = 0;
  // Rows and columns of the screen (a terminal's window, the Windows
  // console's whole screen buffer); 25 x 80 when they cannot be read.
  virtual TerminalSize Size() = 0;

  // Takes the console for the program: raw key input (no echo, no line
  // editing, no signal keys), and on Windows code page 437. The first call
  // saves what it found then; later calls (after a command) keep that.
  // Returns an OS code.
  virtual int Acquire() = 0;
  // Gives the console back as it was found. Safe to call more than once and
  // without Acquire.
  virtual void Release() = 0;

  // Shows the changed cells and then the cursor. Cells the runs do not name
  // keep what they show.
  virtual void Present(const std::vector<CellRun>& runs, const ConsoleCursor& cursor) = 0;
  virtual void Bell() = 0;
  // Left-button presses are reported only while this is on.
  virtual void SetMouseReporting(bool on) = 0;

  // The visible window over the screen. The Windows console's screen is its
  // whole screen buffer (9001 rows by default) and its window shows only
  // some 30 of them, so what the user must act on is brought into view.
  // The screen cell at the window's top left; {0, 0} where the window is the
  // whole screen (a terminal).
  virtual CursorPos ViewOrigin() = 0;
  // The window's rows and columns; the screen's size where the window is
  // the whole screen.
  virtual TerminalSize ViewSize() = 0;
  // Moves the window, never the screen's contents, so that the rectangle
  // (inclusive, 0-based) is inside it as far as it fits, centred where the
  // window has to move; leaves the window alone when the rectangle is in
  // view already. Nothing where the window is the whole screen.
  virtual void ShowInView(int top, int left, int bottom, int right) = 0;
  // Moves the window back to an origin ViewOrigin gave.
  virtual void SetViewOrigin(CursorPos origin) = 0;

  // Waits up to timeout (negative: no limit) for one key or mouse press;
  // nullopt on time-out, or when a signal or a break interrupted the wait
  // (the caller then looks at the flags).
  virtual std::optional<ConsoleInput> ReadInput(std::chrono::milliseconds timeout) = 0;

  // Once the console is taken back after an external command: what it shows
  // now. Forgets what the program showed before.
  virtual ConsoleContents ReadBack() = 0;
  // Whether ReadBack gives the cells (the Windows console) or only the size
  // and the cursor (a terminal).
  virtual bool CanReadCells() const = 0;

  // The program leaves the screen as it is: default colours, the cursor
  // visible in the console's own shape at the start of row (row == Size().rows:
  // at the start of a new line below the last row, scrolling by one), inside
  // the window. Forgets what the program showed.
  virtual void Leave(int row) = 0;
  // Writes bytes at the cursor as plain text, outside the program's screen
  // (a line break after a report on standard error).
  virtual void WriteText(std::string_view bytes) = 0;

  // At the end, when the console goes away with the program (its window
  // closes as the program ends: the program is the only process attached to
  // it, as after a double-click, and reads its keys from it): writes notice
  // at the cursor and waits for a key pressed from then on, or for a break
  // or a close of the window. Returns whether it waited. A console that
  // stays (a terminal, a console shared with a shell) returns false at once.
  virtual bool HoldBeforeClose(std::string_view notice) = 0;
};

}  // namespace pm::platform
