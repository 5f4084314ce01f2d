// Console key events into the program's key codes: one table of events as
// the Windows console reports them (virtual key, character, control-key
// state) and the code each must give.
#include <gtest/gtest.h>

#include "platform/key_event.h"

namespace pm::console {
namespace {

using platform::KeyEvent;
using platform::KeyEventCode;
namespace p = platform;

// Builds console key events by hand and checks the two translations of them: KeyEventCode, which
// gives one integer per event, and KeyEventBytes, which gives terminal bytes. Down makes a key
// press from a virtual key, a character and modifier bits, and the tests then alter its release
// flag or repeat count where they need to. No console is read, so the cases depend only on the
// values written here.
constexpr std::uint32_t kShift = p::kStateShift;
constexpr std::uint32_t kCtrl = p::kStateLeftCtrl;
constexpr std::uint32_t kAlt = p::kStateLeftAlt;
// Windows reports AltGr as left Ctrl together with right Alt, so the pair has to be told apart
// from a real Ctrl or Alt chord.
constexpr std::uint32_t kAltGr = p::kStateLeftCtrl | p::kStateRightAlt;

// The release flag and repeat count keep KeyEvent's defaults; the table relies on the default
// being a press.
KeyEvent Down(std::uint16_t vk, char16_t ch, std::uint32_t state = 0) {
  KeyEvent e;
  e.virtual_key = vk;
  e.unicode_char = ch;
  e.control_state = state;
  return e;
}

TEST(KeyEventTest, EventsGiveTheKeyTablesCodes) {
  // Codes are not unique: Ctrl+Z and Ctrl+Left both give 26, Ctrl+C and Page Down both 3. Plain F2
  // to F10 run from -1 to -9, but F1 is 28 and F11 jumps to -40. Right Alt alone counts as Alt
  // (302 with C), while with left Ctrl the typed character wins, as in '@'. A character outside
  // code page 437 becomes '?'.
  const struct {
    const char* what;
    KeyEvent event;
    int code;
  } table[] = {
      {"a", Down('A', u'a'), 'a'},
      {"Shift+A", Down('A', u'A', kShift), 'A'},
      {"Alt+C", Down('C', u'c', kAlt), 302},
      {"right Alt+C", Down('C', u'c', p::kStateRightAlt), 302},
      {"Alt+Q", Down('Q', u'q', kAlt), 272},
      {"Ctrl+C", Down('C', 3, kCtrl), 3},
      {"Ctrl+A", Down('A', 1, kCtrl), 1},
      {"Ctrl+Z", Down('Z', 26, p::kStateRightCtrl), 26},
      {"Tab", Down(p::kVkTab, u'\t'), 9},
      {"Shift+Tab", Down(p::kVkTab, u'\t', kShift), 271},
      {"Enter", Down(p::kVkReturn, u'\r'), 13},
      {"Esc", Down(p::kVkEscape, 27), 27},
      {"Backspace", Down(p::kVkBack, 8), 8},
      {"Alt+Backspace", Down(p::kVkBack, 8, kAlt), 270},
      {"Up", Down(p::kVkUp, 0, p::kStateEnhanced), 5},
      {"Down", Down(p::kVkDown, 0), 24},
      {"Ctrl+Left", Down(p::kVkLeft, 0, kCtrl), 26},
      {"Ctrl+Right", Down(p::kVkRight, 0, kCtrl), 2},
      {"Home", Down(p::kVkHome, 0), 1},
      {"Ctrl+Home", Down(p::kVkHome, 0, kCtrl), 29},
      {"End", Down(p::kVkEnd, 0), 6},
      {"Ctrl+End", Down(p::kVkEnd, 0, kCtrl), 23},
      {"Page Up", Down(p::kVkPrior, 0), 18},
      {"Page Down", Down(p::kVkNext, 0), 3},
      {"Insert", Down(p::kVkInsert, 0), 22},
      {"Delete", Down(p::kVkDelete, 0), 7},
      {"F1", Down(p::kVkF1, 0), 28},
      {"F2", Down(p::kVkF1 + 1, 0), -1},
      {"F5", Down(p::kVkF1 + 4, 0), -4},
      {"F10", Down(p::kVkF1 + 9, 0), -9},
      {"F11", Down(p::kVkF1 + 10, 0), -40},
      {"F12", Down(p::kVkF12, 0), -41},
      {"Shift+F1", Down(p::kVkF1, 0, kShift), -10},
      {"Shift+F12", Down(p::kVkF12, 0, kShift), -43},
      {"Ctrl+F3", Down(p::kVkF1 + 2, 0, kCtrl), -22},
      {"Ctrl+F11", Down(p::kVkF1 + 10, 0, kCtrl), -44},
      {"Alt+F4", Down(p::kVkF1 + 3, 0, kAlt), -33},
      {"Alt+F12", Down(p::kVkF12, 0, kAlt), -47},
      {"AltGr+Q (@ on a German keyboard)", Down('Q', u'@', kAltGr), '@'},
      {"AltGr+7 ({ on a German keyboard)", Down('7', u'{', kAltGr), '{'},
      {"e acute (cp437 0x82)", Down(0xDE, u'\u00E9'), 0x82},
      {"AltGr+E (euro, not in cp437)", Down('E', u'\u20AC', kAltGr), '?'},
  };
  for (const auto& row : table) {
    EXPECT_EQ(KeyEventCode(row.event), row.code) << row.what;
  }
}

TEST(KeyEventTest, ReleasesAndLoneModifiersGiveNothing) {
  // The same event as a press gives 302 in the table above, so the zero comes from the release
  // alone.
  KeyEvent up = Down('C', u'c', kAlt);
  up.key_down = false;
  EXPECT_EQ(KeyEventCode(up), 0);
  EXPECT_EQ(p::KeyEventBytes(up), "");
  for (std::uint16_t vk : {p::kVkShift, p::kVkControl, p::kVkMenu, p::kVkCapital, p::kVkNumLock,
                           p::kVkLWin, p::kVkLShift, p::kVkRMenu}) {
    // The modifier bits are set as well, since a held modifier reports its own state; they must
    // not turn the lone key into a code.
    EXPECT_EQ(KeyEventCode(Down(vk, 0, kShift | kCtrl | kAlt)), 0) << vk;
  }
  EXPECT_EQ(KeyEventCode(Down(p::kVkPause, 0)), 0);  // no code of its own
}

TEST(KeyEventTest, RepeatedKeysBecomeRepeatedBytes) {
  KeyEvent e = Down('X', u'x');
  e.repeat = 3;
  EXPECT_EQ(p::KeyEventBytes(e), "xxx");
  // In the expected bytes, the 2 after the semicolon is the terminal's mark for Shift, not the
  // repeat count; the repeat shows as the whole sequence written twice.
  e = Down(p::kVkUp, 0, kShift);
  e.repeat = 2;
  EXPECT_EQ(p::KeyEventBytes(e), "\x1B[1;2A\x1B[1;2A");
  EXPECT_EQ(KeyEventCode(e), 5);  // one code; the caller repeats it
}

}  // namespace
}  // namespace pm::console
