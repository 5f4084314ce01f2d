#include "platform/key_decoder.h"

#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace pm::platform {
namespace {

constexpr char kEsc = '\x1B';
// Longest escape sequence accepted before it is thrown away as garbage.
constexpr std::size_t kMaxSequence = 32;

// The keys that have codes of their own, and their codes plain, with Shift,
// with Ctrl and with Alt.
enum Key : int {
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
  kBackspace, kTab, kEnter, kEscape,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kPadStar, kPadPlus, kPadMinus, kPadSlash, kKeyCount
};

struct KeyCodes {
  int plain, shift, ctrl, alt;
};

constexpr std::array<KeyCodes, kKeyCount> kCodes = {{
    {5, 5, 397, 408},      // Up
    {24, 24, 401, 416},    // Down
    {19, 19, 26, 411},     // Left
    {4, 4, 2, 413},        // Right
    {1, 1, 29, 407},       // Home
    {6, 6, 23, 415},       // End
    {18, 18, 31, 409},     // Page Up
    {3, 3, 30, 417},       // Page Down
    {22, 22, 402, 418},    // Insert
    {7, 7, 403, 419},      // Delete
    {8, 8, 127, 270},      // Backspace
    {9, 271, 404, 421},    // Tab
    {13, 13, 10, 284},     // Enter
    {27, 27, 27, 257},     // Esc
    {28, -10, -20, -30},   // F1
    {-1, -11, -21, -31},   // F2
    {-2, -12, -22, -32},   // F3
    {-3, -13, -23, -33},   // F4
    {-4, -14, -24, -34},   // F5
    {-5, -15, -25, -35},   // F6
    {-6, -16, -26, -36},   // F7
    {-7, -17, -27, -37},   // F8
    {-8, -18, -28, -38},   // F9
    {-9, -19, -29, -39},   // F10
    {-40, -42, -44, -46},  // F11
    {-41, -43, -45, -47},  // F12
    {42, 42, 406, 311},    // keypad *
    {43, 43, 400, 334},    // keypad +
    {45, 45, 398, 330},    // keypad -
    {47, 47, 405, 420},    // keypad /
}};

constexpr int kCtrlShiftTab = 423;

// Modifier bits as xterm encodes them in its parameter (value - 1).
enum Mod : int { kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8 };

// One escape sequence: introducer ('[' for CSI, 'O' for SS3), the number
// before the final byte for "~" sequences (0 for letter finals), the final
// byte, the key, and modifiers the sequence itself implies (rxvt).
struct Sequence {
  char intro;
  int number;
  char final_byte;
  Key key;
  int mods = 0;
};

constexpr Sequence kSequences[] = {
    // xterm, tmux, screen, Linux console: cursor keys in normal mode (CSI)
    // and application mode (SS3); Home and End as letters.
    {'[', 0, 'A', kUp}, {'[', 0, 'B', kDown}, {'[', 0, 'C', kRight}, {'[', 0, 'D', kLeft},
    {'[', 0, 'H', kHome}, {'[', 0, 'F', kEnd},
    {'O', 0, 'A', kUp}, {'O', 0, 'B', kDown}, {'O', 0, 'C', kRight}, {'O', 0, 'D', kLeft},
    {'O', 0, 'H', kHome}, {'O', 0, 'F', kEnd},
    // VT220 editing keys (xterm, Linux console, tmux, screen): 1~ Home, 2~
    // Insert, 3~ Delete, 4~ End, 5~ Page Up, 6~ Page Down; rxvt's 7~ Home
    // and 8~ End.
    {'[', 1, '~', kHome}, {'[', 2, '~', kIns}, {'[', 3, '~', kDel}, {'[', 4, '~', kEnd},
    {'[', 5, '~', kPgUp}, {'[', 6, '~', kPgDn}, {'[', 7, '~', kHome}, {'[', 8, '~', kEnd},
    // xterm function keys: F1-F4 as SS3 P-S (CSI 1;m P-S with modifiers),
    // F5-F12 as CSI 15~ ... 24~.
    {'O', 0, 'P', kF1}, {'O', 0, 'Q', kF2}, {'O', 0, 'R', kF3}, {'O', 0, 'S', kF4},
    {'[', 0, 'P', kF1}, {'[', 0, 'Q', kF2}, {'[', 0, 'R', kF3}, {'[', 0, 'S', kF4},
    {'[', 15, '~', kF5}, {'[', 17, '~', kF6}, {'[', 18, '~', kF7}, {'[', 19, '~', kF8},
    {'[', 20, '~', kF9}, {'[', 21, '~', kF10}, {'[', 23, '~', kF11}, {'[', 24, '~', kF12},
    // VT100-style F1-F4 (rxvt, PuTTY, older xterm): CSI 11~ ... 14~.
    {'[', 11, '~', kF1}, {'[', 12, '~', kF2}, {'[', 13, '~', kF3}, {'[', 14, '~', kF4},
    // Linux console and rxvt: Shift+F3 ... Shift+F10 as CSI 25~ ... 34~
    // (their Shift+F1 and Shift+F2 are 23~ and 24~, the same as F11, F12).
    {'[', 25, '~', kF3, kShift}, {'[', 26, '~', kF4, kShift}, {'[', 28, '~', kF5, kShift},
    {'[', 29, '~', kF6, kShift}, {'[', 31, '~', kF7, kShift}, {'[', 32, '~', kF8, kShift},
    {'[', 33, '~', kF9, kShift}, {'[', 34, '~', kF10, kShift},
    // Shift+Tab, back tab (all): CSI Z.
    {'[', 0, 'Z', kTab, kShift},
    // rxvt: Shift+arrows CSI a-d, Ctrl+arrows SS3 a-d.
    {'[', 0, 'a', kUp, kShift}, {'[', 0, 'b', kDown, kShift}, {'[', 0, 'c', kRight, kShift},
    {'[', 0, 'd', kLeft, kShift},
    {'O', 0, 'a', kUp, kCtrl}, {'O', 0, 'b', kDown, kCtrl}, {'O', 0, 'c', kRight, kCtrl},
    {'O', 0, 'd', kLeft, kCtrl},
    // Keypad in application mode: SS3 j k m o (operators), SS3 M (Enter).
    {'O', 0, 'j', kPadStar}, {'O', 0, 'k', kPadPlus}, {'O', 0, 'm', kPadMinus},
    {'O', 0, 'o', kPadSlash}, {'O', 0, 'M', kEnter},
};

// Linux console F1-F5: ESC [ [ A ... E.
constexpr Key kLinuxFKeys[5] = {kF1, kF2, kF3, kF4, kF5};

int CodeOf(Key key, int mods) {
  const KeyCodes& c = kCodes[key];
  if (mods & (kAlt | kMeta)) return c.alt;
  if ((mods & kCtrl) && (mods & kShift) && key == kTab) return kCtrlShiftTab;
  if (mods & kCtrl) return c.ctrl;
  if (mods & kShift) return c.shift;
  return c.plain;
}

// Modifier bits from xterm's parameter m (1 + bits); 0 for a missing or
// nonsensical value.
int ModsFromParam(int m) { return m >= 2 && m <= 16 ? m - 1 : 0; }

DecodedKey Ok(std::size_t consumed, int code) { return {DecodeStatus::kOk, consumed, code, 0, 0}; }
DecodedKey NeedMore() { return {DecodeStatus::kNeedMore, 0, 0, 0, 0}; }
DecodedKey Invalid(std::size_t consumed) { return {DecodeStatus::kInvalid, consumed, 0, 0, 0}; }

// The code of a character typed with modifiers: Alt with a letter gives its
// Alt code, Ctrl with a letter its control byte; Alt goes first. Other
// characters keep their own code.
int CharCode(int ch, int mods) {
  if (ch == 9) return CodeOf(kTab, mods);
  if (ch == 13) return CodeOf(kEnter, mods);
  if (ch == 27) return CodeOf(kEscape, mods);
  if (ch == 8 || ch == 127) return CodeOf(kBackspace, mods);
  if (mods & (kAlt | kMeta)) {
    if (int alt = AltLetterCode(static_cast<unsigned char>(ch < 256 ? ch : 0))) return alt;
  }
  if ((mods & kCtrl) && ch < 128 && std::isalpha(ch)) return (ch & 0x1F);
  if (ch >= 0 && ch < 128) return ch;
  return TypedCharacterToCp437(static_cast<char32_t>(ch));
}

// A single byte (or UTF-8 character) that is not ESC: its code and length.
DecodedKey DecodePlain(std::string_view bytes, std::chrono::milliseconds waited) {
  const auto b = static_cast<unsigned char>(bytes[0]);
  switch (b) {
    case 0x00: return Ok(1, ' ');  // Ctrl+Space
    case 0x08:
    case 0x7F: return Ok(1, CodeOf(kBackspace, 0));
    case 0x09: return Ok(1, CodeOf(kTab, 0));
    case 0x0D: return Ok(1, CodeOf(kEnter, 0));
    case 0x1C: return Ok(1, 28);   // Ctrl+backslash
    case 0x1D: return Ok(1, 29);   // Ctrl+]
    case 0x1E: return Ok(1, '^');  // Ctrl+^: the plain character
    case 0x1F: return Ok(1, '_');  // Ctrl+_: the plain character
    default: break;
  }
  if (b < 0x80) return Ok(1, b);  // Ctrl+letter 1..26 (LF 10 is Ctrl+J), ASCII
  const int len = Utf8SequenceLength(b);
  if (len == 0) return Invalid(1);
  for (std::size_t i = 1; i < bytes.size() && i < static_cast<std::size_t>(len); ++i) {
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return Invalid(i);
  }
  if (bytes.size() < static_cast<std::size_t>(len)) {
    return waited < kEscWait ? NeedMore() : Invalid(bytes.size());
  }
  auto cp = DecodeUtf8(bytes.substr(0, static_cast<std::size_t>(len)));
  if (!cp) return Invalid(static_cast<std::size_t>(len));
  return Ok(static_cast<std::size_t>(len), TypedCharacterToCp437(*cp));
}

// The parameters of a CSI or SS3 sequence: numbers split at ';' (a ':' sub-
// parameter is skipped), with the private marker '<' noted.
struct Params {
  std::vector<int> values;
  bool mouse = false;  // began with '<'
  bool other_private = false;
};

Params ParseParams(std::string_view text) {
  Params p;
  if (!text.empty() && (text[0] == '<' || text[0] == '?' || text[0] == '>' || text[0] == '=')) {
    p.mouse = text[0] == '<';
    p.other_private = !p.mouse;
    text.remove_prefix(1);
  }
  if (text.empty()) return p;
  int value = 0;
  bool skipping = false;
  for (char ch : text) {
    if (ch == ';') {
      p.values.push_back(value);
      value = 0;
      skipping = false;
    } else if (ch == ':') {
      skipping = true;
    } else if (ch >= '0' && ch <= '9' && !skipping) {
      value = value < 100000 ? value * 10 + (ch - '0') : value;
    }
  }
  p.values.push_back(value);
  return p;
}

int Param(const Params& p, std::size_t i, int fallback) {
  return i < p.values.size() && p.values[i] != 0 ? p.values[i] : fallback;
}

// A complete CSI/SS3 sequence (intro, parameter text, final byte) to a key.
// The consumed length is given by the caller.
DecodedKey Translate(char intro, std::string_view param_text, char final_byte, std::size_t length,
                     int extra_mods) {
  const Params p = ParseParams(param_text);
  if (p.mouse) {
    // SGR mouse report: CSI < button ; column ; row M (press) or m (release).
    if (p.values.size() < 3) return Invalid(length);
    const int button = p.values[0];
    // Bits 2-4 are Shift, Alt, Ctrl; 32 is motion, 64 the wheel.
    if (final_byte == 'M' && (button & ~(4 | 8 | 16)) == 0) {
      DecodedKey k = Ok(length, kKeyMouseLeftDown);
      k.col = p.values[1] - 1;
      k.row = p.values[2] - 1;
      return k;
    }
    return Ok(length, 0);
  }
  if (p.other_private) return Invalid(length);
  if (intro == '[' && final_byte == '~' && Param(p, 0, 0) == 27 && p.values.size() >= 3) {
    // xterm modifyOtherKeys: CSI 27 ; m ; char ~.
    return Ok(length, CharCode(p.values[2], ModsFromParam(p.values[1]) | extra_mods));
  }
  if (intro == '[' && final_byte == 'u' && !p.values.empty()) {
    // fixterms / kitty: CSI char ; m u.
    return Ok(length, CharCode(p.values[0], ModsFromParam(Param(p, 1, 1)) | extra_mods));
  }
  int number = 0;
  int mods = 0;
  if (final_byte == '~') {
    number = Param(p, 0, 0);
    mods = ModsFromParam(Param(p, 1, 1));
  } else if (p.values.size() >= 2) {
    // CSI 1 ; m A. Another first number is no key (a stray cursor report).
    if (p.values[0] != 1) return Invalid(length);
    mods = ModsFromParam(p.values[1]);
  } else if (p.values.size() == 1 && intro == 'O') {
    mods = ModsFromParam(p.values[0]);  // SS3 m P (older xterm, konsole)
  }
  for (const Sequence& s : kSequences) {
    if (s.intro == intro && s.number == number && s.final_byte == final_byte) {
      return Ok(length, CodeOf(s.key, mods | s.mods | extra_mods));
    }
  }
  return Invalid(length);
}

// The sequence starting at bytes[start] (just after ESC): CSI, SS3 or the
// Linux console's ESC [ [. Returns need more while it is incomplete.
DecodedKey DecodeSequence(std::string_view bytes, std::size_t start, std::chrono::milliseconds waited,
                          int extra_mods) {
  const char intro = bytes[start];
  std::size_t i = start + 1;
  const auto incomplete = [&]() -> DecodedKey {
    if (waited < kEscWait && bytes.size() < kMaxSequence) return NeedMore();
    return Invalid(bytes.size());
  };
  if (intro == '[' && i < bytes.size() && bytes[i] == '[') {
    if (i + 1 >= bytes.size()) return incomplete();
    const char letter = bytes[i + 1];
    if (letter >= 'A' && letter <= 'E') return Ok(i + 2, CodeOf(kLinuxFKeys[letter - 'A'], extra_mods));
    return Invalid(i + 2);
  }
  const std::size_t params_begin = i;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  const std::size_t params_end = i;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i >= bytes.size()) return incomplete();
  const auto final_byte = static_cast<unsigned char>(bytes[i]);
  if (final_byte < 0x40 || final_byte > 0x7E) return Invalid(i);  // broken: keep the odd byte
  return Translate(intro, bytes.substr(params_begin, params_end - params_begin), static_cast<char>(final_byte),
                   i + 1, extra_mods);
}

DecodedKey DecodeEscape(std::string_view bytes, std::chrono::milliseconds waited) {
  if (bytes.size() == 1) return waited < kEscWait ? NeedMore() : Ok(1, CodeOf(kEscape, 0));
  const char next = bytes[1];
  if (next == '[' || next == 'O') {
    if (bytes.size() == 2 && waited >= kEscWait) return Ok(2, CharCode(next, kAlt));  // Alt+[ / Alt+O
    return DecodeSequence(bytes, 1, waited, 0);
  }
  if (next == kEsc) {
    // ESC ESC [ ... : Alt with a key (rxvt, tmux); otherwise two Esc keys.
    if (bytes.size() == 2) return waited < kEscWait ? NeedMore() : Ok(1, CodeOf(kEscape, 0));
    if (bytes[2] == '[' || bytes[2] == 'O') {
      if (bytes.size() == 3 && waited < kEscWait) return NeedMore();
      if (bytes.size() > 3) {
        DecodedKey k = DecodeSequence(bytes, 2, waited, kAlt);
        if (k.status != DecodeStatus::kInvalid) return k;
      }
    }
    return Ok(1, CodeOf(kEscape, 0));
  }
  // ESC and a character: Alt with it. A control byte 1..26 other than the
  // keys Backspace, Tab and Enter is Ctrl+Alt+letter, where Alt goes first.
  const auto b = static_cast<unsigned char>(next);
  if (b >= 1 && b <= 26 && b != 8 && b != 9 && b != 13) return Ok(2, AltLetterCode('a' + b - 1));
  DecodedKey plain = DecodePlain(bytes.substr(1), waited);
  if (plain.status == DecodeStatus::kNeedMore) return plain;
  if (plain.status == DecodeStatus::kInvalid) return Ok(1, CodeOf(kEscape, 0));  // the Esc key stands
  int code = plain.code;
  if (int alt = AltLetterCode(b)) {
    code = alt;
  } else if (b == 0x08 || b == 0x7F) {
    code = CodeOf(kBackspace, kAlt);
  } else if (b == 0x09) {
    code = CodeOf(kTab, kAlt);
  } else if (b == 0x0D) {
    code = CodeOf(kEnter, kAlt);
  }
  return Ok(1 + plain.consumed, code);
}

}  // namespace

int TableKeyCode(TableKey key, bool alt, bool ctrl, bool shift) {
  static_assert(static_cast<int>(TableKey::kPadSlash) == kPadSlash, "one order of the table's keys");
  return CodeOf(static_cast<Key>(key), (alt ? kAlt : 0) | (ctrl ? kCtrl : 0) | (shift ? kShift : 0));
}

int AltLetterCode(unsigned char letter) {
  // 256 + the PC keyboard's scan code of the letter key.
  static constexpr int kScan[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
  };
  if (letter >= 'a' && letter <= 'z') letter = static_cast<unsigned char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return 0;
  return 256 + kScan[letter - 'A'];
}

DecodedKey DecodeKey(std::string_view bytes, std::chrono::milliseconds waited) {
  if (bytes.empty()) return NeedMore();
  if (bytes[0] == kEsc) return DecodeEscape(bytes, waited);
  return DecodePlain(bytes, waited);
}

}  // namespace pm::platform
