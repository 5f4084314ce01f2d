/*
 * Runs ALERT against an in-memory screen and a scripted keyboard, and checks both the answer it
 * returns and the cells it draws. Since ALERT does not return until a key, click or cancel settles
 * it, looking at the open box happens in idle steps queued beforehand, which run when the keyboard
 * finds nothing to read. Such a step takes a snapshot, compares it with the box that ExpectedBox
 * describes or keeps it for later, and types the next key. Several tests then compare the screen
 * after the call with a snapshot taken before it.
 */
#include "process/alert.h"

#include <gtest/gtest.h>

#include "core/process_end.h"
#include "platform/testing/mem_console.h"
#include "process/alert_layout.h"
#include "tests/process/console_fixture.h"

namespace pm {
namespace {

using console::Cell;
using testing::ConsoleFixture;

constexpr unsigned char kNormal = 0x4F;     // W+/R
constexpr unsigned char kHighlight = 0x1F;  // W+/B

const std::string kMissingField = "Error BASE/1003  Variable does not exist: LABEL";

// The text of row `row` from col to col + n - 1.
std::string TextAt(const std::vector<Cell>& cells, int cols, int row, int col, int n) {
  std::string s;
  for (int c = col; c < col + n; ++c) s += static_cast<char>(cells[static_cast<std::size_t>(row * cols + c)].ch);
  return s;
}

// What a cell inside the box must hold: frame, message, buttons or blank.
struct ExpectedBox {
  int top, left, bottom, right;
  std::vector<std::pair<int, std::string>> lines;  // (column, text) on rows top + 1 ...
  int button_row;
  // The column is where the blank before the caption stands, as At adds a blank on both sides:
  // {32, "Quit"} fills 32 to 37, with the Q at 33.
  std::vector<std::pair<int, std::string>> buttons;  // (column, caption)
  int current;                                      // 1-based

  bool Inside(int r, int c) const { return r >= top && r <= bottom && c >= left && c <= right; }

  // Valid only for cells that Inside accepts. The frame is settled first, then the message, then
  // the buttons, and a cell that none of them claims is a blank in the normal colour, so gaps
  // beside the text and between buttons are checked too.
  Cell At(int r, int c) const {
    auto cell = [](unsigned char ch, unsigned char attr) { return Cell{ch, attr}; };
    if (r == top) return cell(c == left ? 0xDA : c == right ? 0xBF : 0xC4, kNormal);
    if (r == bottom) return cell(c == left ? 0xC0 : c == right ? 0xD9 : 0xC4, kNormal);
    if (c == left || c == right) return cell(0xB3, kNormal);
    const int i = r - top - 1;
    if (i >= 0 && i < static_cast<int>(lines.size())) {
      const auto& [col, text] = lines[static_cast<std::size_t>(i)];
      if (c >= col && c < col + static_cast<int>(text.size())) {
        return cell(static_cast<unsigned char>(text[static_cast<std::size_t>(c - col)]), kNormal);
      }
    }
    if (r == button_row) {
      for (std::size_t b = 0; b < buttons.size(); ++b) {
        const auto& [col, caption] = buttons[b];
        const std::string shown = " " + caption + " ";
        if (c >= col && c < col + static_cast<int>(shown.size())) {
          return cell(static_cast<unsigned char>(shown[static_cast<std::size_t>(c - col)]),
                      static_cast<int>(b) + 1 == current ? kHighlight : kNormal);
        }
      }
    }
    return cell(' ', kNormal);
  }
};

// Compares every cell of the screen: the box where it stands, the saved
// pattern everywhere else.
void ExpectScreen(const std::vector<Cell>& now, const std::vector<Cell>& before, const ExpectedBox& box) {
  int wrong = 0;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const std::size_t k = static_cast<std::size_t>(r * 80 + c);
      const Cell want = box.Inside(r, c) ? box.At(r, c) : before[k];
      // The && counts a cell only when it differs, and only the first five are described, so a box
      // drawn one column off does not flood the output; the total comes out in the check after the
      // loops.
      if (!(now[k] == want) && ++wrong <= 5) {
        ADD_FAILURE() << "cell (" << r << ", " << c << "): got '" << now[k].ch << "'/" << int(now[k].attr)
                      << ", want '" << want.ch << "'/" << int(want.attr);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(ProcessAlert, WorkedExampleCellByCellAndRestored) {
  ConsoleFixture f;
  f.FillPattern();
  const auto before = f.Snapshot();
  ExpectedBox box{10, 12, 14, 66, {{16, kMissingField}}, 13, {{32, "Quit"}, {40, "Retry"}}, 1};

  // Both steps hold references to box and run inside the ALERT call below, so box must stay alive
  // and can be changed between them. The second step runs only once the arrow key has been read
  // and the keyboard is idle again, so the moved highlight must be on the screen by then.
  f.OnIdle([&] {
    ExpectScreen(f.Snapshot(), before, box);
    EXPECT_EQ(f.screen.CursorShape(), console::kCursorNone);
    f.Type(testing::kRight);
  });
  f.OnIdle([&] {
    box.current = 2;  // the highlight moved to Retry
    ExpectScreen(f.Snapshot(), before, box);
    f.Type(testing::kEnter);
  });
  EXPECT_EQ(ALERT(f.screen, f.keyboard, kMissingField, {"Quit", "Retry"}), 2);
  EXPECT_EQ(f.idle_steps_run(), 2u);

  EXPECT_EQ(f.Snapshot(), before);
  EXPECT_EQ(f.screen.ROW(), 5);
  EXPECT_EQ(f.screen.COL(), 7);
  EXPECT_EQ(f.screen.CursorShape(), console::kCursorInsert);
}

TEST(ProcessAlert, TwoLineMessageWithThreeButtons) {
  ConsoleFixture f;
  f.FillPattern();
  const auto before = f.Snapshot();
  const ExpectedBox box{9, 17, 14, 61, {{19, "Error DBFNTX/1001  Open error: labels.dbf"}, {33, "(DOS Error 2)"}},
                        13, {{26, "Quit"}, {34, "Retry"}, {43, "Default"}}, 1};
  f.OnIdle([&] {
    ExpectScreen(f.Snapshot(), before, box);
    f.Type("d");
  });
  EXPECT_EQ(ALERT(f.screen, f.keyboard, "Error DBFNTX/1001  Open error: labels.dbf;(DOS Error 2)",
                  {"Quit", "Retry", "Default"}),
            3);
  EXPECT_EQ(f.Snapshot(), before);
}

TEST(ProcessAlert, LongMessageBrokenAtBlanksAndLongWordCut) {
  ConsoleFixture f;
  const std::string words = "abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd";
  const std::string word(100, 'w');
  std::vector<Cell> shown;
  f.OnIdle([&] {
    shown = f.Snapshot();
    f.Type("\r");
  });
  f.OnIdle([&] {
    shown = f.Snapshot();
    f.Type("\r");
  });
  ASSERT_EQ(ALERT(f.screen, f.keyboard, words, {"Ok"}), 1);
  // lines of 54 and 19: box width 54, box (9, 11)-(14, 68)
  EXPECT_EQ(TextAt(shown, 80, 10, 13, 54), words.substr(0, 54));
  // The 19 characters leave 35 of the 54 columns free, and the odd one goes to the left: 13 + 18 =
  // 31. substr(55) skips the blank at index 54, where the line was broken.
  EXPECT_EQ(TextAt(shown, 80, 11, 31, 19), words.substr(55));
  EXPECT_EQ(shown[9 * 80 + 11].ch, 0xDA);
  EXPECT_EQ(shown[14 * 80 + 68].ch, 0xD9);
  ASSERT_EQ(ALERT(f.screen, f.keyboard, word, {"Ok"}), 1);
  // 100 characters: 76 and 24; box width 76, from column 0
  EXPECT_EQ(TextAt(shown, 80, 10, 2, 76), word.substr(0, 76));
  EXPECT_EQ(TextAt(shown, 80, 11, 28, 24), word.substr(0, 24));
  EXPECT_EQ(shown[10 * 80 + 0].ch, 0xB3);
  EXPECT_EQ(shown[10 * 80 + 79].ch, 0xB3);
}

// Where a key or click should do nothing, Enter follows it, and the answer 1 shows that the
// highlight did not move either: column 40 is the blank before Retry, and a click there neither
// chooses Retry nor makes it current.
TEST(ProcessAlert, KeysAndMouse) {
  const std::vector<std::string> three{"Quit", "Retry", "Default"};
  // Worked-example geometry for two buttons: Quit caption 33..36, Retry 41..45.
  const struct {
    const char* name;
    std::vector<std::string> choices;
    std::vector<std::string> typed;  // one chunk per idle step
    int result;
  } cases[] = {
      {"r", {"Quit", "Retry"}, {"r"}, 2},
      {"R", {"Quit", "Retry"}, {"R"}, 2},
      {"x does nothing", {"Quit", "Retry"}, {"x", "\r"}, 1},
      {"Right wraps", three, {testing::kRight + testing::kRight + testing::kRight, "\r"}, 1},
      {"Left before the first is the last", three, {testing::kLeft, "\r"}, 3},
      {"Tab", three, {testing::kTab + " "}, 2},
      {"Shift+Tab", three, {testing::kShiftTab + "\r"}, 3},
      {"Esc", {"Quit", "Retry"}, {"\x1B"}, 0},
      {"click on a caption", {"Quit", "Retry"}, {testing::LeftClick(13, 43)}, 2},
      {"click on the first letter", {"Quit", "Retry"}, {testing::LeftClick(13, 33)}, 1},
      {"click on a button's blank, then Enter", {"Quit", "Retry"}, {testing::LeftClick(13, 40), "\r"}, 1},
      {"click off the button row", {"Quit", "Retry"}, {testing::LeftClick(12, 43), "\r"}, 1},
      {"no choices gives Ok", {"", ""}, {"o"}, 1},
  };
  for (const auto& c : cases) {
    ConsoleFixture f;
    for (const std::string& t : c.typed) f.TypeWhenIdle(t);
    int got = -1;
    // A box still waiting when the script is used up ends in ProcessQuit. Catching it here lets
    // the other cases run, and got stays at -1, which no case expects.
    try {
      got = ALERT(f.screen, f.keyboard, kMissingField, c.choices);
    } catch (const ProcessQuit&) {
      ADD_FAILURE() << c.name << ": the box wanted more keys";
    }
    EXPECT_EQ(got, c.result) << c.name;
  }
}

TEST(ProcessAlert, KeysTypedBeforeTheBoxAreTaken) {
  ConsoleFixture f;
  f.Type("r");
  EXPECT_EQ(ALERT(f.screen, f.keyboard, "m", {"Quit", "Retry"}), 2);
  EXPECT_EQ(f.idle_steps_run(), 0u);
}

// The console is asked to bring the box into its window (the Windows
// console's window shows only part of a tall screen buffer) and to put the
// window back where it was once the box is gone.
TEST(ProcessAlert, TheBoxIsBroughtIntoViewAndTheViewPutBack) {
  platform::MemConsole console(25, 80);
  ConsoleFixture f(25, 80, &console);
  f.Type("r");
  const std::vector<std::string> choices = {"Quit", "Retry"};
  EXPECT_EQ(ALERT(f.screen, f.keyboard, kMissingField, choices), 2);
  const AlertLayout l = LayOutAlert(25, 80, kMissingField, choices);
  ASSERT_EQ(console.shown_in_view.size(), 1u);
  EXPECT_EQ(console.shown_in_view[0], (platform::MemConsole::ViewRequest{l.top, l.left, l.bottom, l.right}));
  ASSERT_EQ(console.view_restored.size(), 1u);
  EXPECT_EQ(console.view_restored[0].row, 0);
  EXPECT_EQ(console.view_restored[0].col, 0);
}

TEST(ProcessAlert, LineFormOnATinyScreen) {
  ConsoleFixture f(4, 80);
  f.TypeWhenIdle("zR");  // z matches nothing; R is echoed and chosen
  EXPECT_EQ(ALERT(f.screen, f.keyboard, "first;second", {"Quit", "Retry"}), 2);
  // The line output scrolled the 4 rows: the last lines show the dialogue.
  const auto cells = f.Snapshot();
  std::string all;
  for (const Cell& c : cells) all += static_cast<char>(c.ch);
  EXPECT_NE(all.find("second"), std::string::npos);
  EXPECT_NE(all.find(" (Quit, Retry) R"), std::string::npos);
  // Neither the message nor the choices contain a z, so finding one would mean that the unmatched
  // key had been echoed.
  EXPECT_EQ(all.find("z"), std::string::npos);

  // This screen has rows enough but only 3 columns. Esc must give 0 here as it does in the box;
  // the idle read that follows a lone Esc is the one the fixture lets pass after its script.
  ConsoleFixture esc(25, 3);
  esc.TypeWhenIdle("\x1B");
  EXPECT_EQ(ALERT(esc.screen, esc.keyboard, "m", {"Quit"}), 0);
}

TEST(ProcessAlert, CancelKeyInTheBoxStillRestoresTheScreen) {
  ConsoleFixture f;
  f.FillPattern();
  const auto before = f.Snapshot();
  // The literal is split because a hex escape takes in every hex digit after it, and c is one.
  // Both bytes arrive in one chunk, so they read as Alt+C and not as Esc followed by c.
  f.TypeWhenIdle("\x1B" "c");  // Alt+C
  EXPECT_THROW(ALERT(f.screen, f.keyboard, kMissingField, {"Quit"}), ProcessQuit);
  EXPECT_EQ(f.Snapshot(), before);
  EXPECT_EQ(f.screen.CursorShape(), console::kCursorInsert);
}

}  // namespace
}  // namespace pm
