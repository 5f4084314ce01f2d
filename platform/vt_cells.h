// The terminal output of the console layer (escape sequences of the xterm
// family and UTF-8 glyphs) interpreted into a grid of cells: the bridge that
// lets the Windows console, whose interface is cells, show what the console
// layer renders for a terminal. It understands what the renderer and the
// process's line output send: printable UTF-8 (turned into code-page-437
// bytes by the given mapping), CR, LF, BS, BEL, TAB, and CUP (H, f),
// CUU/CUD/CUF/CUB (A-D), CHA (G), VPA (d), ED (J), EL (K), SGR (m), DECTCEM
// (?25), DECSCUSR (SP q) and the mouse modes (?1000, ?1006); other
// sequences are skipped. Cells carry the PC attribute (background << 4 |
// foreground), mapped back from the ANSI colour order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows_console_cells.h"

namespace pm::platform {

class VtCells final {
 public:
  // to_cp437 maps a Unicode character to its code-page-437 byte, 0 when the
  // code page lacks it ('?' is shown then).
  using Cp437Mapping = std::uint8_t (*)(char32_t);
  VtCells(int rows, int cols, Cp437Mapping to_cp437);

  // Interprets bytes; a sequence split over two calls is continued.
  void Feed(std::string_view bytes);
  // Starts over at another size, every cell blank.
  void Reset(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  const std::vector<ConsoleCell>& cells() const { return cells_; }
  // Replaces the cells (after a command wrote to the console itself).
  void SetCells(std::vector<ConsoleCell> cells) { cells_ = std::move(cells); }
  ConsoleCell At(int row, int col) const { return cells_[Index(row, col)]; }

  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  void SetCursor(int row, int col);
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_style() const { return cursor_style_; }  // DECSCUSR value, 0 default
  bool mouse_reporting() const { return mouse_1000_ && mouse_1006_; }
  // Bells (BEL) since the last call.
  int TakeBells();

 private:
  std::size_t Index(int row, int col) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col);
  }
  std::uint8_t Attr() const;
  void Print(std::uint8_t ch);
  void LineFeed();
  void Csi(std::string_view params, std::string_view intermediates, char final_byte);
  void Sgr(const std::vector<int>& params);
  void EraseCells(int row, int from, int to);

  int rows_;
  int cols_;
  Cp437Mapping to_cp437_;
  std::vector<ConsoleCell> cells_;
  int row_ = 0;
  int col_ = 0;
  bool wrap_pending_ = false;
  int fg_ = 7;
  int bg_ = 0;
  bool bright_bg_ = false;
  bool cursor_visible_ = true;
  int cursor_style_ = 0;
  bool mouse_1000_ = false;
  bool mouse_1006_ = false;
  int bells_ = 0;
  std::string partial_;  // an unfinished escape sequence or UTF-8 character
};

}  // namespace pm::platform
