#include "console/screen.h"

#include <algorithm>

#include "console/screen_model.h"

namespace pm::console {

struct Screen::Impl {
  Impl(platform::Console* c, Settings& s, int rows, int cols) : console(c), settings(s), model(rows, cols) {
    Forget();
  }

  unsigned char Standard() const { return ColorStringPair(settings.color, 0); }

  // The console side of line output, then the alternate output.
  void LineOutput(std::string_view bytes, Screen& screen) {
    if (bytes.empty()) return;
    if (settings.console) {
      model.LineOutput(bytes, Standard(), [&] {
        // The bell sounds once the bytes before it are shown.
        screen.Present();
        if (console != nullptr) console->Bell();
      });
      screen.Present();
    }
    if (settings.alternate && sink != nullptr) sink->WriteLineOutput(bytes);
  }

  // Nothing is known of what the console shows; the next update compares
  // every row.
  void Forget() {
    shown.assign(static_cast<std::size_t>(model.rows()) * static_cast<std::size_t>(model.cols()), std::nullopt);
    full_scan = true;
  }

  // The known cells that differ from what the console shows, as runs of
  // adjacent cells; only the rows written since the last update are
  // compared, all of them after a forget.
  std::vector<platform::CellRun> ChangedRuns() {
    if (shown.size() != static_cast<std::size_t>(model.rows()) * static_cast<std::size_t>(model.cols())) Forget();
    std::vector<platform::CellRun> runs;
    if (full_scan) runs.reserve(static_cast<std::size_t>(model.rows()));
    for (int r = 0; r < model.rows(); ++r) {
      if (!full_scan && !model.row_dirty(r)) continue;
      bool in_run = false;
      for (int c = 0; c < model.cols(); ++c) {
        auto& shown_cell = shown[static_cast<std::size_t>(r) * static_cast<std::size_t>(model.cols()) +
                                 static_cast<std::size_t>(c)];
        const Cell cell = model.at(r, c);
        if (!model.known(r, c) || shown_cell == cell) {
          in_run = false;
          continue;
        }
        if (!in_run) {
          runs.push_back(platform::CellRun{r, c, {}});
          runs.back().cells.reserve(static_cast<std::size_t>(model.cols() - c));
        }
        runs.back().cells.push_back(platform::ConsoleCell{cell.ch, cell.attr});
        shown_cell = cell;
        in_run = true;
      }
    }
    full_scan = false;
    model.ClearDirtyRows();
    return runs;
  }

  platform::ConsoleCursor Cursor() const {
    platform::ConsoleCursor cursor;
    cursor.row = model.cursor_row;
    cursor.col = model.cursor_col;
    cursor.visible = model.cursor_shape != kCursorNone && model.OnScreen(model.cursor_row, model.cursor_col);
    switch (model.cursor_shape) {
      case kCursorInsert: cursor.shape = platform::CursorShape::kLowerHalf; break;
      case kCursorFull: cursor.shape = platform::CursorShape::kFullBlock; break;
      case kCursorTwoThirds: cursor.shape = platform::CursorShape::kTwoThirds; break;
      default: cursor.shape = platform::CursorShape::kUnderline; break;
    }
    return cursor;
  }

  platform::Console* console;
  Settings& settings;
  ScreenModel model;
  // What the console shows, as far as the program knows (nullopt: unknown).
  std::vector<std::optional<Cell>> shown;
  bool full_scan = true;
  LineOutputSink* sink = nullptr;
};

Screen::Screen(platform::Console* console, Settings& settings, int rows, int cols)
    : impl_(std::make_unique<Impl>(console, settings, rows, cols)) {}

Screen::~Screen() = default;

int Screen::Rows() const { return impl_->model.rows(); }
int Screen::Cols() const { return impl_->model.cols(); }

void Screen::SCROLL(std::optional<int> top, std::optional<int> left, std::optional<int> bottom,
                    std::optional<int> right, int rows, int cols) {
  const auto clamp = [](int v, int max) { return std::clamp(v, 0, max); };
  const int t = clamp(top.value_or(0), MAXROW());
  const int l = clamp(left.value_or(0), MAXCOL());
  const int b = clamp(bottom.value_or(MAXROW()), MAXROW());
  const int r = clamp(right.value_or(MAXCOL()), MAXCOL());
  if (b < t || r < l) return;
  impl_->model.ScrollRect(t, l, b, r, rows, cols, impl_->Standard());
  Present();
}

void Screen::SETPOS(int row, int col) {
  impl_->model.cursor_row = row;
  impl_->model.cursor_col = col;
  Present();
}

int Screen::ROW() const { return impl_->model.cursor_row; }
int Screen::COL() const { return impl_->model.cursor_col; }

void Screen::DEVOUT(std::string_view text, std::string_view color_string) {
  const unsigned char attr = color_string.empty() ? impl_->Standard() : ColorStringPair(color_string, 0);
  impl_->model.PositionedOutput(text, attr);
  Present();
}

void Screen::QOUT(std::string_view text) {
  // CR LF and the text as one piece of line output: one update of the
  // console, one write to the alternate output.
  std::string line = "\r\n";
  line.append(text);
  impl_->LineOutput(line, *this);
}

void Screen::QQOUT(std::string_view text) { impl_->LineOutput(text, *this); }

Cell Screen::At(int row, int col) const { return impl_->model.at(row, col); }

void Screen::Put(int row, int col, Cell cell) {
  impl_->model.Set(row, col, cell);
  Present();
}

void Screen::WriteAt(int row, int col, std::string_view text, unsigned char attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const long long c = static_cast<long long>(col) + static_cast<long long>(i);
    if (c >= Cols()) break;
    impl_->model.Set(row, static_cast<int>(c), Cell{static_cast<unsigned char>(text[i]), attr});
  }
  Present();
}

std::vector<Cell> Screen::SaveRect(int top, int left, int bottom, int right) const {
  std::vector<Cell> cells;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) cells.push_back(impl_->model.at(r, c));
  }
  return cells;
}

void Screen::RestoreRect(int top, int left, int bottom, int right, const std::vector<Cell>& cells) {
  std::size_t i = 0;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right && i < cells.size(); ++c) impl_->model.Set(r, c, cells[i++]);
  }
  Present();
}

int Screen::CursorShape() const { return impl_->model.cursor_shape; }

void Screen::SetCursorShape(int shape) {
  if (shape < kCursorNone || shape > kCursorTwoThirds) return;
  impl_->model.cursor_shape = shape;
  Present();
}

void Screen::SetLineOutputSink(LineOutputSink* sink) { impl_->sink = sink; }

void Screen::Present() {
  if (impl_->console == nullptr) return;
  const std::vector<platform::CellRun> runs = impl_->ChangedRuns();
  impl_->console->Present(runs, impl_->Cursor());
}

void Screen::ShowInView(int top, int left, int bottom, int right) {
  if (impl_->console == nullptr) return;
  Present();
  impl_->console->ShowInView(top, left, bottom, right);
}

void Screen::ShowCursorInView() {
  const ScreenModel& m = impl_->model;
  if (!m.OnScreen(m.cursor_row, m.cursor_col)) return;
  ShowInView(m.cursor_row, m.cursor_col, m.cursor_row, m.cursor_col);
}

platform::CursorPos Screen::ViewOrigin() {
  return impl_->console == nullptr ? platform::CursorPos{} : impl_->console->ViewOrigin();
}

void Screen::SetViewOrigin(platform::CursorPos origin) {
  if (impl_->console != nullptr) impl_->console->SetViewOrigin(origin);
}

void Screen::Resync() {
  if (impl_->console == nullptr) return;
  const platform::ConsoleContents now = impl_->console->ReadBack();
  ScreenModel& m = impl_->model;
  if (now.size.rows != Rows() || now.size.cols != Cols()) {
    m.Reset(now.size.rows, now.size.cols);
  } else {
    m.ForgetAll();
  }
  impl_->Forget();
  // Cells the console gives back are known again, and shown as they are.
  if (now.cells && now.cells->size() == impl_->shown.size()) {
    for (int r = 0; r < m.rows(); ++r) {
      for (int c = 0; c < m.cols(); ++c) {
        const std::size_t i = static_cast<std::size_t>(r) * static_cast<std::size_t>(m.cols()) + static_cast<std::size_t>(c);
        const Cell cell{(*now.cells)[i].ch, (*now.cells)[i].attr};
        m.Set(r, c, cell);
        impl_->shown[i] = cell;
      }
    }
  }
  if (now.cursor) {
    m.cursor_row = now.cursor->row;
    m.cursor_col = now.cursor->col;
  }
}

void Screen::Shutdown() {
  if (impl_->console == nullptr) return;
  Present();
  // Leave the cursor at the start of the line after everything shown, so
  // that the shell's prompt does not overwrite the last screen: after the
  // last row with text, and after the cursor (its own row when it stands at
  // the start of an empty line, as after a line break). The cursor counts
  // when the user sees it with the text, within a window's height below it:
  // a cursor parked far below everything shown (the input form leaves it on
  // the next-to-last row of a console's screen buffer, which is thousands of
  // rows taller than its window) marks nothing the user saw.
  const ScreenModel& m = impl_->model;
  const auto blank = [&](int r, int c) { return !m.known(r, c) || m.at(r, c) == Cell{' ', impl_->Standard()}; };
  int text = -1;
  for (int r = m.rows() - 1; r >= 0 && text < 0; --r) {
    for (int c = 0; c < m.cols(); ++c) {
      if (!blank(r, c)) {
        text = r;
        break;
      }
    }
  }
  int end = text + 1;
  if (m.OnScreen(m.cursor_row, 0) && m.cursor_row >= text && m.cursor_row - text <= impl_->console->ViewSize().rows) {
    const bool line_empty = m.cursor_row > text && m.cursor_col == 0;
    end = std::max(end, line_empty ? m.cursor_row : m.cursor_row + 1);
  }
  impl_->console->Leave(end);
  impl_->Forget();
}

}  // namespace pm::console
