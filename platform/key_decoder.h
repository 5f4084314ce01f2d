// Terminal bytes to key codes, with no I/O: the caller hands over the bytes
// not yet decoded and how long ago the first of them arrived, and gets one
// key back (ok), a request to wait for more bytes (need more), or the bytes
// to throw away (invalid). One table maps the sequences of xterm, the Linux
// console, tmux/screen and rxvt to the key codes.
//
// Choices where terminals disagree:
// - Backspace arrives as 0x7F or 0x08; both give 8. 0x08 is also what
//   Ctrl+H and (on xterm) Ctrl+Backspace send, and 8 is Ctrl+H's code, so
//   Ctrl+Backspace (127) comes only from the explicit forms CSI 27;5;127~
//   (xterm modifyOtherKeys) and CSI 127;5u.
// - A lone ESC is Esc (27) once kEscWait has passed with nothing after it.
//   ESC followed by a character is Alt with that character; ESC followed by
//   a key's sequence is Alt with that key (rxvt, tmux). "ESC ESC" not
//   followed by a sequence is two Esc presses.
// - A sequence cut short for kEscWait is dropped, except "ESC [" and
//   "ESC O", which are Alt+[ and Alt+O.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace pm::platform {

// How long a lone ESC waits for the rest of a sequence.
inline constexpr std::chrono::milliseconds kEscWait{50};

enum class DecodeStatus { kOk, kNeedMore, kInvalid };

struct DecodedKey {
  DecodeStatus status = DecodeStatus::kInvalid;
  // Bytes to remove from the front of the input (0 for need more).
  std::size_t consumed = 0;
  // The key code; 0 for an event that yields no key (a mouse release, a
  // wheel turn, a NUL from an unknown key).
  int code = 0;
  // For the mouse press (1002): the cell, 0-based.
  int row = 0;
  int col = 0;
};

// Decodes the first key in bytes (not empty). waited is the time since the
// first of these bytes arrived.
DecodedKey DecodeKey(std::string_view bytes, std::chrono::milliseconds waited);

// The keys of the key table that have codes of their own, whatever sends
// them (a terminal's sequence, a console's virtual-key code).
enum class TableKey : int {
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
  kBackspace, kTab, kEnter, kEsc,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kPadStar, kPadPlus, kPadMinus, kPadSlash,
};

// The code of such a key with modifiers, by the table's order: Alt first,
// then Ctrl (Ctrl+Shift+Tab is 423), then Shift, then the plain code.
int TableKeyCode(TableKey key, bool alt, bool ctrl, bool shift);

// The Alt code of a letter (either case): Alt+Q 272 ... Alt+M 306, in the
// order of the PC keyboard's rows; 0 for anything else.
int AltLetterCode(unsigned char letter);

}  // namespace pm::platform
