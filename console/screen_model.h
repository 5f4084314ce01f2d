// The screen in memory: H x W cells, the cursor and its shape, and the cell
// operations behind SCROLL, DEVOUT and the console writer of line output.
// No console here: Screen hands the model's changed cells to the console.
//
// Each cell also carries a "known" flag: false when the model cannot know
// what the console shows there (at start-up and after an external command,
// unless the console can be read back). Unknown cells are never sent to the
// console; any write makes a cell known.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace pm::console {

class ScreenModel final {
 public:
  // Line output collects printable bytes into runs of at most this length.
  static constexpr int kRunLimit = 512;

  ScreenModel(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  bool OnScreen(int row, int col) const { return row >= 0 && row < rows_ && col >= 0 && col < cols_; }

  // Cells; reads outside the screen give a blank, writes there are dropped.
  Cell at(int row, int col) const;
  bool known(int row, int col) const;
  void Set(int row, int col, Cell cell);

  // Rows with a cell written since the last ClearDirtyRows, so that the
  // screen need not compare the others when it looks for changed cells.
  bool row_dirty(int row) const { return dirty_rows_[static_cast<std::size_t>(row)] != 0; }
  void ClearDirtyRows() { dirty_rows_.assign(dirty_rows_.size(), 0); }

  // A new size: every cell blank and unknown.
  void Reset(int rows, int cols);
  // Every cell unknown, contents kept.
  void ForgetAll();

  int cursor_row = 0;
  int cursor_col = 0;
  int cursor_shape = kCursorNormal;

  // Clears (rows == cols == 0) or scrolls the rectangle, whose bounds are
  // already clamped and ordered; cells left behind get a blank in attr.
  void ScrollRect(int top, int left, int bottom, int right, int rows, int cols, unsigned char attr);

  // Positioned output at the cursor: cut at the edges, cursor moves by the
  // length of the text.
  void PositionedOutput(std::string_view text, unsigned char attr);

  // The console writer: CR, LF, BS, BEL, wrap and scroll, text in attr.
  // on_bell runs for each BEL once the bytes before it are in the model.
  void LineOutput(std::string_view bytes, unsigned char attr, const std::function<void()>& on_bell);

 private:
  std::size_t Index(int row, int col) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col);
  }
  void NewLine(unsigned char attr);
  void Backspace(unsigned char attr);

  int rows_;
  int cols_;
  std::vector<Cell> cells_;
  std::vector<bool> known_;
  std::vector<unsigned char> dirty_rows_;
};

}  // namespace pm::console
