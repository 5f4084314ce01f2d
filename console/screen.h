// The screen model: H x W cells of a character byte and a colour attribute,
// the cursor and its shape, and every way the program writes to the screen.
// After each operation only the cells that changed are handed to the
// console (platform/console.h), with the cursor, in one update. Bytes are
// code page 437 in the model and on the console.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "platform/console.h"

namespace pm::console {

struct Cell {
  unsigned char ch = ' ';
  unsigned char attr = 7;
  bool operator==(const Cell&) const = default;
};

enum CursorShape : int { kCursorNone = 0, kCursorNormal = 1, kCursorInsert = 2, kCursorFull = 3, kCursorTwoThirds = 4 };

// Receives every byte of line output while alternate output is on (the
// alternate output file of the text layer implements it).
class LineOutputSink {
 public:
  virtual ~LineOutputSink() = default;
  virtual void WriteLineOutput(std::string_view bytes) = 0;
};

// Parses one colour pair ("W+/B", "N/W", "7/0") into an attribute byte.
unsigned char ParseColorPair(std::string_view pair);
// The n-th pair (0-based) of a colour string; the defaults 7, 112, 0, 0, 112
// for missing pairs of an empty string.
unsigned char ColorStringPair(std::string_view color_string, int index);

class Screen {
 public:
  // The console may be null for a model without output (tests).
  Screen(platform::Console* console, Settings& settings, int rows, int cols);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  int Rows() const;
  int Cols() const;
  int MAXROW() const { return Rows() - 1; }
  int MAXCOL() const { return Cols() - 1; }

  // --- operations as the run driver calls them ---
  // Clears (rows == cols == 0) or scrolls a rectangle; missing arguments
  // take their defaults.
  void SCROLL(std::optional<int> top = {}, std::optional<int> left = {}, std::optional<int> bottom = {},
              std::optional<int> right = {}, int rows = 0, int cols = 0);
  void SETPOS(int row, int col);
  int ROW() const;
  int COL() const;
  void DEVPOS(int row, int col) { SETPOS(row, col); }
  // Positioned output at the cursor, cut at the right edge, never scrolls.
  void DEVOUT(std::string_view text, std::string_view color_string = {});
  // Line output: CR LF, then the text (QOUT); the text alone (QQOUT).
  void QOUT(std::string_view text);
  void QQOUT(std::string_view text);

  // --- cell access for the form and the choice box ---
  Cell At(int row, int col) const;
  void Put(int row, int col, Cell cell);
  // Writes text at (row, col) in attr without moving the cursor.
  void WriteAt(int row, int col, std::string_view text, unsigned char attr);
  std::vector<Cell> SaveRect(int top, int left, int bottom, int right) const;
  void RestoreRect(int top, int left, int bottom, int right, const std::vector<Cell>& cells);

  int CursorShape() const;
  void SetCursorShape(int shape);

  // --- the console's visible window (platform/console.h) ---
  // Brings a rectangle into view (the choice box), after showing what was
  // written; ViewOrigin and SetViewOrigin put the window back afterwards.
  void ShowInView(int top, int left, int bottom, int right);
  // Brings the cursor's cell into view: where a key is awaited (the input
  // form's field, the key wait's line).
  void ShowCursorInView();
  platform::CursorPos ViewOrigin();
  void SetViewOrigin(platform::CursorPos origin);

  // Alternate output sink for line output (null: none).
  void SetLineOutputSink(LineOutputSink* sink);

  // Hands the changed cells and the cursor to the console in one update.
  // Every operation above calls it; exposed for the end sequence.
  void Present();
  // After an external command: takes the console's size, cursor and cells
  // again. Cells the console cannot give back (a terminal's) are unknown
  // until the program next clears or writes them.
  void Resync();
  // Leaves the console in its own colours and cursor, with the cursor below
  // everything shown (end of process, and before a command).
  void Shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pm::console
