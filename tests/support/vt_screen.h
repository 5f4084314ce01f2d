// A tiny terminal for tests: feed it the bytes a program wrote to its
// terminal and read back the cells, the colours, the cursor and the modes.
// It understands what our renderer and a plain line-mode program send:
// printable UTF-8 (mapped back to code page 437 bytes, '?' when the code page
// lacks the character), CR, LF, BS, BEL, TAB, and the escape sequences CUP
// (H, f), CUU/CUD/CUF/CUB (A-D), CHA (G), VPA (d), ED (J), EL (K), SGR (m),
// DECTCEM (?25 h/l), DECSCUSR (SP q), the mouse modes (?1000, ?1006) and
// the alternate screen (?1049); other sequences are parsed and ignored.
// Cells are the model's (byte, PC attribute): SGR colours are mapped back
// from the ANSI order, bright backgrounds to the blink bit, default colours
// to 7 on 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm::testing {

struct VtCell {
  unsigned char ch = ' ';
  unsigned char attr = 7;
  bool operator==(const VtCell&) const = default;
};

class VtScreen final {
 public:
  VtScreen(int rows, int cols);

  // Interprets bytes; a sequence split over two calls is continued.
  void Feed(std::string_view bytes);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  VtCell At(int row, int col) const { return cells_[Index(row, col)]; }
  // One row as text (bytes of code page 437), trailing blanks kept.
  std::string RowText(int row) const;
  // Every row joined with '\n', trailing blanks of each row removed.
  std::string Text() const;
  // Whether text appears in some row.
  bool Contains(std::string_view text) const;

  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_style() const { return cursor_style_; }  // DECSCUSR value, 0 default
  bool mouse_reporting() const { return mouse_1000_ && mouse_1006_; }
  bool alternate_screen_used() const { return alternate_used_; }
  int bells() const { return bells_; }
  // Cursor position reports (ESC [ 6 n) asked for since the last call.
  int TakeCursorQueries();
  // Bytes of sequences this terminal does not know (for diagnostics).
  const std::vector<std::string>& unknown_sequences() const { return unknown_; }

 private:
  std::size_t Index(int row, int col) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col);
  }
  void Print(unsigned char ch);
  void LineFeed();
  void Csi(std::string_view params, std::string_view intermediates, char final_byte);
  void Sgr(const std::vector<int>& params);
  void EraseCells(int row, int from, int to);

  int rows_;
  int cols_;
  std::vector<VtCell> cells_;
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
  bool alternate_used_ = false;
  int bells_ = 0;
  int cursor_queries_ = 0;
  std::string partial_;  // an unfinished escape sequence or UTF-8 character
  std::vector<std::string> unknown_;
};

}  // namespace pm::testing
