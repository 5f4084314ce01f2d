// Brings a terminal from what it shows to what the screen model holds. Keeps
// a second grid, the terminal's, and sends only the cells that differ, with
// a cursor move only where the next cell is not adjacent and a colour code
// only where the attribute changes. The result is a string for one write.
//
// Colours: the 16 PC colours map to the terminal's 16 standard colours
// (bright foregrounds 90-97); the blink bit shows as a bright background
// (100-107). Characters are sent as the UTF-8 glyphs of code page 437.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/screen_model.h"

namespace pm::console {

class Renderer final {
 public:
  Renderer(int rows, int cols);

  // Appends to out what brings the terminal to the model's cells, cursor
  // position, visibility and shape. Cells the model does not know are left
  // alone. Appends nothing when the terminal already shows the model. Only
  // the model's dirty rows are compared, all rows after a Forget.
  void Render(const ScreenModel& model, std::string& out);

  // Forgets everything about the terminal (cells, colour, cursor), at a new
  // size; the next Render sends every cell the model knows.
  void Forget(int rows, int cols);

  // The SGR parameters of an attribute byte ("30;47", "97;104").
  static std::string SgrColors(unsigned char attr);
  // The DECSCUSR parameter for a visible cursor shape.
  static int CursorStyle(int shape);

 private:
  struct Pos {
    int row = 0;
    int col = 0;
    bool operator==(const Pos&) const = default;
  };
  void MoveTo(Pos pos, std::string& out);

  int rows_;
  int cols_;
  std::vector<std::optional<Cell>> shown_;
  std::optional<unsigned char> attr_;   // the terminal's current colours
  std::optional<Pos> cursor_;           // where the terminal's cursor is
  std::optional<bool> cursor_visible_;
  std::optional<int> cursor_style_;
  bool full_scan_ = true;
};

}  // namespace pm::console
