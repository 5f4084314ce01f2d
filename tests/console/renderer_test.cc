// The screen on a terminal judged by its effect: what Screen hands the
// terminal console, rendered into bytes, is fed to a small terminal
// interpreter, whose cells must equal the model's.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/screen.h"
#include "platform/cp437.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_console.h"
#include "tests/support/vt_screen.h"
#include "tests/support/vt_terminal.h"

namespace pm::console {
namespace {

class RendererTest : public ::testing::Test {
 protected:
  void ExpectSameGrid(const Screen& screen) {
    for (int r = 0; r < screen.Rows(); ++r) {
      for (int c = 0; c < screen.Cols(); ++c) {
        const Cell m = screen.At(r, c);
        const testing::VtCell t = term.vt.At(r, c);
        ASSERT_EQ(m.ch == 0 ? ' ' : m.ch, t.ch) << "cell " << r << "," << c;
        ASSERT_EQ(m.attr, t.attr) << "cell " << r << "," << c;
      }
    }
    if (screen.CursorShape() != kCursorNone && screen.ROW() >= 0 && screen.ROW() <= screen.MAXROW() &&
        screen.COL() >= 0 && screen.COL() <= screen.MAXCOL()) {
      EXPECT_TRUE(term.vt.cursor_visible());
      EXPECT_EQ(term.vt.cursor_row(), screen.ROW());
      EXPECT_EQ(term.vt.cursor_col(), screen.COL());
    } else {
      EXPECT_FALSE(term.vt.cursor_visible());
    }
  }

  testing::VtTerminal term{8, 20};
  platform::TerminalConsole console{term};
  Settings settings;
};

TEST_F(RendererTest, TerminalShowsTheModelAfterEveryOperation) {
  Screen s(&console, settings, 8, 20);
  s.SCROLL();
  s.SETPOS(0, 0);
  ExpectSameGrid(s);
  std::mt19937 rng(7);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 400; ++step) {
    std::string text;
    for (int i = pick(30); i > 0; --i) text += static_cast<char>(pick(256));
    switch (pick(7)) {
      case 0: s.QQOUT(text); break;
      case 1: s.QOUT(text); break;
      case 2: s.SETPOS(pick(10) - 1, pick(24) - 2); s.DEVOUT(text, pick(2) ? "" : "GR+/B*"); break;
      case 3: s.SCROLL(pick(9), pick(21), pick(9), pick(21), pick(5) - 2, pick(5) - 2); break;
      case 4: s.WriteAt(pick(8), pick(20), text, static_cast<unsigned char>(pick(256))); break;
      case 5: s.SetCursorShape(pick(5)); break;
      default: s.SETPOS(pick(8), pick(20)); break;
    }
    SCOPED_TRACE("step " + std::to_string(step));
    ExpectSameGrid(s);
  }
  EXPECT_TRUE(term.vt.unknown_sequences().empty());
}

TEST_F(RendererTest, PresentWithoutChangeWritesNothing) {
  Screen s(&console, settings, 8, 20);
  s.SCROLL();
  s.QQOUT("hello");
  term.TakeWrites();
  s.Present();
  s.SETPOS(s.ROW(), s.COL());
  s.DEVOUT("");
  s.QQOUT("");
  EXPECT_TRUE(term.writes.empty());
}

TEST_F(RendererTest, OneWritePerOperationWithOnlyTheChangedCells) {
  Screen s(&console, settings, 8, 20);
  s.SCROLL();
  s.SETPOS(0, 0);
  term.TakeWrites();
  s.SETPOS(3, 5);
  EXPECT_EQ(term.TakeWrites(), "\x1B[4;6H");
  s.DEVOUT("abc");
  ASSERT_EQ(term.writes.size(), 1u);
  // The terminal's cursor is at the first cell already: the three glyphs in
  // order (no move and no colour between adjacent cells), and the cursor
  // ends where the model's is.
  EXPECT_EQ(term.writes[0], "abc");
  term.TakeWrites();
  // A single cell elsewhere, same colour; then the cursor goes back.
  s.WriteAt(6, 0, "z", 7);
  EXPECT_EQ(term.TakeWrites(), "\x1B[7;1Hz\x1B[4;9H");
  // Same character in another colour is a change; the colour code is sent.
  s.WriteAt(6, 0, "z", 31);
  EXPECT_EQ(term.TakeWrites(), "\x1B[7;1H\x1B[97;44mz\x1B[4;9H");
}

TEST_F(RendererTest, ColoursMapToTheSixteenStandardOnes) {
  EXPECT_EQ(platform::Renderer::SgrColors(7), "37;40");
  EXPECT_EQ(platform::Renderer::SgrColors(112), "30;47");
  EXPECT_EQ(platform::Renderer::SgrColors(31), "97;44");   // W+/B
  EXPECT_EQ(platform::Renderer::SgrColors(79), "97;41");   // W+/R
  EXPECT_EQ(platform::Renderer::SgrColors(0x36), "33;46");   // brown on cyan
  EXPECT_EQ(platform::Renderer::SgrColors(0x9E), "93;104");  // blink bit: bright background
}

TEST_F(RendererTest, GlyphsOfCodePage437) {
  Screen s(&console, settings, 8, 20);
  s.SCROLL();
  term.TakeWrites();
  const std::string frame = "\xC9\xCD\xBB\xB3\x01\x7F\x82";
  s.WriteAt(1, 1, frame, 7);
  const std::string sent = term.TakeWrites();
  EXPECT_NE(sent.find("╔═╗│☺⌂é"), std::string::npos) << sent;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    EXPECT_EQ(term.vt.At(1, 1 + static_cast<int>(i)).ch, static_cast<unsigned char>(frame[i]));
  }
  // Every byte round-trips through its glyph (0 shows as a blank).
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(platform::UnicodeToCp437(*platform::DecodeUtf8(platform::Cp437ToUtf8(static_cast<unsigned char>(b)))), b) << b;
  }
}

TEST_F(RendererTest, CursorVisibilityAndShape) {
  Screen s(&console, settings, 8, 20);
  s.SCROLL();
  s.SETPOS(2, 2);
  EXPECT_TRUE(term.vt.cursor_visible());
  EXPECT_EQ(term.vt.cursor_style(), platform::Renderer::CursorStyle(platform::CursorShape::kUnderline));
  term.TakeWrites();
  s.SetCursorShape(kCursorNone);
  // DECTCEM off only.
  EXPECT_EQ(term.TakeWrites(), "\x1B[?25l");
  s.SetCursorShape(kCursorInsert);
  EXPECT_TRUE(term.vt.cursor_visible());
  EXPECT_EQ(term.vt.cursor_style(), platform::Renderer::CursorStyle(platform::CursorShape::kLowerHalf));
  // A cursor off the screen is hidden, and shown again when it comes back.
  s.SETPOS(2, 25);
  EXPECT_FALSE(term.vt.cursor_visible());
  s.SETPOS(1, 1);
  EXPECT_TRUE(term.vt.cursor_visible());
  EXPECT_EQ(term.vt.cursor_row(), 1);
}

TEST_F(RendererTest, BellSoundsAfterThePendingText) {
  Screen s(&console, settings, 8, 20);
  s.SCROLL();
  s.SETPOS(0, 0);
  term.TakeWrites();
  s.QQOUT("ab\acd");
  const std::string sent = term.TakeWrites();
  const auto bell = sent.find('\a');
  ASSERT_NE(bell, std::string::npos);
  EXPECT_LT(sent.find("ab"), bell);
  EXPECT_GT(sent.find("cd"), bell);
  EXPECT_EQ(term.vt.bells(), 1);
}

TEST_F(RendererTest, NothingIsErasedAtStartUp) {
  // What the terminal showed before the program started stays until the
  // program clears or writes it.
  term.vt.Feed("user@host:~$ ./program");
  Screen s(&console, settings, 8, 20);
  s.Present();
  EXPECT_TRUE(term.vt.Contains("user@host:~$ ./prog"));
  s.SCROLL();
  EXPECT_FALSE(term.vt.Contains("user@host"));
}

TEST_F(RendererTest, ResyncForgetsTheTerminalAndAsksForTheCursor) {
  Screen s(&console, settings, 8, 20);
  s.SCROLL();
  s.SETPOS(0, 0);
  s.QQOUT("before");
  // An external command writes to the terminal behind the model's back.
  term.vt.Feed("\x1B[3;1Hcommand output\r\n");
  term.size = {10, 30};
  term.cursor_answer = platform::CursorPos{3, 0};
  term.vt = testing::VtScreen(10, 30);
  term.vt.Feed("\x1B[1;1Hcommand output\r\n\r\n\r\n");
  term.TakeWrites();
  s.Resync();
  EXPECT_EQ(s.Rows(), 10);
  EXPECT_EQ(s.Cols(), 30);
  EXPECT_EQ(s.ROW(), 3);
  EXPECT_EQ(s.COL(), 0);
  // Unknown cells are not painted over...
  s.Present();
  EXPECT_TRUE(term.vt.Contains("command output"));
  // ...until the program writes them.
  s.QQOUT("after");
  EXPECT_TRUE(term.vt.Contains("command output"));
  EXPECT_EQ(term.vt.RowText(3).substr(0, 5), "after");
  s.SCROLL();
  EXPECT_FALSE(term.vt.Contains("command output"));
  ExpectSameGrid(s);
}

TEST_F(RendererTest, ShutdownLeavesTheScreenAndRestoresTheTerminal) {
  Screen s(&console, settings, 8, 20);
  s.SCROLL();
  s.SETPOS(0, 0);
  s.QQOUT("last words");
  s.WriteAt(4, 0, "status", 31);
  s.SetCursorShape(kCursorNone);
  s.SETPOS(1, 0);
  term.TakeWrites();
  s.Shutdown();
  const std::string sent = term.TakeWrites();
  EXPECT_TRUE(term.vt.Contains("last words"));
  EXPECT_TRUE(term.vt.Contains("status"));
  EXPECT_TRUE(term.vt.cursor_visible());
  EXPECT_EQ(term.vt.cursor_style(), 0);
  EXPECT_EQ(term.vt.cursor_row(), 5);  // below the last row with text
  EXPECT_EQ(term.vt.cursor_col(), 0);
  EXPECT_NE(sent.find("\x1B[0m"), std::string::npos);
  EXPECT_FALSE(term.vt.alternate_screen_used());
}

TEST_F(RendererTest, ShutdownWithTextOnTheLastRowScrollsOneLine) {
  Screen s(&console, settings, 8, 20);
  s.SCROLL();
  s.SETPOS(7, 0);
  s.QQOUT("bottom");
  s.Shutdown();
  EXPECT_EQ(term.vt.RowText(6).substr(0, 6), "bottom");
  EXPECT_EQ(term.vt.cursor_row(), 7);
  EXPECT_EQ(term.vt.cursor_col(), 0);
}

}  // namespace
}  // namespace pm::console
