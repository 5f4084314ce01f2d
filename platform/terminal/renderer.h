// Brings a terminal from what it shows to the changed cells and cursor the
// console layer hands over. Sends each run's cells with a cursor move only
// where the next cell is not adjacent and a colour code only where the
// attribute changes; keeps what it knows of the terminal's colours and
// cursor so that nothing is sent twice. The result is a string for one write.
//
// Colours: the 16 PC colours map to the terminal's 16 standard colours
// (bright foregrounds 90-97); the blink bit shows as a bright background
// (100-107). Characters are sent as the UTF-8 glyphs of code page 437.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"

namespace pm::platform {

class Renderer final {
 public:
  Renderer(int rows, int cols);

  // Appends to out what shows the runs' cells and then the cursor's position,
  // visibility and shape. Appends nothing when there are no runs and the
  // terminal's cursor already is as asked.
  void Render(const std::vector<CellRun>& runs, const ConsoleCursor& cursor, std::string& out);

  // Forgets everything about the terminal (colour, cursor), at a new size.
  void Forget(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // The SGR parameters of an attribute byte ("30;47", "97;104").
  static std::string SgrColors(unsigned char attr);
  // The DECSCUSR parameter for a visible cursor shape.
  static int CursorStyle(CursorShape shape);

 private:
  struct Pos {
    int row = 0;
    int col = 0;
    bool operator==(const Pos&) const = default;
  };
  void MoveTo(Pos pos, std::string& out);

  int rows_;
  int cols_;
  std::optional<unsigned char> attr_;   // the terminal's current colours
  std::optional<Pos> cursor_;           // where the terminal's cursor is
  std::optional<bool> cursor_visible_;
  std::optional<int> cursor_style_;
};

}  // namespace pm::platform
