// A console key event as the Windows console reports it (KEY_EVENT_RECORD):
// the virtual-key code, the character it produced and the state of the
// modifier keys. Kept free of <windows.h> so that the translation into the
// program's keys can be built and tested on every platform.
#pragma once

#include <cstdint>

namespace pm::platform {

struct KeyEvent {
  bool key_down = true;
  std::uint16_t virtual_key = 0;
  char16_t unicode_char = 0;       // 0: the key makes no character
  std::uint32_t control_state = 0;  // the kState* bits below
  std::uint16_t repeat = 1;
};

// The console's control-key state bits (dwControlKeyState).
inline constexpr std::uint32_t kStateRightAlt = 0x0001;
inline constexpr std::uint32_t kStateLeftAlt = 0x0002;
inline constexpr std::uint32_t kStateRightCtrl = 0x0004;
inline constexpr std::uint32_t kStateLeftCtrl = 0x0008;
inline constexpr std::uint32_t kStateShift = 0x0010;
inline constexpr std::uint32_t kStateEnhanced = 0x0100;

// The virtual-key codes the translation looks at (their values are fixed by
// the system).
inline constexpr std::uint16_t kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D,
                               kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12,
                               kVkPause = 0x13, kVkCapital = 0x14, kVkEscape = 0x1B,
                               kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24,
                               kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28,
                               kVkInsert = 0x2D, kVkDelete = 0x2E, kVkLWin = 0x5B,
                               kVkRWin = 0x5C, kVkApps = 0x5D, kVkNumpad0 = 0x60,
                               kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSubtract = 0x6D,
                               kVkDecimal = 0x6E, kVkDivide = 0x6F, kVkF1 = 0x70,
                               kVkF12 = 0x7B, kVkNumLock = 0x90, kVkScroll = 0x91,
                               kVkLShift = 0xA0, kVkLMenu = 0xA4, kVkRMenu = 0xA5,
                               kVkPacket = 0xE7;

// The key code of a key press, decided by the key and not by its character:
// the cursor, editing and function keys, Backspace, Tab, Enter, Esc and the
// keypad's * + - / take their code from the key table by virtual-key code
// and modifiers (Alt first, then Ctrl, then Shift), whether or not the
// console reports a character for them. Any other key gives its character
// as a code-page-437 byte ("?" when the code page lacks it), a letter with
// Alt its Alt code and with Ctrl its control byte. 0 for an event that gives
// no key: a lone modifier, a key without a code and without a character.
// The repeat count is the caller's. Releases and the halves of a surrogate
// pair need the event before them: KeyEventTranslator.
int KeyPressCode(const KeyEvent& event);

// Key events in the order the console reports them, into key codes:
// presses as KeyPressCode says; a character outside the Basic Multilingual
// Plane (two events, each with one surrogate half) is one "?"; a release
// that carries a character its press did not type is a typed character.
// That happens when the console composes a character on the release of Alt
// (Alt+numpad, and the console's paste of a character the keyboard cannot
// type) and for pasted or injected characters that arrive as a release
// alone (virtual-key code 0 or VK_PACKET). The release of an ordinary key
// never types: its press may have gone to the program before this one (the
// Enter that started it).
class KeyEventTranslator {
 public:
  // The event's key code, 0 for none.
  int Translate(const KeyEvent& event);

 private:
  // A typed character's code, after the surrogate rule.
  int CharacterCode(char16_t c);

  bool swallow_low_surrogate_ = false;
  // The character of a press without a key (vk 0, VK_PACKET) whose release
  // has not come yet.
  char16_t packet_down_ = 0;
};

}  // namespace pm::platform
