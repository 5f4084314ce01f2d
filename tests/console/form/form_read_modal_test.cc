// The whole form driven by terminal key bytes: the two-field dialog (a name
// field of 8 and a count field of 10 characters) row by row, insert mode,
// Backspace and Delete at position 1, the cursor while keys are awaited and
// after the form.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/get.h"
#include "console/read_modal.h"
#include "console/val_str.h"
#include "tests/console/form/form_test_terminal.h"

namespace pm::console {
namespace {

// Drives READMODAL over a two-field dialog with scripted key bytes and checks its return value,
// the bound strings, the screen text and the cursor. BuildDialog ties name_ and count_ to controls
// in getlist_ and draws them; Run loads the keys into a ScriptedConsole and starts the form. The
// dialog must be built before Run, and getlist_ emptied before building again on a new console,
// because BuildDialog appends.
class FormReadModalTest : public ::testing::Test {
 protected:
  // The dialog: name field at (10, 44), count field at (12, 44).
  void BuildDialog(ScriptedConsole& c) {
    // SYS_GET takes no coordinates: the field's place comes from the cursor, so each SETPOS must
    // precede its SYS_GET.
    c.screen.SETPOS(10, 44);
    getlist_.push_back(SYS_GET(c.screen, c.settings, "cName", BindText(name_)));
    getlist_.back().DISPLAY();
    c.screen.SETPOS(12, 44);
    getlist_.push_back(SYS_GET(c.screen, c.settings, "cCount", BindText(count_)));
    getlist_.back().DISPLAY();
  }

  // Runs the form over the dialog with the scripted keys; the form must end
  // exactly after the last one.
  bool Run(ScriptedConsole& c, std::vector<std::string> keys) {
    // Script also clears c.seen, so after a second Run on the same console it holds the waits of
    // that run alone.
    c.Script(std::move(keys));
    bool updated = false;
    try {
      updated = READMODAL(getlist_, c.screen, c.keyboard, c.settings);
    } catch (const ProcessQuit&) {
      // Reached when the keys have run out and the console raises the terminate signal; catching
      // the quit here turns it into a failure of this test.
      ADD_FAILURE() << "the form was still waiting for a key after the script";
    }
    // A key is delivered only when the keyboard finds no input, so a form that ends early leaves
    // keys undelivered.
    EXPECT_TRUE(c.ScriptDone()) << "the form ended before the last key";
    return updated;
  }

  // Values stay blank-padded to the field's width: typing "ab" leaves "ab" and six blanks.
  std::string name_ = SPACE(8);
  std::string count_ = SPACE(10);
  // Declared after the strings its controls are bound to, so it is destroyed before them.
  GetList getlist_;
};

// name and count are expected both in the bound strings and on the screen; updated is what
// READMODAL returns.
struct DialogRow {
  const char* what;
  std::vector<std::string> keys;
  const char* name;
  const char* count;
  bool updated;
};

// Leaving a field stores its edit, while Esc drops only the edit in the current field. In "esc on
// name keeps what it had on entering", Tab stores "ab", Shift+Tab stores "12", then "xy" is typed
// over the name and Esc brings back "ab"; the result is still true because of the earlier stores.
TEST_F(FormReadModalTest, TwoFieldDialogTable) {
  // "x" after a key shows which field that key led to; Ctrl+W then ends.
  const std::vector<DialogRow> rows = {
      {"up on name stays", {kUp, "x", kCtrlW}, "x       ", "          ", true},
      {"shift+tab on name stays", {kShiftTab, "x", kCtrlW}, "x       ", "          ", true},
      {"up on count goes to name", {kTab, kUp, "x", kCtrlW}, "x       ", "          ", true},
      {"shift+tab on count goes to name", {kTab, kShiftTab, "x", kCtrlW}, "x       ", "          ", true},
      {"down on name goes to count", {kDown, "x", kCtrlW}, "        ", "x         ", true},
      {"tab on name goes to count", {kTab, "x", kCtrlW}, "        ", "x         ", true},
      {"down on count stays", {kTab, kDown, "x", kCtrlW}, "        ", "x         ", true},
      {"tab on count stays", {kTab, kTab, "x", kCtrlW}, "        ", "x         ", true},
      {"enter on name goes to count", {kEnter, "x", kCtrlW}, "        ", "x         ", true},
      {"enter on count ends", {"a", "b", kEnter, "1", "2", kEnter}, "ab      ", "12        ", true},
      {"full name goes to count", {"a", "b", "c", "d", "e", "f", "g", "h", "x", kCtrlW}, "abcdefgh",
       "x         ", true},
      {"full count ends", {kTab, "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, "        ", "0123456789",
       true},
      {"ctrl+home on name stays", {kCtrlHome, "x", kCtrlW}, "x       ", "          ", true},
      {"ctrl+home on count goes to name", {"a", "b", kTab, kCtrlHome, "x", kCtrlW}, "xb      ", "          ",
       true},
      {"esc on name", {"a", "b", kEsc}, "        ", "          ", false},
      {"esc on name keeps what it had on entering", {"a", "b", kTab, "1", "2", kShiftTab, "x", "y", kEsc},
       "ab      ", "12        ", true},
      {"esc on count", {"a", "b", kTab, "1", "2", kEsc}, "ab      ", "          ", true},
      {"esc on count after leaving it", {kTab, "1", kUp, kTab, "2", kEsc}, "        ", "1         ", true},
      {"write without edits", {kCtrlW}, "        ", "          ", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptedConsole c;
    // One fixture object serves all rows, so the strings and the list are reset before the dialog
    // is rebuilt on the new console.
    name_ = SPACE(8);
    count_ = SPACE(10);
    getlist_.clear();
    BuildDialog(c);
    EXPECT_EQ(Run(c, row.keys), row.updated);
    EXPECT_EQ(name_, row.name);
    EXPECT_EQ(count_, row.count);
    // Checked apart from the string: after Esc the field must also be redrawn with its old value.
    EXPECT_EQ(c.Text(10, 44, 8), row.name);
    EXPECT_EQ(c.Text(12, 44, 10), row.count);
    EXPECT_EQ(c.screen.ROW(), 23);
    EXPECT_EQ(c.screen.COL(), 0);
  }
}

// Twelve runs, six keys on two fields. Unlike Esc, each of these keys stores the edit still open
// in the current field; Ctrl+C counts as one of them.
TEST_F(FormReadModalTest, EveryWriteKeyEndsTheFormOnEitherField) {
  for (const char* key : {kPgUp, kPgDn, kCtrlW, kCtrlEnd, kCtrlR, kCtrlC}) {
    for (bool on_count : {false, true}) {
      SCOPED_TRACE(testing::Message() << "key " << testing::PrintToString(std::string(key)) << " on "
                                      << (on_count ? "count" : "name"));
      ScriptedConsole c;
      name_ = SPACE(8);
      count_ = SPACE(10);
      getlist_.clear();
      BuildDialog(c);
      std::vector<std::string> keys = {"a", "b"};
      if (on_count) keys = {"a", "b", kTab, "1", "2"};
      keys.push_back(key);
      EXPECT_TRUE(Run(c, keys));
      EXPECT_EQ(name_, "ab      ");
      EXPECT_EQ(count_, on_count ? "12        " : "          ");
    }
  }
}

// Esc drops "12" and leaves ten blanks, which VAL reads as the integer 0.
TEST_F(FormReadModalTest, EscOnCountGivesValZero) {
  ScriptedConsole c;
  BuildDialog(c);
  Run(c, {kTab, "1", "2", kEsc});
  EXPECT_EQ(VAL(count_).integer, 0);
  EXPECT_TRUE(VAL(count_).is_integer);
}

TEST_F(FormReadModalTest, CursorShownOnlyWhileAKeyIsAwaited) {
  ScriptedConsole c;
  BuildDialog(c);
  c.screen.SetCursorShape(kCursorNone);
  Run(c, {"a", kTab, "b", kCtrlW});
  ASSERT_EQ(c.seen.size(), 4u);  // one wait per key
  // Each entry is taken before its key arrives, so entry 1 shows the effect of "a" (column 45) and
  // entry 2 that of Tab (row 12, column 44).
  const KeyWaitSeen expected[] = {{kCursorNormal, 10, 44}, {kCursorNormal, 10, 45}, {kCursorNormal, 12, 44},
                                  {kCursorNormal, 12, 45}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.seen[i].shape, expected[i].shape);
    EXPECT_EQ(c.seen[i].row, expected[i].row);
    EXPECT_EQ(c.seen[i].col, expected[i].col);
  }
  EXPECT_EQ(c.screen.CursorShape(), kCursorNone);  // restored
}

TEST_F(FormReadModalTest, KeepsANonNoneCursorShapeWhileWaiting) {
  ScriptedConsole c;
  BuildDialog(c);
  c.screen.SetCursorShape(kCursorFull);
  Run(c, {"a", kCtrlW});
  // Stops the test before the indexing below could run past the end of seen.
  ASSERT_GE(c.seen.size(), 2u);
  EXPECT_EQ(c.seen[0].shape, kCursorFull);
  EXPECT_EQ(c.seen[1].shape, kCursorFull);
  EXPECT_EQ(c.screen.CursorShape(), kCursorFull);
}

// Inserting into a full field pushes its last character out: "x" before "abcdefgh" loses the "h".
// The mode lives in c.settings, which both later runs share.
TEST_F(FormReadModalTest, InsertModeOutlivesTheForm) {
  ScriptedConsole c;
  name_ = "abcdefgh";
  BuildDialog(c);
  EXPECT_TRUE(Run(c, {kIns, "x", kCtrlW}));
  EXPECT_EQ(name_, "xabcdefg");
  EXPECT_TRUE(c.settings.insert);
  EXPECT_EQ(c.Text(0, 60, 3), "Ins");
  EXPECT_EQ(c.screen.At(0, 60).attr, 7);

  // The next form starts in insert mode, and "Ins" is still shown.
  EXPECT_TRUE(Run(c, {kRight, "y", kCtrlW}));
  EXPECT_EQ(name_, "xyabcdef");
  EXPECT_EQ(c.Text(0, 60, 3), "Ins");

  // Ins toggles the mode off again, so "z" overwrites the "x" instead of shifting the text.
  EXPECT_TRUE(Run(c, {kIns, "z", kCtrlW}));
  EXPECT_EQ(name_, "zyabcdef");
  EXPECT_FALSE(c.settings.insert);
  EXPECT_EQ(c.Text(0, 60, 3), "   ");
}

// Backspace has nothing to its left at position 1, so the form reports no update. Delete removes
// the "a", shifts the rest left and fills the end with a blank.
TEST_F(FormReadModalTest, BackspaceAndDeleteAtPositionOne) {
  ScriptedConsole c;
  name_ = "abc     ";
  BuildDialog(c);
  EXPECT_FALSE(Run(c, {kBackspace, kCtrlW}));
  EXPECT_EQ(name_, "abc     ");
  EXPECT_TRUE(Run(c, {kDel, kCtrlW}));
  EXPECT_EQ(name_, "bc      ");
  EXPECT_EQ(c.Text(10, 44, 8), "bc      ");
}

TEST_F(FormReadModalTest, TypedCharactersAndArrowsMoveTheCursor) {
  ScriptedConsole c;
  BuildDialog(c);
  Run(c, {"a", "b", "c", kLeft, kLeft, kRight, kCtrlW});
  // Starts at 44, three characters lead to 47, two Lefts to 45 and Right to 46; the last entry is
  // the wait for Ctrl+W.
  const int cols[] = {44, 45, 46, 47, 46, 45, 46};
  ASSERT_GE(c.seen.size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(c.seen[i].col, cols[i]) << i;
  EXPECT_EQ(name_, "abc     ");
}

// The final row follows the screen height: 300 rows give 298, as 25 rows give 23 in the other
// tests.
TEST_F(FormReadModalTest, CursorEndsOnTheSecondToLastRow) {
  ScriptedConsole c(300, 80);
  BuildDialog(c);
  Run(c, {kTab, kCtrlW});
  EXPECT_EQ(c.screen.ROW(), 298);
  EXPECT_EQ(c.screen.COL(), 0);
}

TEST_F(FormReadModalTest, EmptyListOnlyMovesTheCursor) {
  ScriptedConsole c;
  c.screen.SETPOS(3, 7);
  GetList empty;
  c.Script({});
  EXPECT_FALSE(READMODAL(empty, c.screen, c.keyboard, c.settings));
  EXPECT_TRUE(c.seen.empty());  // no key was awaited
  EXPECT_EQ(c.screen.ROW(), 23);
  EXPECT_EQ(c.screen.COL(), 0);
}

// With this setting, Up on the first field and Down on the last end the form and store the edit;
// without it, as the dialog table shows, the cursor stays in the field.
TEST_F(FormReadModalTest, ExitAtTheEndsLeavesFromEitherEnd) {
  for (const char* key : {kUp, kDown}) {
    ScriptedConsole c;
    c.settings.exit_at_ends = true;
    name_ = SPACE(8);
    count_ = SPACE(10);
    getlist_.clear();
    BuildDialog(c);
    // Building a std::string compares the key bytes, not the pointers.
    if (std::string(key) == kUp) {
      EXPECT_TRUE(Run(c, {"a", kUp}));
      EXPECT_EQ(name_, "a       ");
    } else {
      EXPECT_TRUE(Run(c, {kTab, "1", kDown}));
      EXPECT_EQ(count_, "1         ");
    }
  }
}

TEST_F(FormReadModalTest, KillOutsideAFormGivesFalse) { EXPECT_FALSE(READKILL(true)); }

}  // namespace
}  // namespace pm::console
