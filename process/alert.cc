// The choice box: drawing, the key and mouse loop, and the line form for
// screens too small for a box.
#include "process/alert.h"

#include <cctype>

#include "process/alert_layout.h"

namespace pm {

namespace {

// "W+/R": bright white on red, for the frame, the inside and the buttons.
constexpr unsigned char kNormalAttr = 0x4F;
// "W+/B": bright white on blue, for the current button.
constexpr unsigned char kHighlightAttr = 0x1F;

// Single-line frame, code page 437.
constexpr unsigned char kTopLeft = 0xDA;
constexpr unsigned char kHorizontal = 0xC4;
constexpr unsigned char kTopRight = 0xBF;
constexpr unsigned char kVertical = 0xB3;
constexpr unsigned char kBottomLeft = 0xC0;
constexpr unsigned char kBottomRight = 0xD9;

std::vector<std::string> UsableChoices(const std::vector<std::string>& choices) {
  std::vector<std::string> usable;
  for (const std::string& c : choices) {
    if (!c.empty()) usable.push_back(c);
  }
  if (usable.empty()) usable.push_back("Ok");
  return usable;
}

// The 1-based choice whose first character matches key (upper case), or 0.
int ChoiceByLetter(const std::vector<std::string>& choices, int key) {
  const int wanted = std::toupper(static_cast<unsigned char>(key));
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(choices[i][0])) == wanted) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Mouse reporting is on exactly while the box waits, also when a cancel key
// or a terminate signal ends the wait with a quit.
class MouseOn final {
 public:
  explicit MouseOn(console::Keyboard& keyboard) : keyboard_(keyboard) { keyboard_.EnableMouse(true); }
  ~MouseOn() { keyboard_.EnableMouse(false); }
  MouseOn(const MouseOn&) = delete;
  MouseOn& operator=(const MouseOn&) = delete;

 private:
  console::Keyboard& keyboard_;
};

// Puts back the cells under the box, the cursor position and its shape,
// and the console's window where it was, however the box ends.
class ScreenArea final {
 public:
  ScreenArea(console::Screen& screen, int top, int left, int bottom, int right)
      : screen_(screen), top_(top), left_(left), bottom_(bottom), right_(right),
        cells_(screen.SaveRect(top, left, bottom, right)), row_(screen.ROW()), col_(screen.COL()),
        shape_(screen.CursorShape()), view_(screen.ViewOrigin()) {}
  ~ScreenArea() {
    screen_.RestoreRect(top_, left_, bottom_, right_, cells_);
    screen_.SETPOS(row_, col_);
    screen_.SetCursorShape(shape_);
    screen_.SetViewOrigin(view_);
  }
  ScreenArea(const ScreenArea&) = delete;
  ScreenArea& operator=(const ScreenArea&) = delete;

 private:
  console::Screen& screen_;
  int top_, left_, bottom_, right_;
  std::vector<console::Cell> cells_;
  int row_, col_, shape_;
  platform::CursorPos view_;
};

void DrawFrame(console::Screen& screen, const AlertLayout& l) {
  const int inner = l.right - l.left - 1;
  std::string top(1, static_cast<char>(kTopLeft));
  top.append(static_cast<std::size_t>(inner), static_cast<char>(kHorizontal));
  top += static_cast<char>(kTopRight);
  std::string middle(1, static_cast<char>(kVertical));
  middle.append(static_cast<std::size_t>(inner), ' ');
  middle += static_cast<char>(kVertical);
  std::string bottom(1, static_cast<char>(kBottomLeft));
  bottom.append(static_cast<std::size_t>(inner), static_cast<char>(kHorizontal));
  bottom += static_cast<char>(kBottomRight);

  screen.WriteAt(l.top, l.left, top, kNormalAttr);
  for (int row = l.top + 1; row < l.bottom; ++row) screen.WriteAt(row, l.left, middle, kNormalAttr);
  screen.WriteAt(l.bottom, l.left, bottom, kNormalAttr);
}

void DrawMessage(console::Screen& screen, const AlertLayout& l) {
  for (std::size_t i = 0; i < l.lines.size(); ++i) {
    const int row = l.top + 1 + static_cast<int>(i);
    if (row >= l.bottom - 1) break;
    std::string line = l.lines[i].substr(0, static_cast<std::size_t>(l.box_width));
    if (line.empty()) continue;
    screen.WriteAt(row, AlertLineColumn(l, static_cast<int>(line.size())), line, kNormalAttr);
  }
}

void DrawButtons(console::Screen& screen, const AlertLayout& l, const std::vector<std::string>& choices,
                 int current) {
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const unsigned char attr = static_cast<int>(i) + 1 == current ? kHighlightAttr : kNormalAttr;
    screen.WriteAt(l.button_row, l.button_cols[i], " " + choices[i] + " ", attr);
  }
}

// The button whose caption (not its blanks) is under the click, or 0.
int ButtonAt(const AlertLayout& l, const std::vector<std::string>& choices, const console::MouseClick& click) {
  if (click.row != l.button_row) return 0;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const int first = l.button_cols[i] + 1;
    const int last = first + static_cast<int>(choices[i].size()) - 1;
    if (click.col >= first && click.col <= last) return static_cast<int>(i) + 1;
  }
  return 0;
}

int BoxForm(console::Screen& screen, console::Keyboard& keyboard, const std::string& message,
            const std::vector<std::string>& choices) {
  const AlertLayout l = LayOutAlert(screen.Rows(), screen.Cols(), message, choices);
  ScreenArea saved(screen, l.top, l.left, l.bottom, l.right);
  screen.SetCursorShape(console::kCursorNone);
  DrawFrame(screen, l);
  DrawMessage(screen, l);
  // The box is centred on the whole screen, which on the Windows console is
  // far taller than its window: the window moves to show it.
  screen.ShowInView(l.top, l.left, l.bottom, l.right);

  MouseOn mouse(keyboard);
  const int count = static_cast<int>(choices.size());
  int current = 1;
  for (;;) {
    DrawButtons(screen, l, choices, current);
    console::MouseClick click;
    const int key = keyboard.WaitKeyOrMouse(&click);
    switch (key) {
      case console::kKeyEnter:
      case ' ':
        return current;
      case console::kKeyRight:
      case console::kKeyTab:
        current = current == count ? 1 : current + 1;
        break;
      case console::kKeyLeft:
      case console::kKeyShiftTab:
        current = current == 1 ? count : current - 1;
        break;
      case console::kKeyEsc:
        return 0;
      case console::kKeyMouseLeftDown:
        if (int chosen = ButtonAt(l, choices, click)) return chosen;
        break;
      default:
        if (key > 32 && key <= 255) {
          if (int chosen = ChoiceByLetter(choices, key)) return chosen;
        }
        break;
    }
  }
}

// For screens of 4 rows or columns or fewer: the message and the choices as
// line output, answered by a choice's first letter or Esc.
int LineForm(console::Screen& screen, console::Keyboard& keyboard, const std::string& message,
             const std::vector<std::string>& choices) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = message.find(';', start);
    screen.QQOUT(message.substr(start, end == std::string::npos ? std::string::npos : end - start));
    screen.QQOUT("\r\n");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string prompt = " (";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) prompt += ", ";
    prompt += choices[i];
  }
  prompt += ") ";
  screen.QQOUT(prompt);
  for (;;) {
    const int key = keyboard.WaitKey();
    if (key == console::kKeyEsc) return 0;
    if (key >= 32 && key <= 255) {
      if (int chosen = ChoiceByLetter(choices, key)) {
        screen.QQOUT(std::string(1, static_cast<char>(key)));
        return chosen;
      }
    }
  }
}

}  // namespace

int ALERT(console::Screen& screen, console::Keyboard& keyboard, const std::string& message,
          const std::vector<std::string>& choices) {
  ActiveOperation op(keyboard.stack(), "ALERT");
  const std::vector<std::string> usable = UsableChoices(choices);
  if (screen.Rows() <= 4 || screen.Cols() <= 4) return LineForm(screen, keyboard, message, usable);
  return BoxForm(screen, keyboard, message, usable);
}

}  // namespace pm
