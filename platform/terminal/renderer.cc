#include "platform/terminal/renderer.h"

#include "platform/cp437.h"

namespace pm::platform {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

Renderer::Renderer(int rows, int cols) : rows_(0), cols_(0) { Forget(rows, cols); }

void Renderer::Forget(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  attr_.reset();
  cursor_.reset();
  cursor_visible_.reset();
  cursor_style_.reset();
}

std::string Renderer::SgrColors(unsigned char attr) {
  const int fg = attr & 15;
  const int bg = (attr >> 4) & 7;
  const int fg_code = (fg < 8 ? 30 : 90) + kPcToAnsi[fg & 7];
  const int bg_code = ((attr & 128) ? 100 : 40) + kPcToAnsi[bg];
  return std::to_string(fg_code) + ";" + std::to_string(bg_code);
}

int Renderer::CursorStyle(CursorShape shape) {
  // DECSCUSR styles: 1 blinking block, 2 steady block, 3 blinking underline.
  switch (shape) {
    case CursorShape::kLowerHalf: return 1;
    case CursorShape::kFullBlock: return 2;
    case CursorShape::kTwoThirds: return 1;
    case CursorShape::kUnderline: break;
  }
  return 3;  // normal: the PC's blinking underline
}

void Renderer::MoveTo(Pos pos, std::string& out) {
  if (cursor_ == pos) return;
  // CUP, cursor position: ESC [ row ; col H (1-based).
  out += "\x1B[";
  out += std::to_string(pos.row + 1);
  out += ';';
  out += std::to_string(pos.col + 1);
  out += 'H';
  cursor_ = pos;
}

void Renderer::Render(const std::vector<CellRun>& runs, const ConsoleCursor& cursor, std::string& out) {
  for (const CellRun& run : runs) {
    if (run.row < 0 || run.row >= rows_) continue;
    for (std::size_t i = 0; i < run.cells.size(); ++i) {
      const int c = run.col + static_cast<int>(i);
      if (c < 0 || c >= cols_) continue;
      const ConsoleCell& cell = run.cells[i];
      MoveTo({run.row, c}, out);
      if (attr_ != cell.attr) {
        // SGR, select graphic rendition: ESC [ params m. The first one after
        // a forget also resets bold, underline and the like (0).
        out += attr_ ? "\x1B[" : "\x1B[0;";
        out += SgrColors(cell.attr);
        out += 'm';
        attr_ = cell.attr;
      }
      out += Cp437ToUtf8(cell.ch);
      // After the last column the terminal's cursor waits for a wrap; its
      // position is then not worth trusting.
      if (c + 1 < cols_) {
        cursor_ = Pos{run.row, c + 1};
      } else {
        cursor_.reset();
      }
    }
  }

  const bool visible = cursor.visible && cursor.row >= 0 && cursor.row < rows_ && cursor.col >= 0 &&
                       cursor.col < cols_;
  if (visible) {
    MoveTo({cursor.row, cursor.col}, out);
    const int style = CursorStyle(cursor.shape);
    if (cursor_style_ != style) {
      // DECSCUSR, cursor style: ESC [ n SP q.
      out += "\x1B[" + std::to_string(style) + " q";
      cursor_style_ = style;
    }
  }
  if (cursor_visible_ != visible) {
    // DECTCEM: ESC [ ? 25 h shows the cursor, ESC [ ? 25 l hides it.
    out += visible ? "\x1B[?25h" : "\x1B[?25l";
    cursor_visible_ = visible;
  }
}

}  // namespace pm::platform
