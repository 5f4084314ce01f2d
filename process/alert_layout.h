// The geometry of the choice box: how a message is broken into lines and
// where the box, the message and the buttons go on a screen of H x W cells.
// A pure computation, so the box's layout can be checked without a screen.
#pragma once

#include <string>
#include <vector>

namespace pm {

// Breaks message into the box's lines: ";" ends a line; a line grows past
// line_width only when it has no blank within line_width, and is cut at its
// first blank beyond line_width, or hard at max_width when it has none.
std::vector<std::string> BreakAlertMessage(const std::string& message, int line_width, int max_width);

struct AlertLayout {
  int max_width = 0;
  int line_width = 0;
  std::vector<std::string> lines;  // at most rows - 4 of them
  int text_width = 0;
  int button_width = 0;
  int box_width = 0;
  int top = 0, left = 0, bottom = 0, right = 0;
  int button_row = 0;
  std::vector<int> button_cols;  // column of each button's leading blank
};

// The box form's layout; requires rows > 4 and cols > 4.
AlertLayout LayOutAlert(int rows, int cols, const std::string& message, const std::vector<std::string>& choices);

// The column at which line of the given length starts in the box.
int AlertLineColumn(const AlertLayout& layout, int length);

}  // namespace pm
