// Console key events into the program's key codes: tables of events as the
// Windows console reports them (virtual key, character, control-key state,
// press or release) and the codes they must give.
#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/key_event.h"

namespace pm::console {
namespace {

using platform::KeyEvent;
namespace p = platform;

// Builds console key events by hand and compares the codes they give with tables. Down and Up make
// single events, and Codes feeds a list of them through one translator, so whatever it remembers
// carries from event to event within a list and no further. Single presses are also put to
// KeyPressCode, which must agree with the translator. The sequence table covers what one event
// cannot show, such as characters that arrive on a release or in two halves.
constexpr std::uint32_t kShift = p::kStateShift;
constexpr std::uint32_t kCtrl = p::kStateLeftCtrl;
constexpr std::uint32_t kAlt = p::kStateLeftAlt;
// Windows reports AltGr as left Ctrl with right Alt. With a character, such as '@' from AltGr+Q,
// the event types that character; Ctrl+Alt+C without one is taken as Alt+C, 302.
constexpr std::uint32_t kAltGr = p::kStateLeftCtrl | p::kStateRightAlt;
// Marks the separate cursor block. It tells a real Alt+Down from a keypad digit that arrives as a
// cursor key while Alt is held.
constexpr std::uint32_t kEnh = p::kStateEnhanced;

// Leaves key_down at its default, which has to mean a press for these tables to hold.
KeyEvent Down(std::uint16_t vk, char16_t ch, std::uint32_t state = 0) {
  KeyEvent e;
  e.virtual_key = vk;
  e.unicode_char = ch;
  e.control_state = state;
  return e;
}

// The state is the one reported with the release. A release of Alt therefore passes 0 in the
// tables below, since Alt is no longer held.
KeyEvent Up(std::uint16_t vk, char16_t ch, std::uint32_t state = 0) {
  KeyEvent e = Down(vk, ch, state);
  e.key_down = false;
  return e;
}

std::vector<int> Codes(const std::vector<KeyEvent>& events) {
  // One translator serves the whole list, because an event's meaning can depend on the ones before
  // it.
  p::KeyEventTranslator translator;
  std::vector<int> codes;
  for (const KeyEvent& e : events) {
    // A code of 0 means the event gives no key. The test is for nonzero, not for positive, since
    // function keys have negative codes such as -1 for F2.
    if (const int code = translator.Translate(e)) codes.push_back(code);
  }
  return codes;
}

TEST(KeyEventTest, PressesGiveTheKeyTablesCodes) {
  const struct {
    const char* what;
    // Characters arrive as UTF-16 and leave as code page 437 bytes: U+00E9 becomes 0x82. One that
    // the code page lacks, such as the euro sign, becomes '?'.
    KeyEvent event;
    // Codes are not unique to a key. Ctrl with a letter gives the letter's place in the alphabet,
    // so Ctrl+C is 3, the same as Page Down, and Ctrl+Z is 26, the same as Ctrl+Left. Several rows
    // repeat a key without its character, and the code must then come from the virtual key and the
    // state.
    int code;
  } table[] = {
      {"a", Down('A', u'a'), 'a'},
      {"Shift+A", Down('A', u'A', kShift), 'A'},
      {"Alt+C", Down('C', u'c', kAlt), 302},
      {"right Alt+C", Down('C', u'c', p::kStateRightAlt), 302},
      {"Ctrl+Alt+C, no character", Down('C', 0, kCtrl | kAlt), 302},
      {"Alt+Q", Down('Q', u'q', kAlt), 272},
      {"Ctrl+C", Down('C', 3, kCtrl), 3},
      {"Ctrl+C, no character", Down('C', 0, kCtrl), 3},
      {"Ctrl+A", Down('A', 1, kCtrl), 1},
      {"Ctrl+Z", Down('Z', 26, p::kStateRightCtrl), 26},
      {"Ctrl+J", Down('J', 10, kCtrl), 10},
      {"Ctrl+[", Down(0xDB, 27, kCtrl), 27},
      {"Ctrl+\\", Down(0xDC, 28, kCtrl), 28},
      {"Ctrl+]", Down(0xDD, 29, kCtrl), 29},
      {"Alt+1: the plain character", Down('1', u'1', kAlt), '1'},
      {"Shift+8 on the main keys", Down('8', u'*', kShift), '*'},
      {"Tab", Down(p::kVkTab, u'\t'), 9},
      {"Shift+Tab", Down(p::kVkTab, u'\t', kShift), 271},
      {"Ctrl+Tab", Down(p::kVkTab, u'\t', kCtrl), 404},
      {"Ctrl+Tab, no character", Down(p::kVkTab, 0, kCtrl), 404},
      {"Ctrl+Shift+Tab", Down(p::kVkTab, 0, kCtrl | kShift), 423},
      {"Alt+Tab", Down(p::kVkTab, 0, kAlt), 421},
      {"Enter", Down(p::kVkReturn, u'\r'), 13},
      {"Enter, no character", Down(p::kVkReturn, 0), 13},
      {"keypad Enter", Down(p::kVkReturn, u'\r', kEnh), 13},
      {"Ctrl+Enter", Down(p::kVkReturn, u'\n', kCtrl), 10},
      {"Alt+Enter", Down(p::kVkReturn, u'\r', kAlt), 284},
      {"Esc", Down(p::kVkEscape, 27), 27},
      {"Esc, no character (as Wine reports it)", Down(p::kVkEscape, 0), 27},
      {"Alt+Esc", Down(p::kVkEscape, 0, kAlt), 257},
      {"Backspace", Down(p::kVkBack, 8), 8},
      {"Ctrl+Backspace", Down(p::kVkBack, 127, kCtrl), 127},
      {"Alt+Backspace", Down(p::kVkBack, 8, kAlt), 270},
      {"Up", Down(p::kVkUp, 0, kEnh), 5},
      {"Ctrl+Up", Down(p::kVkUp, 0, kCtrl | kEnh), 397},
      {"Alt+Up", Down(p::kVkUp, 0, kAlt | kEnh), 408},
      {"Down", Down(p::kVkDown, 0), 24},
      {"Ctrl+Left", Down(p::kVkLeft, 0, kCtrl), 26},
      {"Ctrl+Right", Down(p::kVkRight, 0, kCtrl), 2},
      {"Home", Down(p::kVkHome, 0), 1},
      {"Ctrl+Home", Down(p::kVkHome, 0, kCtrl), 29},
      {"End", Down(p::kVkEnd, 0), 6},
      {"Ctrl+End", Down(p::kVkEnd, 0, kCtrl), 23},
      {"Page Up", Down(p::kVkPrior, 0), 18},
      {"Ctrl+Page Down", Down(p::kVkNext, 0, kCtrl), 30},
      {"Page Down", Down(p::kVkNext, 0), 3},
      {"Insert", Down(p::kVkInsert, 0), 22},
      {"Delete", Down(p::kVkDelete, 0, kEnh), 7},
      {"Ctrl+Delete", Down(p::kVkDelete, 0, kCtrl | kEnh), 403},
      {"keypad Delete, Num Lock off", Down(p::kVkDelete, 0), 7},
      {"keypad Delete, Num Lock on", Down(p::kVkDecimal, u'.'), '.'},
      {"keypad *", Down(p::kVkMultiply, u'*'), 42},
      {"Alt+keypad *", Down(p::kVkMultiply, u'*', kAlt), 311},
      {"Ctrl+keypad *", Down(p::kVkMultiply, u'*', kCtrl), 406},
      {"Alt+keypad +", Down(p::kVkAdd, u'+', kAlt), 334},
      {"Ctrl+keypad +", Down(p::kVkAdd, 0, kCtrl), 400},
      {"Alt+keypad -", Down(p::kVkSubtract, u'-', kAlt), 330},
      {"Ctrl+keypad -", Down(p::kVkSubtract, u'-', kCtrl), 398},
      {"keypad /", Down(p::kVkDivide, u'/', kEnh), 47},
      {"Alt+keypad /", Down(p::kVkDivide, u'/', kAlt | kEnh), 420},
      {"Ctrl+keypad /", Down(p::kVkDivide, u'/', kCtrl | kEnh), 405},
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
      {"omega (cp437 0xEA)", Down('W', u'\u03A9', kAltGr), 0xEA},
      {"AltGr+E (euro, not in cp437)", Down('E', u'\u20AC', kAltGr), '?'},
      {"AltGr+L (L with stroke, not in cp437)", Down('L', u'\u0141', kAltGr | kShift), '?'},
  };
  for (const auto& row : table) {
    EXPECT_EQ(p::KeyPressCode(row.event), row.code) << row.what;
    // Comparing whole lists also checks that a press gives exactly one code, not a repeat or an
    // extra 0.
    EXPECT_EQ(Codes({row.event}), std::vector<int>{row.code}) << row.what;
  }
}

TEST(KeyEventTest, ReleasesLoneModifiersAndKeysWithoutCodesGiveNothing) {
  // The press alone gives 302; if the release typed as well, the list would hold it twice.
  EXPECT_EQ(Codes({Down('C', u'c', kAlt), Up('C', u'c', kAlt)}), std::vector<int>{302});
  for (std::uint16_t vk : {p::kVkShift, p::kVkControl, p::kVkMenu, p::kVkCapital, p::kVkNumLock,
                           p::kVkLWin, p::kVkLShift, p::kVkRMenu}) {
    // All three modifier states are set here, so a held modifier must not turn a lone modifier or
    // lock key into a code.
    EXPECT_EQ(p::KeyPressCode(Down(vk, 0, kShift | kCtrl | kAlt)), 0) << vk;
  }
  EXPECT_EQ(p::KeyPressCode(Down(p::kVkPause, 0)), 0);  // no code of its own
  // The release of an ordinary key never types, even without its press: the
  // Enter (or a letter typed fast before it) that started the program.
  EXPECT_EQ(Codes({Up(p::kVkReturn, u'\r'), Up('E', u'e'), Up(p::kVkEscape, 27)}), std::vector<int>{});
}

TEST(KeyEventTest, SequencesOfEventsAsTheConsoleReportsThem) {
  const struct {
    const char* what;
    // Order matters in these lists. Keypad digits under Alt give nothing themselves, and the
    // finished character comes with the release of Alt. A pasted character may come as press and
    // release, where it must count once, or as a release alone, where it must still count.
    std::vector<KeyEvent> events;
    // The expected codes for the whole list, not one for each event. The halves 0xD83D and 0xDE00
    // make a single '?' even with a release between them, while 0xDC00 and 0xDC01, two second
    // halves with no first, give one '?' each.
    std::vector<int> codes;
  } table[] = {
      {"Alt+numpad 130: the character comes on the release of Alt",
       {Down(p::kVkMenu, 0, kAlt), Down(0x61, 0, kAlt), Up(0x61, 0, kAlt), Down(0x63, 0, kAlt),
        Up(0x63, 0, kAlt), Down(0x60, 0, kAlt), Up(0x60, 0, kAlt), Up(p::kVkMenu, u'\u00E9', 0)},
       {0x82}},
      {"Alt+numpad 234 with Num Lock off: the digits arrive as cursor keys",
       {Down(p::kVkMenu, 0, kAlt), Down(p::kVkDown, 0, kAlt), Up(p::kVkDown, 0, kAlt),
        Down(p::kVkLeft, 0, kAlt), Up(p::kVkLeft, 0, kAlt), Up(p::kVkMenu, u'\u03A9', 0)},
       {0xEA}},
      {"Alt with the cursor block's Down is Alt+Down",
       {Down(p::kVkMenu, 0, kAlt), Down(p::kVkDown, 0, kAlt | kEnh), Up(p::kVkMenu, 0, 0)},
       {416}},
      {"a pasted character the keyboard lacks, on the release of Alt",
       {Up(p::kVkMenu, u'\u0141', 0)},
       {'?'}},
      {"a pasted character as press and release without a key",
       {Down(p::kVkPacket, u'x'), Up(p::kVkPacket, u'x'), Down(p::kVkPacket, u'\u03A9'),
        Up(p::kVkPacket, u'\u03A9')},
       {'x', 0xEA}},
      {"a pasted character as a release alone",
       {Up(0, u'y'), Up(0, u'\u00E9')},
       {'y', 0x82}},
      {"a character outside the BMP: two halves, one ?",
       {Down(p::kVkPacket, 0xD83D), Up(p::kVkPacket, 0xD83D), Down(p::kVkPacket, 0xDE00),
        Up(p::kVkPacket, 0xDE00), Down('A', u'a')},
       {'?', 'a'}},
      {"both halves as presses without releases",
       {Down(0, 0xD835), Down(0, 0xDC00)},
       {'?'}},
      {"a lone second half is still a character",
       {Down(0, 0xDC00), Down(0, 0xDC01)},
       {'?', '?'}},
      {"a surrogate pair on the release of Alt",
       {Down(p::kVkMenu, 0, kAlt), Up(p::kVkMenu, 0xD83D, 0), Up(p::kVkMenu, 0xDE00, 0)},
       {'?'}},
  };
  for (const auto& row : table) {
    // Codes makes a new translator for each row, so a half character or a held Alt left by one row
    // cannot affect the next.
    EXPECT_EQ(Codes(row.events), row.codes) << row.what;
  }
}

}  // namespace
}  // namespace pm::console
