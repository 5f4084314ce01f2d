#include "platform/windows/key_event.h"

#include <optional>

#include "platform/cp437.h"
#include "platform/key_decoder.h"

namespace pm::platform {
namespace {

constexpr std::uint16_t kVkClear = 0x0C;

bool Alt(std::uint32_t s) { return (s & (kStateLeftAlt | kStateRightAlt)) != 0; }
bool Ctrl(std::uint32_t s) { return (s & (kStateLeftCtrl | kStateRightCtrl)) != 0; }
bool Shift(std::uint32_t s) { return (s & kStateShift) != 0; }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The key of the key table a virtual-key code stands for, if any.
std::optional<TableKey> TableKeyOf(std::uint16_t vk) {
  switch (vk) {
    case kVkUp: return TableKey::kUp;
    case kVkDown: return TableKey::kDown;
    case kVkLeft: return TableKey::kLeft;
    case kVkRight: return TableKey::kRight;
    case kVkHome: return TableKey::kHome;
    case kVkEnd: return TableKey::kEnd;
    case kVkPrior: return TableKey::kPgUp;
    case kVkNext: return TableKey::kPgDn;
    case kVkInsert: return TableKey::kIns;
    case kVkDelete: return TableKey::kDel;
    case kVkBack: return TableKey::kBackspace;
    case kVkTab: return TableKey::kTab;
    case kVkReturn: return TableKey::kEnter;
    case kVkEscape: return TableKey::kEsc;
    case kVkMultiply: return TableKey::kPadStar;
    case kVkAdd: return TableKey::kPadPlus;
    case kVkSubtract: return TableKey::kPadMinus;
    case kVkDivide: return TableKey::kPadSlash;
    default: break;
  }
  if (vk >= kVkF1 && vk <= kVkF12) return static_cast<TableKey>(static_cast<int>(TableKey::kF1) + (vk - kVkF1));
  return std::nullopt;
}

// With Num Lock off the keypad's digit keys report the cursor and editing
// keys' codes, told apart from the separate cursor block by the missing
// enhanced-key flag. Pressed with Alt they are the digits of a character
// composed by code (Alt+numpad), which the console delivers on the release
// of Alt; they give no key of their own.
bool IsAltNumpadDigit(const KeyEvent& e) {
  if (!Alt(e.control_state) || Ctrl(e.control_state) || (e.control_state & kStateEnhanced)) return false;
  switch (e.virtual_key) {
    case kVkInsert: case kVkEnd: case kVkDown: case kVkNext: case kVkLeft: case kVkClear:
    case kVkRight: case kVkHome: case kVkUp: case kVkPrior:
      return true;
    default:
      return e.virtual_key >= kVkNumpad0 && e.virtual_key <= kVkNumpad0 + 9;
  }
}

// The letter (upper case) a character key stands for: its character when
// that is a letter, else the letter key's own code when the character is a
// control byte or missing (Ctrl+letter, Ctrl+Alt+letter); 0 otherwise.
char LetterOf(const KeyEvent& e) {
  const char16_t c = e.unicode_char;
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c);
  if (c < 32 && e.virtual_key >= 'A' && e.virtual_key <= 'Z') return static_cast<char>(e.virtual_key);
  return 0;
}

// The code of a typed character: its code-page-437 byte, "?" where the code
// page has none (a surrogate half included).
int TypedCode(char16_t c) { return TypedCharacterToCp437(static_cast<char32_t>(c)); }

}  // namespace

int KeyPressCode(const KeyEvent& e) {
  if (!e.key_down) return 0;
  const std::uint32_t s = e.control_state;
  if (IsAltNumpadDigit(e)) return 0;
  if (const auto key = TableKeyOf(e.virtual_key)) return TableKeyCode(*key, Alt(s), Ctrl(s), Shift(s));

  const char16_t c = e.unicode_char;
  if (const char letter = LetterOf(e)) {
    if (Alt(s)) return AltLetterCode(static_cast<unsigned char>(letter));
    if (Ctrl(s)) return letter - 'A' + 1;
    return c >= 32 ? c : 0;
  }
  if (c == 0) return 0;  // a lone modifier, a key without a character
  if (c < 32) {
    // Ctrl with [ \ ] gives 27, 28, 29; Ctrl+^ and Ctrl+_ the plain characters.
    if (c == 0x1E) return '^';
    if (c == 0x1F) return '_';
    return c;
  }
  return TypedCode(c);
}

int KeyEventTranslator::CharacterCode(char16_t c) {
  if (IsLowSurrogate(c) && swallow_low_surrogate_) {
    swallow_low_surrogate_ = false;
    return 0;  // the second half of a character already given as "?"
  }
  swallow_low_surrogate_ = IsHighSurrogate(c);
  return TypedCode(c);
}

int KeyEventTranslator::Translate(const KeyEvent& e) {
  const char16_t c = e.unicode_char;
  const bool no_key = e.virtual_key == 0 || e.virtual_key == kVkPacket;
  if (e.key_down) {
    if (no_key) packet_down_ = c;
    if ((IsHighSurrogate(c) || IsLowSurrogate(c)) && !TableKeyOf(e.virtual_key)) return CharacterCode(c);
    const int code = KeyPressCode(e);
    if (code != 0) swallow_low_surrogate_ = false;
    return code;
  }
  if (c < 32) return 0;
  const bool alt_release = e.virtual_key == kVkMenu || e.virtual_key == kVkLMenu || e.virtual_key == kVkRMenu;
  if (no_key && packet_down_ == c) {
    packet_down_ = 0;  // the release of a press that typed it
    return 0;
  }
  if (!alt_release && !no_key) return 0;
  return CharacterCode(c);
}

}  // namespace pm::platform
