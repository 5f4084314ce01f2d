// The console at the level of cells: runs written with WriteConsoleOutput
// and read back from the screen buffer, the code pages set at start and
// restored. Runs in a terminal (in_terminal.sh), where Wine gives the
// program a console.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/windows_console_cells.h"

namespace pm::platform {
namespace {

std::vector<ConsoleCell> Cells(const std::string& bytes, std::uint8_t attr) {
  std::vector<ConsoleCell> cells;
  for (unsigned char c : bytes) cells.push_back(ConsoleCell{c, attr});
  return cells;
}

class ConsoleCellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureConsole());
    buffer_ = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(buffer_, INVALID_HANDLE_VALUE);
    ::SetConsoleScreenBufferSize(buffer_, COORD{80, 25});
  }
  void TearDown() override {
    if (buffer_ != INVALID_HANDLE_VALUE) ::CloseHandle(buffer_);
  }
  HANDLE buffer_ = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleCellsTest, RunsReadBackAsWritten) {
  // cp437 frame bytes, a letter with a diacritic, NUL and 0xFF: bytes as they stand.
  const std::string frame("\xC9\xCD\xCD\xBB", 4);
  const std::string text("Caf\x82 \x00\xFF", 7);
  ASSERT_TRUE(WriteCellRuns(buffer_, {CellRun{0, 0, Cells(frame, 0x1F)},
                                      CellRun{3, 10, Cells(text, 0x4E)},
                                      CellRun{24, 76, Cells("end!", 0x70)}}));
  EXPECT_EQ(ReadCells(buffer_, 0, 0, 1, 4), Cells(frame, 0x1F));
  EXPECT_EQ(ReadCells(buffer_, 3, 10, 1, 7), Cells(text, 0x4E));
  EXPECT_EQ(ReadCells(buffer_, 24, 76, 1, 4), Cells("end!", 0x70));
  // Cells around the runs are untouched.
  const auto around = ReadCells(buffer_, 3, 9, 1, 9);
  ASSERT_TRUE(around);
  EXPECT_NE((*around)[0].attr, 0x4E);
  EXPECT_NE((*around)[8].attr, 0x4E);
}

TEST_F(ConsoleCellsTest, OnlyTheRunsCellsChange) {
  ASSERT_TRUE(WriteCellRuns(buffer_, {CellRun{5, 0, Cells(std::string(80, 'x'), 0x07)}}));
  ASSERT_TRUE(WriteCellRuns(buffer_, {CellRun{5, 40, Cells("YZ", 0x2A)}}));
  auto row = ReadCells(buffer_, 5, 0, 1, 80);
  ASSERT_TRUE(row);
  std::vector<ConsoleCell> expected = Cells(std::string(80, 'x'), 0x07);
  expected[40] = ConsoleCell{'Y', 0x2A};
  expected[41] = ConsoleCell{'Z', 0x2A};
  EXPECT_EQ(*row, expected);
}

TEST_F(ConsoleCellsTest, ARunPastTheEdgeIsClipped) {
  ASSERT_TRUE(WriteCellRuns(buffer_, {CellRun{1, 0, Cells(std::string(80, '.'), 0x07)}}));
  WriteCellRuns(buffer_, {CellRun{1, 78, Cells("abcd", 0x07)}});
  EXPECT_EQ(ReadCells(buffer_, 1, 76, 1, 4), Cells("..ab", 0x07));
}

TEST(ConsoleCodePageTest, CodePage437WhileAliveAndTheFoundPagesAfter) {
  ASSERT_TRUE(EnsureConsole());
  ASSERT_TRUE(::SetConsoleCP(850));
  ASSERT_TRUE(::SetConsoleOutputCP(65001));
  {
    CodePage437 pages;
    EXPECT_TRUE(pages.ok());
    EXPECT_EQ(::GetConsoleCP(), 437u);
    EXPECT_EQ(::GetConsoleOutputCP(), 437u);
  }
  EXPECT_EQ(::GetConsoleCP(), 850u);
  EXPECT_EQ(::GetConsoleOutputCP(), 65001u);
}

}  // namespace
}  // namespace pm::platform
