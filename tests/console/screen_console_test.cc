// What the screen hands the console: runs of the changed cells only, the
// cursor with its shape, and after a command the cells a console that can be
// read gives back (the Windows console), taken into the model as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.h"
#include "platform/testing/mem_console.h"

namespace pm::console {
namespace {

using platform::CellRun;
using platform::ConsoleCell;
using platform::CursorShape;

std::vector<ConsoleCell> Cells(const std::string& bytes, unsigned char attr) {
  std::vector<ConsoleCell> cells;
  for (unsigned char c : bytes) cells.push_back(ConsoleCell{c, attr});
  return cells;
}

std::string Runs(const std::vector<CellRun>& runs) {
  std::string text;
  for (const CellRun& run : runs) {
    text += std::to_string(run.row) + "," + std::to_string(run.col) + ":";
    for (const ConsoleCell& c : run.cells) text += static_cast<char>(c.ch);
    text += ";";
  }
  return text;
}

TEST(ScreenConsoleTest, OnlyTheChangedCellsAreHandedOver) {
  platform::MemConsole console(5, 10);
  Settings settings;
  Screen s(&console, settings, 5, 10);
  s.SCROLL();
  ASSERT_EQ(console.updates.back().runs.size(), 5u);  // every row, once
  s.WriteAt(1, 2, "abc", 0x1E);
  EXPECT_EQ(Runs(console.updates.back().runs), "1,2:abc;");
  EXPECT_EQ(console.updates.back().runs[0].cells, Cells("abc", 0x1E));
  // The same text again changes nothing; one cell of it in another colour
  // is one cell; two changes apart are two runs.
  s.WriteAt(1, 2, "abc", 0x1E);
  EXPECT_EQ(Runs(console.updates.back().runs), "");
  s.WriteAt(1, 2, "abc", 0x1F);
  EXPECT_EQ(Runs(console.updates.back().runs), "1,2:abc;");
  s.WriteAt(1, 2, "xbz", 0x1F);
  EXPECT_EQ(Runs(console.updates.back().runs), "1,2:x;1,4:z;");
}

TEST(ScreenConsoleTest, CursorPositionVisibilityAndShape) {
  platform::MemConsole console(5, 10);
  Settings settings;
  Screen s(&console, settings, 5, 10);
  const struct {
    int shape;
    bool visible;
    CursorShape console_shape;
  } table[] = {{kCursorNormal, true, CursorShape::kUnderline},
               {kCursorInsert, true, CursorShape::kLowerHalf},
               {kCursorFull, true, CursorShape::kFullBlock},
               {kCursorTwoThirds, true, CursorShape::kTwoThirds},
               {kCursorNone, false, CursorShape::kUnderline}};
  s.SETPOS(2, 3);
  for (const auto& row : table) {
    s.SetCursorShape(row.shape);
    EXPECT_EQ(console.cursor.visible, row.visible) << row.shape;
    if (row.visible) {
      EXPECT_EQ(console.cursor.shape, row.console_shape) << row.shape;
    }
    EXPECT_EQ(console.cursor.row, 2);
    EXPECT_EQ(console.cursor.col, 3);
  }
  // Off the screen the cursor is not shown.
  s.SetCursorShape(kCursorNormal);
  s.SETPOS(2, 12);
  EXPECT_FALSE(console.cursor.visible);
}

TEST(ScreenConsoleTest, AfterACommandTheReadableCellsAreTaken) {
  platform::MemConsole console(5, 10);
  Settings settings;
  Screen s(&console, settings, 5, 10);
  s.SCROLL();
  s.WriteAt(0, 0, "mine", 0x1F);
  s.Shutdown();
  // The command writes over part of the screen and leaves the cursor below.
  for (int c = 0; c < 3; ++c) console.Put(3, c, ConsoleCell{static_cast<unsigned char>("CMD"[c]), 0x0A});
  console.cursor.row = 4;
  console.cursor.col = 1;
  s.Resync();
  EXPECT_EQ(s.At(3, 1), (Cell{'M', 0x0A}));
  EXPECT_EQ(s.At(0, 0), (Cell{'m', 0x1F}));
  EXPECT_EQ(s.ROW(), 4);
  EXPECT_EQ(s.COL(), 1);
  // Nothing is sent again for what the console already shows.
  s.Present();
  EXPECT_EQ(Runs(console.updates.back().runs), "");
  s.WriteAt(3, 3, "!", 0x07);
  EXPECT_EQ(Runs(console.updates.back().runs), "3,3:!;");
  EXPECT_EQ(console.At(3, 2), (ConsoleCell{'D', 0x0A}));
}

}  // namespace
}  // namespace pm::console
