// The screen model through Screen's operations, with no terminal attached.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "console/screen.h"

namespace pm::console {
namespace {

// Records what line output hands to the alternate output.
class RecordingSink final : public LineOutputSink {
 public:
  void WriteLineOutput(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// Every screen here is built with a null console, so only the model is checked. Settings belongs
// to the fixture because tests change it both before and after the Screen is made.
class ScreenModelTest : public ::testing::Test {
 protected:
  std::string RowText(const Screen& s, int row) {
    std::string text;
    for (int c = 0; c < s.Cols(); ++c) text += static_cast<char>(s.At(row, c).ch);
    // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
    // is erased. Only trailing blanks go; leading ones stay and show the column.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  void ExpectCursor(const Screen& s, int row, int col) {
    EXPECT_EQ(s.ROW(), row);
    EXPECT_EQ(s.COL(), col);
  }
  void Clear(Screen& s) {
    s.SCROLL();
    s.SETPOS(0, 0);
  }
  Settings settings;
};

TEST_F(ScreenModelTest, QoutOnLastRowScrollsUpByOne) {
  Screen s(nullptr, settings, 5, 20);
  Clear(s);
  s.QQOUT("top");
  s.SETPOS(4, 0);
  s.QQOUT("bottom");
  // QOUT breaks the line before its text. The cursor is on row 4, the last, so the content moves
  // up one: "bottom" goes to row 3 and "next" takes the emptied row.
  s.QOUT("next");
  EXPECT_EQ(RowText(s, 3), "bottom");
  EXPECT_EQ(RowText(s, 4), "next");
  EXPECT_EQ(RowText(s, 0), "");  // "top" scrolled off
  ExpectCursor(s, 4, 4);
  EXPECT_EQ(s.At(4, 10), (Cell{' ', 7}));
}

TEST_F(ScreenModelTest, ExactlyWidthCharactersWrapToNextRow) {
  Screen s(nullptr, settings, 4, 10);
  Clear(s);
  // The wrap happens with the tenth character, not with the eleventh: the cursor is at (1, 0)
  // already. The line break of the next QOUT therefore goes on to row 2.
  s.QQOUT("0123456789");
  EXPECT_EQ(RowText(s, 0), "0123456789");
  ExpectCursor(s, 1, 0);
  // A following QOUT leaves one empty row.
  s.QOUT("x");
  EXPECT_EQ(RowText(s, 1), "");
  EXPECT_EQ(RowText(s, 2), "x");

  // On the last row the wrap scrolls.
  s.SETPOS(3, 0);
  s.QQOUT("abcdefghij");
  EXPECT_EQ(RowText(s, 2), "abcdefghij");
  EXPECT_EQ(RowText(s, 3), "");
  ExpectCursor(s, 3, 0);
}

TEST_F(ScreenModelTest, LongLineWrapsAndScrollsOverSeveralRows) {
  Screen s(nullptr, settings, 3, 4);
  Clear(s);
  // Fourteen characters at four to a row need four rows. The wrap after "cccc" scrolls the
  // three-row screen once, which drops "aaaa".
  s.QQOUT("aaaabbbbccccdd");
  EXPECT_EQ(RowText(s, 0), "bbbb");
  EXPECT_EQ(RowText(s, 1), "cccc");
  EXPECT_EQ(RowText(s, 2), "dd");
  ExpectCursor(s, 2, 2);
}

TEST_F(ScreenModelTest, DevoutPastRightEdgeThenLineOutput) {
  Screen s(nullptr, settings, 5, 10);
  Clear(s);
  s.SETPOS(1, 6);
  // Seven characters from column 6 end at column 13. Only columns 6 to 9 exist, so "efg" is
  // dropped, but the cursor still counts it and does not wrap.
  s.DEVOUT("abcdefg");
  EXPECT_EQ(RowText(s, 1), "      abcd");
  EXPECT_EQ(s.COL(), 13);
  EXPECT_GT(s.COL(), s.MAXCOL());
  EXPECT_EQ(s.ROW(), 1);
  // Line output pulls the cursor back to MAXCOL, writes there and wraps.
  s.QQOUT("XY");
  EXPECT_EQ(RowText(s, 1), "      abcX");
  EXPECT_EQ(RowText(s, 2), "Y");
  ExpectCursor(s, 2, 1);
}

TEST_F(ScreenModelTest, DevoutDropsOffScreenCellsAndUsesItsColour) {
  Screen s(nullptr, settings, 5, 10);
  Clear(s);
  s.SETPOS(2, -2);
  // "a" and "b" fall on columns -2 and -1 and are dropped; "c" lands on column 0 and the cursor
  // ends at -2 + 4 = 2. The first colour pair is used: W+ is 15 and B as background is 1 * 16,
  // together 31.
  s.DEVOUT("abcd", "W+/B,N/W");
  EXPECT_EQ(RowText(s, 2), "cd");
  EXPECT_EQ(s.At(2, 0), (Cell{'c', 31}));
  EXPECT_EQ(s.COL(), 2);
  s.SETPOS(7, 0);
  // Row 7 is below the screen, so no cell changes, yet the column still advances by two.
  s.DEVOUT("zz");
  for (int r = 0; r < 5; ++r) EXPECT_EQ(RowText(s, r).find('z'), std::string::npos);
  ExpectCursor(s, 7, 2);
  // Control characters are glyphs in positioned output.
  s.SETPOS(0, 0);
  s.DEVOUT("\r\n\a");
  EXPECT_EQ(s.At(0, 0).ch, '\r');
  EXPECT_EQ(s.At(0, 2).ch, '\a');
  EXPECT_EQ(s.COL(), 3);
  // Far right the column stops at the largest int instead of wrapping round.
  s.SETPOS(1, std::numeric_limits<int>::max() - 1);
  s.DEVOUT("abc");
  EXPECT_EQ(s.COL(), std::numeric_limits<int>::max());
  // Line output brings the column back from the largest int to 9, writes there and wraps to row 2.
  s.QQOUT("x");
  EXPECT_EQ(s.At(1, 9).ch, 'x');
  EXPECT_EQ(s.ROW(), 2);
}

TEST_F(ScreenModelTest, BackspaceMovesAndBlanks) {
  Screen s(nullptr, settings, 6, 10);
  Clear(s);
  for (int r = 0; r < 6; ++r) {
    s.SETPOS(r, 0);
    s.DEVOUT("0123456789");
  }
  s.SETPOS(3, 0);
  // From column 0 the cursor goes back to the last column of the row above and blanks that cell,
  // so the "9" of row 2 disappears.
  s.QQOUT("\b");
  ExpectCursor(s, 2, 9);
  EXPECT_EQ(RowText(s, 2), "012345678");
  s.QQOUT("\b\b");
  EXPECT_EQ(s.COL(), 7);
  EXPECT_EQ(RowText(s, 2), "0123456");
  // At (0, 0) nothing happens.
  s.SETPOS(0, 0);
  s.QQOUT("\b");
  ExpectCursor(s, 0, 0);
  EXPECT_EQ(RowText(s, 0), "0123456789");
}

TEST_F(ScreenModelTest, CarriageReturnLineFeedAndBell) {
  Screen s(nullptr, settings, 5, 10);
  Clear(s);
  // The carriage return lets X overwrite "a". A line feed alone also goes to column 0, otherwise
  // row 1 would read " Y", and "\r\n" is one line break, not two.
  s.QQOUT("abc\rX\nY\r\nZ\a");
  EXPECT_EQ(RowText(s, 0), "Xbc");
  EXPECT_EQ(RowText(s, 1), "Y");
  EXPECT_EQ(RowText(s, 2), "Z");
  ExpectCursor(s, 2, 1);  // the bell takes no cell
}

TEST_F(ScreenModelTest, RunLongerThanTheRunLimitIsWrittenWhole) {
  Screen s(nullptr, settings, 4, 700);
  Clear(s);
  const std::string text(600, 'q');
  // The 603 characters fit in the 700 columns, so no wrap is involved: a run written in pieces
  // must join without a gap or a lost character.
  s.QQOUT(text + "end");
  EXPECT_EQ(RowText(s, 0), text + "end");
  EXPECT_EQ(s.COL(), 603);
}

TEST_F(ScreenModelTest, ScrollPartOfARow) {
  Screen s(nullptr, settings, 25, 80);
  Clear(s);
  s.SETPOS(10, 0);
  s.DEVOUT(std::string(80, '#'));
  s.SETPOS(3, 4);
  // The arguments are top, left and bottom. The right edge left out means the last column, and
  // without an amount to move the rectangle is cleared. Column 0 lies outside it and keeps its
  // "#".
  s.SCROLL(10, 1, 10);
  EXPECT_EQ(s.At(10, 0).ch, '#');
  for (int c = 1; c < 80; ++c) EXPECT_EQ(s.At(10, c), (Cell{' ', 7})) << c;
  ExpectCursor(s, 3, 4);
}

TEST_F(ScreenModelTest, ScrollClampsItsBounds) {
  Screen s(nullptr, settings, 5, 8);
  const auto fill = [&] {
    for (int r = 0; r < 5; ++r) {
      s.SETPOS(r, 0);
      s.DEVOUT(std::string(8, static_cast<char>('a' + r)));
    }
  };
  fill();
  // The bounds are cut to rows 0 to 4 and columns 0 to 7.
  s.SCROLL(-3, -1, 99, 99);  // the whole screen
  for (int r = 0; r < 5; ++r) EXPECT_EQ(RowText(s, r), "") << r;
  fill();
  // Reversed bounds are not swapped; the call leaves the cells as they are.
  s.SCROLL(3, 2, 1, 5);  // bottom above top: nothing
  s.SCROLL(0, 6, 4, 2);  // right left of left: nothing
  for (int r = 0; r < 5; ++r) EXPECT_EQ(RowText(s, r), std::string(8, static_cast<char>('a' + r)));
}

TEST_F(ScreenModelTest, ScrollMovesRectangleContent) {
  Screen s(nullptr, settings, 5, 6);
  for (int r = 0; r < 5; ++r) {
    s.SETPOS(r, 0);
    s.DEVOUT(std::string(1, static_cast<char>('0' + r)) + "abcde");
  }
  // Rows 1-3, columns 1-4 up by one.
  s.SCROLL(1, 1, 3, 4, 1);
  EXPECT_EQ(RowText(s, 0), "0abcde");
  EXPECT_EQ(RowText(s, 1), "1abcde");
  EXPECT_EQ(RowText(s, 3), "3    e");
  // Down by two, then left by one column.
  s.SCROLL(0, 0, 4, 5, -2);
  EXPECT_EQ(RowText(s, 0), "");
  EXPECT_EQ(RowText(s, 2), "0abcde");
  // The last argument moves columns, positive to the left, so the leading "0" drops out.
  s.SCROLL(0, 0, 4, 5, 0, 1);
  EXPECT_EQ(RowText(s, 2), "abcde");
  // Right by one; more rows than the rectangle has clears it.
  s.SCROLL(0, 0, 4, 5, 0, -1);
  EXPECT_EQ(RowText(s, 2), " abcde");
  s.SCROLL(0, 0, 4, 5, 9);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(RowText(s, r), "");
}

TEST_F(ScreenModelTest, ClearedCellsTakeTheStandardColour) {
  settings.color = "GR+/B,N/W";
  Screen s(nullptr, settings, 3, 5);
  // The clear takes the first pair of the colour setting: GR+ is 14 and B as background is 16,
  // together 30.
  s.SCROLL();
  EXPECT_EQ(s.At(2, 4), (Cell{' ', 30}));
  s.SETPOS(0, 0);
  s.QQOUT("a");
  EXPECT_EQ(s.At(0, 0), (Cell{'a', 30}));
}

TEST_F(ScreenModelTest, TallScreenOf300Rows) {
  Screen s(nullptr, settings, 300, 80);
  EXPECT_EQ(s.MAXROW(), 299);
  Clear(s);
  s.SETPOS(298, 0);
  // The line break moves from row 298 to 299 without scrolling; only the next QOUT scrolls. A row
  // number kept in one byte could not hold 299.
  s.QOUT("line A");
  EXPECT_EQ(RowText(s, 299), "line A");
  s.QOUT("line B");
  EXPECT_EQ(RowText(s, 298), "line A");
  EXPECT_EQ(RowText(s, 299), "line B");
  EXPECT_EQ(s.ROW(), 299);
}

TEST_F(ScreenModelTest, ConsoleSwitchAndAlternateOutput) {
  Screen s(nullptr, settings, 5, 10);
  Clear(s);
  RecordingSink sink;
  s.SetLineOutputSink(&sink);
  s.QOUT("one");
  EXPECT_EQ(sink.text, "");  // alternate switch off
  // The switch is changed after the screen was built and still takes effect, so Screen must look
  // at these settings during output, not keep a copy from its start.
  settings.alternate = true;
  s.QOUT("two");
  s.QQOUT("three");
  s.DEVOUT("never");  // positioned output never goes there
  EXPECT_EQ(sink.text, "\r\ntwothree");
  // With the console switch off, line output still reaches the sink but changes neither the cells
  // nor the cursor.
  settings.console = false;
  const int row = s.ROW();
  const int col = s.COL();
  s.QOUT("four");
  EXPECT_EQ(sink.text, "\r\ntwothree\r\nfour");
  ExpectCursor(s, row, col);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(RowText(s, r).find("four"), std::string::npos);
}

TEST_F(ScreenModelTest, SaveAndRestoreRectangle) {
  Screen s(nullptr, settings, 5, 10);
  Clear(s);
  s.WriteAt(1, 2, "hello", 31);
  // The bounds are inclusive: columns 2 to 6 are the five letters of "hello". Restoring needs the
  // same rectangle and brings back the colours with the characters.
  const auto saved = s.SaveRect(1, 2, 2, 6);
  s.SCROLL();
  s.RestoreRect(1, 2, 2, 6, saved);
  EXPECT_EQ(RowText(s, 1), "  hello");
  EXPECT_EQ(s.At(1, 2), (Cell{'h', 31}));
  EXPECT_EQ(s.ROW(), 0);  // WriteAt does not move the cursor
}

}  // namespace
}  // namespace pm::console
