#include "console/renderer.h"

#include "console/cp437.h"

namespace pm::console {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

Renderer::Renderer(int rows, int cols) : rows_(0), cols_(0) { Forget(rows, cols); }

void Renderer::Forget(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  shown_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), std::nullopt);
  attr_.reset();
  cursor_.reset();
  cursor_visible_.reset();
  cursor_style_.reset();
  full_scan_ = true;
}

std::string Renderer::SgrColors(unsigned char attr) {
  const int fg = attr & 15;
  const int bg = (attr >> 4) & 7;
  const int fg_code = (fg < 8 ? 30 : 90) + kPcToAnsi[fg & 7];
  const int bg_code = ((attr & 128) ? 100 : 40) + kPcToAnsi[bg];
  return std::to_string(fg_code) + ";" + std::to_string(bg_code);
}

int Renderer::CursorStyle(int shape) {
  // DECSCUSR styles: 1 blinking block, 2 steady block, 3 blinking underline.
  switch (shape) {
    case kCursorInsert: return 1;
    case kCursorFull: return 2;
    case kCursorTwoThirds: return 1;
    default: return 3;  // normal: the PC's blinking underline
  }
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

void Renderer::Render(const ScreenModel& model, std::string& out) {
  if (model.rows() != rows_ || model.cols() != cols_) Forget(model.rows(), model.cols());
  for (int r = 0; r < rows_; ++r) {
    if (!full_scan_ && !model.row_dirty(r)) continue;
    for (int c = 0; c < cols_; ++c) {
      if (!model.known(r, c)) continue;
      const Cell cell = model.at(r, c);
      auto& shown = shown_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(c)];
      if (shown == cell) continue;
      MoveTo({r, c}, out);
      if (attr_ != cell.attr) {
        // SGR, select graphic rendition: ESC [ params m. The first one after
        // a forget also resets bold, underline and the like (0).
        out += attr_ ? "\x1B[" : "\x1B[0;";
        out += SgrColors(cell.attr);
        out += 'm';
        attr_ = cell.attr;
      }
      out += Cp437ToUtf8(cell.ch);
      shown = cell;
      // After the last column the terminal's cursor waits for a wrap; its
      // position is then not worth trusting.
      if (c + 1 < cols_) {
        cursor_ = Pos{r, c + 1};
      } else {
        cursor_.reset();
      }
    }
  }

  full_scan_ = false;

  const bool visible = model.cursor_shape != kCursorNone && model.OnScreen(model.cursor_row, model.cursor_col);
  if (visible) {
    MoveTo({model.cursor_row, model.cursor_col}, out);
    const int style = CursorStyle(model.cursor_shape);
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

}  // namespace pm::console
