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

// The end leaves the cursor at the start of the line after everything the
// user saw: after the last text, and after the cursor below it (its own row
// when it stands at the start of an empty line). On a console whose screen
// buffer is far taller than its window (9001 rows, a window of 30), a cursor
// parked more than a window's height below the text (the input form leaves
// it on the next-to-last row) marks nothing shown: the text alone counts.
TEST(ScreenConsoleTest, TheEndLineFollowsWhatTheUserSaw) {
  const struct {
    const char* name;
    int rows;
    int window_rows;
    int cursor_row;
    int cursor_col;
    int left_at;
  } cases[] = {
      {"cursor far below the text", 9001, 30, 8999, 0, 13},
      {"cursor below the text, a window's height away", 9001, 30, 42, 0, 42},
      {"the same, within a line", 9001, 30, 42, 7, 43},
      {"cursor further than a window away", 9001, 30, 43, 7, 13},
      {"cursor above the text", 9001, 30, 5, 3, 13},
      {"cursor on the line after the text", 9001, 30, 13, 0, 13},
      {"a terminal: the cursor's row", 25, 25, 23, 0, 23},
      {"a terminal: the cursor's row, within a line", 25, 25, 23, 9, 24},
      {"a terminal: the cursor on the last row", 25, 25, 24, 9, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemConsole console(c.rows, 80);
    console.view = platform::MemConsole::Window{{0, 0}, {c.window_rows, 80}};
    Settings settings;
    Screen s(&console, settings, c.rows, 80);
    s.SCROLL();
    s.SETPOS(10, 5);
    s.DEVOUT("Filename without the extension .txt");
    s.SETPOS(12, 5);
    s.DEVOUT("number of (column) variables");
    s.SETPOS(c.cursor_row, c.cursor_col);
    s.Shutdown();
    EXPECT_EQ(console.left_at, c.left_at);
  }
}

}  // namespace
}  // namespace pm::console
