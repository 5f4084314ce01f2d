// One field of the form: creation, drawing and every row of the key table
// applied directly by key code (no keyboard needed).
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/get.h"
#include "console/read_modal.h"
#include "console/screen.h"
#include "core/settings.h"

namespace pm::console {
namespace {

constexpr int kRow = 10;
constexpr int kCol = 44;

// The screen has no console behind it, so the tests read what a field drew back from the screen's
// own cells.
class FormFieldTest : public ::testing::Test {
 protected:
  // Focused returns references into fields_, which a reallocation would leave dangling. The 64
  // places are more than any one test adds; the largest, KeyTableEdits, adds 31.
  FormFieldTest() : screen_(nullptr, settings_, 25, 80) { fields_.reserve(64); }

  // A focused field at (10, 44) bound to var_ holding text.
  Get& Focused(const std::string& text) {
    var_ = text;
    // The field takes its place from the cursor, so this must come before SYS_GET. Every field
    // made here is bound to the same var_, so a later call also changes the variable under earlier
    // fields.
    screen_.SETPOS(kRow, kCol);
    fields_.push_back(SYS_GET(screen_, settings_, "cName", BindText(var_)));
    fields_.back().SetFocus();
    return fields_.back();
  }

  // Applies all the keys, even after one of them has set an exit state.
  void Keys(Get& get, const std::vector<int>& keys) {
    for (int k : keys) ApplyFormKey(get, k, screen_, settings_);
  }

  std::string Row(int row, int col, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(screen_.At(row, col + i).ch));
    return s;
  }

  // Must stay declared before screen_, whose constructor takes it, because members are built in
  // this order.
  Settings settings_;
  Screen screen_;
  std::string var_;
  GetList fields_;
};

TEST_F(FormFieldTest, CreatedAtCursorWithColourSpecFromSetting) {
  std::string v = "12345678";
  screen_.SETPOS(10, 43);
  Get plain = SYS_GET(screen_, settings_, "cName", BindText(v));
  EXPECT_EQ(plain.row(), 10);
  EXPECT_EQ(plain.col(), 43);
  EXPECT_EQ(plain.name(), "cName");
  EXPECT_EQ(plain.color_spec(), "N/W,N/W,W/N,W+/N");
  EXPECT_EQ(plain.pos(), 0);
  EXPECT_FALSE(plain.has_focus());

  settings_.delimiters = true;
  settings_.color = "W+/B,GR+/R,,,BG/N";
  Get delimited = SYS_GET(screen_, settings_, "cName", BindText(v));
  // With delimiters on, the field starts one column to the right of the cursor: 43 becomes 44.
  EXPECT_EQ(delimited.col(), 44);
  // The first three pairs are the setting's fifth, second and first; the fourth is W+/N in every
  // case of this test.
  EXPECT_EQ(delimited.color_spec(), "BG/N,GR+/R,W+/B,W+/N");

  settings_.color = "";
  EXPECT_EQ(FieldColorSpec(settings_), "N/W,N/W,W/N,W+/N");
}

TEST_F(FormFieldTest, DisplayDrawsVariableAndPutsCursorAfterField) {
  std::string v = "ab      ";
  screen_.SETPOS(kRow, kCol);
  Get get = SYS_GET(screen_, settings_, "cName", BindText(v));
  get.DISPLAY();
  EXPECT_EQ(Row(kRow, kCol, 8), "ab      ");
  EXPECT_EQ(screen_.At(kRow, kCol).attr, 112);
  EXPECT_EQ(screen_.At(kRow, kCol + 7).attr, 112);
  EXPECT_EQ(screen_.ROW(), kRow);
  // One column past the field: 44 + 8 = 52.
  EXPECT_EQ(screen_.COL(), kCol + 8);
  EXPECT_EQ(screen_.CursorShape(), kCursorNormal);  // hidden only while drawing

  v = "xyz";  // the width follows the variable's value when drawn
  get.DISPLAY();
  EXPECT_EQ(get.width(), 3);
  EXPECT_EQ(Row(kRow, kCol, 3), "xyz");
  EXPECT_EQ(screen_.COL(), kCol + 3);
}

TEST_F(FormFieldTest, FocusDrawsEnhancedAndLeavingDrawsUnselected) {
  settings_.color = "W/N,GR+/B,N/N,N/N,W+/R";
  Get& get = Focused("abc     ");
  EXPECT_EQ(get.pos(), 1);
  EXPECT_EQ(get.original(), "abc     ");
  // Blue background and bright yellow text, 1 * 16 + 14: the setting's second pair, used while the
  // field has focus.
  EXPECT_EQ(screen_.At(kRow, kCol).attr, 30);  // GR+/B
  EXPECT_EQ(screen_.COL(), kCol);
  // The x replaces the a and moves to position 2, then Right moves to 3, which is column kCol + 2.
  Keys(get, {'x', 4});
  EXPECT_EQ(screen_.At(kRow, kCol).ch, 'x');
  EXPECT_EQ(screen_.COL(), kCol + 2);
  EXPECT_EQ(var_, "abc     ");  // not assigned while editing

  EXPECT_TRUE(get.KillFocus());
  EXPECT_EQ(var_, "xbc     ");
  EXPECT_EQ(get.pos(), 0);
  // The setting's fifth pair, 4 * 16 + 15, marks the field as unselected again.
  EXPECT_EQ(screen_.At(kRow, kCol).attr, 79);  // W+/R
  EXPECT_EQ(screen_.COL(), kCol + 2);          // the cursor stays where editing left it
}

TEST_F(FormFieldTest, LeavingAssignsOnlyChangedFieldsAndNeverAfterEscape) {
  Get& unchanged = Focused("abc     ");
  Keys(unchanged, {4, 6});  // movement only
  var_ = "other   ";          // something else assigned the variable meanwhile
  EXPECT_FALSE(unchanged.KillFocus());
  EXPECT_EQ(var_, "other   ");
  EXPECT_EQ(unchanged.buffer(), "other   ");  // taken afresh from the variable

  Get& escaped = Focused("abc     ");
  // Escape restores the buffer at once, before the focus is lost, so KillFocus finds nothing to
  // assign and returns false.
  Keys(escaped, {'1', '2', 27});
  EXPECT_EQ(escaped.exit_state(), GetExit::kEscape);
  EXPECT_EQ(escaped.buffer(), "abc     ");
  EXPECT_FALSE(escaped.KillFocus());
  EXPECT_EQ(var_, "abc     ");
}

// One row of the key table. start is the variable's text and also fixes the width; buffer, pos
// (counted from 1) and changed are the state expected after all the keys.
struct EditCase {
  const char* name;
  const char* start;
  bool insert;
  std::vector<int> keys;
  const char* buffer;
  int pos;
  bool changed;
};

TEST_F(FormFieldTest, KeyTableEdits) {
  const int kBs = 8, kDel = 7, kRight = 4, kLeft = 19, kHome = 1, kEnd = 6, kWordR = 2, kWordL = 26;
  const int kCtrlT = 20, kCtrlY = 25, kCtrlBs = 127, kCtrlU = 21;
  // Deleting pulls the rest of the text left and fills up with blanks, so the width stays: Ctrl+T
  // at position 2 of "abc def " removes "bc " and leaves "adef    ". Word left goes to the start
  // of the word before the current one: in "ab  cd e" it leads from position 6, inside "cd", to 1
  // and not to 5. A key that has nothing to do, such as Backspace at position 1, must leave
  // changed false.
  const EditCase cases[] = {
      {"typing abc", "        ", false, {'a', 'b', 'c'}, "abc     ", 4, true},
      {"insert at 1", "abcdefgh", true, {'x'}, "xabcdefg", 2, true},
      {"overwrite at 1", "abcdefgh", false, {'x'}, "xbcdefgh", 2, true},
      {"backspace at 1", "abc     ", false, {kBs}, "abc     ", 1, false},
      {"delete at 1", "abc     ", false, {kDel}, "bc      ", 1, true},
      {"backspace at 3", "abcdefgh", false, {kRight, kRight, kBs}, "acdefgh ", 2, true},
      {"delete at last", "abcdefgh", false, {kEnd, kDel}, "abcdefg ", 8, true},
      {"home", "abcdefgh", false, {kRight, kRight, kHome}, "abcdefgh", 1, false},
      {"end after last non-blank", "abc     ", false, {kEnd}, "abc     ", 4, false},
      {"end twice goes to last", "abc     ", false, {kEnd, kEnd}, "abc     ", 8, false},
      // on a blank field position 1 is already just after the last non-blank
      {"end on blank field", "        ", false, {kEnd}, "        ", 8, false},
      {"end on blank field twice", "        ", false, {kEnd, kEnd}, "        ", 1, false},
      {"end on full field", "abcdefgh", false, {kEnd}, "abcdefgh", 8, false},
      {"right stops at last", "abc", false, {kRight, kRight, kRight, kRight}, "abc", 3, false},
      {"left stops at 1", "abc", false, {kRight, kLeft, kLeft}, "abc", 1, false},
      {"word right", "ab  cd e", false, {kWordR}, "ab  cd e", 5, false},
      {"word right twice", "ab  cd e", false, {kWordR, kWordR}, "ab  cd e", 8, false},
      {"word right at most last", "ab  cd  ", false, {kWordR, kWordR}, "ab  cd  ", 8, false},
      {"word left from last word", "ab  cd e", false, {kEnd, kEnd, kWordL}, "ab  cd e", 5, false},
      {"word left inside a word", "ab  cd e", false, {kWordR, kRight, kWordL}, "ab  cd e", 1, false},
      {"word left without blank", "abcdefgh", false, {kEnd, kWordL}, "abcdefgh", 1, false},
      {"ctrl+t deletes word and blank", "abc def ", false, {kCtrlT}, "def     ", 1, true},
      {"ctrl+t from inside a word", "abc def ", false, {kRight, kCtrlT}, "adef    ", 2, true},
      {"ctrl+t at last does nothing", "abc defg", false, {kEnd, kCtrlT}, "abc defg", 8, false},
      {"ctrl+y blanks to the end", "abcdefgh", false, {kRight, kRight, kCtrlY}, "ab      ", 3, true},
      {"ctrl+backspace inside a word", "abc def ", false, {kRight, kCtrlBs}, "def     ", 1, true},
      {"ctrl+backspace at word start", "abc def ", false, {kWordR, kCtrlBs}, "def     ", 1, true},
      {"ctrl+backspace on a blank", "abc def ", false, {kRight, kRight, kRight, kCtrlBs}, "def     ", 1, true},
      {"ctrl+backspace on blank after blank", "ab  cd  ", false, {kRight, kRight, kRight, kCtrlBs}, "ab cd   ", 4, true},
      {"ctrl+u undoes", "abc     ", false, {'x', 'y', kCtrlU}, "abc     ", 1, false},
      {"unknown keys do nothing", "abc     ", false, {0, 10, 30, 256, 300, -1}, "abc     ", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for every row, so that the insert mode of one row does not carry over to the next.
    settings_.insert = c.insert;
    Get& get = Focused(c.start);
    Keys(get, c.keys);
    EXPECT_EQ(get.buffer(), c.buffer);
    EXPECT_EQ(get.pos(), c.pos);
    EXPECT_EQ(get.changed(), c.changed);
    EXPECT_EQ(get.exit_state(), GetExit::kNone);
    EXPECT_EQ(Row(kRow, kCol, get.width()), c.buffer);  // redrawn
    // Position 1 lies on kCol itself, so position 4 is column 47.
    EXPECT_EQ(screen_.COL(), kCol + c.pos - 1);         // cursor at pos
  }
}

TEST_F(FormFieldTest, UndoAssignsTheOriginalBack) {
  Get& get = Focused("abc     ");
  var_ = "zzz     ";  // the variable was changed behind the field
  // Undo writes to the variable straight away, without waiting for KillFocus, and what it writes
  // is the text from the time of focus, not the "zzz" stored since.
  Keys(get, {'x', 21});
  EXPECT_EQ(var_, "abc     ");
  EXPECT_EQ(get.buffer(), "abc     ");
}

TEST_F(FormFieldTest, ExitStatesOfTheKeys) {
  const struct {
    int key;
    GetExit exit;
  } cases[] = {
      {5, GetExit::kUp},     {271, GetExit::kUp},    {24, GetExit::kDown},  {9, GetExit::kDown},
      {13, GetExit::kEnter}, {27, GetExit::kEscape}, {18, GetExit::kWrite}, {3, GetExit::kWrite},
      {23, GetExit::kWrite}, {29, GetExit::kTop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // A new field for each key, so the exit state left by the previous key cannot pass for this
    // one's.
    Get& get = Focused("abc     ");
    Keys(get, {c.key});
    EXPECT_EQ(get.exit_state(), c.exit);
  }
  // With the escape setting off, key 27 neither ends the field nor takes back the x.
  settings_.escape = false;
  Get& get = Focused("abc     ");
  Keys(get, {'x', 27});
  EXPECT_EQ(get.exit_state(), GetExit::kNone);
  EXPECT_EQ(get.buffer(), "xbc     ");
}

TEST_F(FormFieldTest, TypeOutOnlyFromACharacterAtTheLastPosition) {
  Get& full = Focused("abc");
  Keys(full, {'x', 'y'});
  EXPECT_EQ(full.exit_state(), GetExit::kNone);
  // The z lands on position 3, the last one, so the field ends as if by Enter and pos stays 3
  // instead of moving past the buffer.
  Keys(full, {'z'});
  EXPECT_TRUE(full.type_out());
  EXPECT_EQ(full.exit_state(), GetExit::kEnter);
  EXPECT_EQ(full.buffer(), "xyz");
  EXPECT_EQ(full.pos(), 3);

  // A Left bumping at position 1 sets type-out, but the next character is a
  // new movement and does not end the field.
  Get& bumped = Focused("abc");
  Keys(bumped, {19});
  EXPECT_TRUE(bumped.type_out());
  Keys(bumped, {'q'});
  EXPECT_FALSE(bumped.type_out());
  EXPECT_EQ(bumped.exit_state(), GetExit::kNone);

  // In insert mode the character at the last position replaces the last one.
  settings_.insert = true;
  Get& inserted = Focused("abcdefgh");
  // Key 6 goes to position 8, the last, as the field has no trailing blanks.
  Keys(inserted, {6, 'x'});
  EXPECT_EQ(inserted.buffer(), "abcdefgx");
  EXPECT_EQ(inserted.exit_state(), GetExit::kEnter);
  settings_.insert = false;

  settings_.confirm = true;
  Get& confirmed = Focused("ab");
  // With confirm on, a full field does not end by itself: the 2 fills position 2, pos stays there,
  // and the 3 replaces the 2.
  Keys(confirmed, {'1', '2', '3'});
  EXPECT_EQ(confirmed.buffer(), "13");
  EXPECT_EQ(confirmed.exit_state(), GetExit::kNone);
}

TEST_F(FormFieldTest, InsertKeyTogglesModeAndScoreboard) {
  Get& get = Focused("abc     ");
  Keys(get, {4});
  // A marker in another colour, so the checks below show that the key rewrote both the character
  // and the attribute of this cell.
  screen_.Put(0, 60, Cell{'?', 31});
  Keys(get, {22});
  EXPECT_TRUE(settings_.insert);
  EXPECT_EQ(Row(0, 60, 3), "Ins");
  EXPECT_EQ(screen_.At(0, 60).attr, 7);
  EXPECT_EQ(screen_.ROW(), kRow);  // the cursor did not move
  EXPECT_EQ(screen_.COL(), kCol + 1);
  Keys(get, {'x'});
  // The x goes in at position 2 and pushes the last blank out of the field.
  EXPECT_EQ(get.buffer(), "axbc    ");
  Keys(get, {22});
  EXPECT_FALSE(settings_.insert);
  EXPECT_EQ(Row(0, 60, 3), "   ");
  EXPECT_EQ(screen_.At(0, 62).attr, 7);

  // The mode still changes with the scoreboard off, but the cells at column 60 stay blank.
  settings_.scoreboard = false;
  Keys(get, {22});
  EXPECT_TRUE(settings_.insert);
  EXPECT_EQ(Row(0, 60, 3), "   ");
}

// Random key runs over fields of several widths: the width never changes and
// pos stays on the buffer (the sanitizer build checks every index).
TEST_F(FormFieldTest, RandomKeysKeepWidthAndPosition) {
  // Key 22 is among them, so a run switches between inserting and overwriting. The blank is listed
  // twice to come up more often, which keeps making new word boundaries.
  const int keys[] = {1, 2, 4, 6, 7, 8, 19, 20, 21, 22, 25, 26, 127, ' ', ' ', 'a', 'b', 'c'};
  // The fixed seed gives the same keys on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(keys) - 1);
  // The one-character field matters because its first and last positions are the same.
  for (const char* start : {"x", "ab", "abc def ", "  a  b  c ", "abcdefghij"}) {
    SCOPED_TRACE(start);
    const int width = static_cast<int>(std::string(start).size());
    Get& get = Focused(start);
    for (int i = 0; i < 5000; ++i) {
      const int key = keys[pick(random)];
      ApplyFormKey(get, key, screen_, settings_);
      ASSERT_EQ(get.width(), width) << "after key " << key;
      ASSERT_GE(get.pos(), 1) << "after key " << key;
      ASSERT_LE(get.pos(), width) << "after key " << key;
      // Characters typed at the last position set an exit state; it is cleared so that each key
      // meets a field still being edited.
      get.set_exit_state(GetExit::kNone);
    }
  }
}

TEST_F(FormFieldTest, EmptyFieldTakesNoCharacter) {
  Get& get = Focused("");
  // Moving and deleting keys have no position to work on here and must not end the field either.
  Keys(get, {4, 19, 6, 2, 26, 8, 7, 20, 25, 127});
  EXPECT_EQ(get.buffer(), "");
  EXPECT_EQ(get.exit_state(), GetExit::kNone);
  // There is no room for the character, so it is dropped, yet it ends the field as one typed at
  // the last position does.
  Keys(get, {'a'});
  EXPECT_EQ(get.buffer(), "");
  EXPECT_EQ(get.exit_state(), GetExit::kEnter);
}

}  // namespace
}  // namespace pm::console
