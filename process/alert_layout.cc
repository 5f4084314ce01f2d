#include "process/alert_layout.h"

#include <algorithm>

namespace pm {

std::vector<std::string> BreakAlertMessage(const std::string& message, int line_width, int max_width) {
  std::vector<std::string> lines;
  const std::size_t n = message.size();
  std::size_t start = 0;  // index in message of the line's first character
  std::size_t i = 0;
  int early = -1;  // width at which the last early blank sits, or -1
  int late = -1;   // width at which the first late blank sits, or -1
  auto end_line = [&](std::size_t length, std::size_t resume) {
    lines.push_back(message.substr(start, length));
    start = i = resume;
    early = late = -1;
  };
  while (i < n) {
    const char c = message[i];
    if (c == ';') {
      end_line(i - start, i + 1);
      continue;
    }
    const int w = static_cast<int>(i - start);  // width before adding c
    if (c == ' ') {
      if (w <= line_width) {
        early = w;
      } else if (late < 0 && w <= max_width) {
        late = w;
      }
    }
    const int now = w + 1;
    if (early >= 0 && now > line_width) {
      end_line(static_cast<std::size_t>(early), start + static_cast<std::size_t>(early) + 1);
    } else if (now > max_width) {
      if (late >= 0) {
        end_line(static_cast<std::size_t>(late), start + static_cast<std::size_t>(late) + 1);
      } else {
        // The character just added begins the next line.
        end_line(static_cast<std::size_t>(w), i);
      }
    } else {
      ++i;
    }
  }
  // The text after the last break; a message ending in ";" adds no empty line.
  if (start < n || lines.empty()) lines.push_back(message.substr(start));
  return lines;
}

AlertLayout LayOutAlert(int rows, int cols, const std::string& message, const std::vector<std::string>& choices) {
  AlertLayout l;
  l.max_width = cols - 4;
  l.line_width = std::max(1, (3 * l.max_width) / 4);
  l.lines = BreakAlertMessage(message, l.line_width, l.max_width);

  for (const std::string& line : l.lines) l.text_width = std::max(l.text_width, static_cast<int>(line.size()));
  if (l.lines.size() == 1 && l.text_width < l.line_width) {
    l.text_width = std::min(l.text_width + 4, l.line_width);
  }

  for (const std::string& c : choices) l.button_width += static_cast<int>(c.size()) + 4;
  l.button_width = std::min(l.button_width, l.max_width);
  l.box_width = std::max(l.button_width, l.text_width);

  const int n = std::min(static_cast<int>(l.lines.size()), rows - 4);
  l.lines.resize(static_cast<std::size_t>(n));
  l.top = (rows - n - 4) / 2;
  l.left = (cols - l.box_width - 4) / 2;
  l.bottom = l.top + n + 3;
  l.right = l.left + l.box_width + 3;

  l.button_row = l.bottom - 1;
  int col = l.left + (l.box_width - l.button_width) / 2 + 3;
  for (const std::string& c : choices) {
    l.button_cols.push_back(col);
    col += static_cast<int>(c.size()) + 4;
  }
  return l;
}

int AlertLineColumn(const AlertLayout& layout, int length) {
  return layout.left + 2 + (layout.box_width + 1 - length) / 2;
}

}  // namespace pm
