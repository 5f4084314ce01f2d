/*
 * Applies cell writes, scrolling and console text to a grid held in memory. Positioned text, line
 * output, backspace and scrolling all store their cells through Set, which drops positions off the
 * screen and keeps the known flags and dirty rows in step with the cells. LineOutput drives the
 * cursor through NewLine and Backspace, and NewLine calls ScrollRect once the cursor passes the
 * last row.
 */
#include "console/screen_model.h"

#include <algorithm>
#include <limits>

namespace pm::console {

ScreenModel::ScreenModel(int rows, int cols) : rows_(0), cols_(0) { Reset(rows, cols); }

void ScreenModel::Reset(int rows, int cols) {
  // A size below 1 becomes 1, so the last row and column indexes used elsewhere are never
  // negative. The cursor stays where it was, possibly off the new screen.
  rows_ = std::max(rows, 1);
  cols_ = std::max(cols, 1);
  cells_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), Cell{});
  known_.assign(cells_.size(), false);
  dirty_rows_.assign(static_cast<std::size_t>(rows_), 0);
}

void ScreenModel::ForgetAll() { known_.assign(cells_.size(), false); }

Cell ScreenModel::at(int row, int col) const { return OnScreen(row, col) ? cells_[Index(row, col)] : Cell{}; }

bool ScreenModel::known(int row, int col) const { return OnScreen(row, col) && known_[Index(row, col)]; }

void ScreenModel::Set(int row, int col, Cell cell) {
  if (!OnScreen(row, col)) return;
  const std::size_t i = Index(row, col);
  cells_[i] = cell;
  known_[i] = true;
  dirty_rows_[static_cast<std::size_t>(row)] = 1;
}

void ScreenModel::ScrollRect(int top, int left, int bottom, int right, int rows, int cols, unsigned char attr) {
  const int height = bottom - top + 1;
  const int width = right - left + 1;
  if (height <= 0 || width <= 0) return;
  // Copy of the rectangle, so that overlapping moves read the old cells.
  std::vector<Cell> old;
  if (rows != 0 || cols != 0) {
    old.reserve(static_cast<std::size_t>(height) * static_cast<std::size_t>(width));
    for (int r = top; r <= bottom; ++r) {
      for (int c = left; c <= right; ++c) old.push_back(at(r, c));
    }
  }
  const Cell blank{' ', attr};
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      // Positive rows move the contents up: with top 0 and rows 1, row 0 takes old row 1 and the
      // bottom row turns blank. The wide type keeps a large offset from overflowing.
      const long long src_r = static_cast<long long>(r) + rows;
      const long long src_c = static_cast<long long>(c) + cols;
      Cell cell = blank;
      if ((rows != 0 || cols != 0) && src_r >= top && src_r <= bottom && src_c >= left && src_c <= right) {
        cell = old[static_cast<std::size_t>((src_r - top) * width + (src_c - left))];
      }
      Set(r, c, cell);
    }
  }
}

void ScreenModel::PositionedOutput(std::string_view text, unsigned char attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const long long col = static_cast<long long>(cursor_col) + static_cast<long long>(i);
    if (col >= cols_) break;
    Set(cursor_row, static_cast<int>(col), Cell{static_cast<unsigned char>(text[i]), attr});
  }
  // The cursor advances by the full length even when the text was cut: on 80 columns, four bytes
  // from column 78 fill 78 and 79 and leave it at 82.
  const long long end = static_cast<long long>(cursor_col) + static_cast<long long>(text.size());
  cursor_col = static_cast<int>(std::min<long long>(end, std::numeric_limits<int>::max()));
}

void ScreenModel::NewLine(unsigned char attr) {
  cursor_col = 0;
  ++cursor_row;
  if (cursor_row > rows_ - 1) {
    ScrollRect(0, 0, rows_ - 1, cols_ - 1, cursor_row - (rows_ - 1), 0, attr);
    cursor_row = rows_ - 1;
  }
}

void ScreenModel::Backspace(unsigned char attr) {
  if (cursor_col > 0) {
    --cursor_col;
  } else if (cursor_col == 0 && cursor_row > 0) {
    --cursor_row;
    cursor_col = cols_ - 1;
  } else {
    // At the top left corner there is nothing to step back to, so no cell is erased.
    return;
  }
  Set(cursor_row, cursor_col, Cell{' ', attr});
}

void ScreenModel::LineOutput(std::string_view bytes, unsigned char attr, const std::function<void()>& on_bell) {
  const int max_row = rows_ - 1;
  const int max_col = cols_ - 1;
  // A cursor left beyond the edges (by SETPOS or DEVOUT) is pulled back.
  cursor_row = std::min(cursor_row, max_row);
  cursor_col = std::min(cursor_col, max_col);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (b) {
      case 7:
        if (on_bell) on_bell();
        ++i;
        continue;
      case 8:
        Backspace(attr);
        ++i;
        continue;
      case 10:
        NewLine(attr);
        ++i;
        continue;
      case 13:
        // CR LF is taken as one step; a lone CR keeps the row, so later text overwrites it.
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
          NewLine(attr);
          i += 2;
        } else {
          cursor_col = 0;
          ++i;
        }
        continue;
      default:
        break;
    }
    // A run of printable bytes: up to a control byte, the right edge (the
    // wrap) or kRunLimit bytes, written at once.
    std::size_t end = i;
    // The cursor is at most at max_col here, so room is at least 1 and each run consumes a byte.
    const long long room = static_cast<long long>(max_col) - cursor_col + 1;
    while (end < bytes.size() && static_cast<long long>(end - i) < std::min<long long>(room, kRunLimit)) {
      const auto c = static_cast<unsigned char>(bytes[end]);
      if (c == 7 || c == 8 || c == 10 || c == 13) break;
      ++end;
    }
    for (std::size_t k = i; k < end; ++k) {
      Set(cursor_row, cursor_col, Cell{static_cast<unsigned char>(bytes[k]), attr});
      ++cursor_col;
    }
    i = end;
    // Filling the last column wraps at once, so a full row followed by CR LF leaves an empty row
    // below it.
    if (cursor_col > max_col) NewLine(attr);
  }
}

}  // namespace pm::console
