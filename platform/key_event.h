// A console key event as the Windows console reports it (KEY_EVENT_RECORD):
// the virtual-key code, the character it produced and the state of the
// modifier keys. Kept free of <windows.h> so that the translation into the
// program's keys can be built and tested on every platform.
#pragma once

#include <cstdint>
#include <string>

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
                               kVkRWin = 0x5C, kVkApps = 0x5D, kVkMultiply = 0x6A,
                               kVkAdd = 0x6B, kVkSubtract = 0x6D, kVkDivide = 0x6F,
                               kVkF1 = 0x70, kVkF12 = 0x7B, kVkNumLock = 0x90,
                               kVkScroll = 0x91, kVkLShift = 0xA0, kVkRMenu = 0xA5;

// The bytes a terminal of the xterm family sends for this key press (the
// form the console layer's key decoder reads): UTF-8 for a character, ESC
// and the character for Alt with a character, CSI sequences with the
// "1;m" modifier parameter for cursor, editing and function keys. Empty for
// a key release, a lone modifier and keys without a code. AltGr (reported
// as left Ctrl with right Alt) gives its character unchanged.
std::string KeyEventBytes(const KeyEvent& event);

// The key code of the event: its bytes (above) read by the terminal key
// decoder, so that both platforms share one key table. One code for the
// event whatever its repeat count (the caller repeats it); 0 for an event
// that gives no key (a release, a lone modifier).
int KeyEventCode(KeyEvent event);

}  // namespace pm::platform
