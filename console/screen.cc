#include "console/screen.h"

#include <algorithm>
#include <chrono>

#include "console/renderer.h"
#include "console/screen_model.h"

namespace pm::console {

struct Screen::Impl {
  Impl(platform::Terminal* t, Settings& s, int rows, int cols)
      : terminal(t), settings(s), model(rows, cols), renderer(model.rows(), model.cols()) {}

  unsigned char Standard() const { return ColorStringPair(settings.color, 0); }

  // The console side of line output, then the alternate output.
  void LineOutput(std::string_view bytes, Screen& screen) {
    if (bytes.empty()) return;
    if (settings.console) {
      bool bell = false;
      model.LineOutput(bytes, Standard(), [&] {
        // The bell sounds once the bytes before it are shown.
        screen.Present();
        Send("\a");  // BEL
        bell = true;
      });
      screen.Present();
    }
    if (settings.alternate && sink != nullptr) sink->WriteLineOutput(bytes);
  }

  void Send(std::string_view bytes) {
    if (terminal != nullptr && !bytes.empty()) terminal->Write(bytes);
  }

  platform::Terminal* terminal;
  Settings& settings;
  ScreenModel model;
  Renderer renderer;
  LineOutputSink* sink = nullptr;
};

Screen::Screen(platform::Terminal* terminal, Settings& settings, int rows, int cols)
    : impl_(std::make_unique<Impl>(terminal, settings, rows, cols)) {}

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
  // terminal, one write to the alternate output.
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
  if (impl_->terminal == nullptr) return;
  std::string out;
  impl_->renderer.Render(impl_->model, out);
  impl_->model.ClearDirtyRows();
  impl_->Send(out);
}

void Screen::Resync() {
  if (impl_->terminal == nullptr) return;
  const platform::TerminalSize size = impl_->terminal->Size();
  if (size.rows != Rows() || size.cols != Cols()) {
    impl_->model.Reset(size.rows, size.cols);
  } else {
    impl_->model.ForgetAll();
  }
  if (auto pos = impl_->terminal->QueryCursor(std::chrono::milliseconds(200))) {
    impl_->model.cursor_row = pos->row;
    impl_->model.cursor_col = pos->col;
  }
  impl_->renderer.Forget(impl_->model.rows(), impl_->model.cols());
}

void Screen::Shutdown() {
  if (impl_->terminal == nullptr) return;
  std::string out;
  impl_->renderer.Render(impl_->model, out);
  impl_->model.ClearDirtyRows();
  // Leave the cursor at the start of the line after everything shown (the
  // cursor's row or the last row with text, whichever is lower), so that the
  // shell's prompt does not overwrite the last screen.
  const ScreenModel& m = impl_->model;
  int last = m.OnScreen(m.cursor_row, 0) ? m.cursor_row : -1;
  for (int r = m.rows() - 1; r > last; --r) {
    bool blank = true;
    for (int c = 0; c < m.cols() && blank; ++c) {
      blank = !m.known(r, c) || m.at(r, c) == Cell{' ', impl_->Standard()};
    }
    if (!blank) {
      last = r;
      break;
    }
  }
  // SGR 0: default colours; CUP to the row after the last one used (or the
  // last row followed by CR LF, which scrolls the terminal by one line).
  out += "\x1B[0m";
  if (last + 1 <= m.rows() - 1) {
    out += "\x1B[" + std::to_string(last + 2) + ";1H";
  } else {
    out += "\x1B[" + std::to_string(m.rows()) + ";1H\r\n";
  }
  // DECSCUSR 0: the terminal's own cursor style; DECTCEM: cursor shown.
  out += "\x1B[0 q\x1B[?25h";
  impl_->Send(out);
  impl_->renderer.Forget(m.rows(), m.cols());
}

}  // namespace pm::console
