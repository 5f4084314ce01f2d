#include "platform/key_event.h"

#include "platform/key_decoder.h"

namespace pm::platform {
namespace {

constexpr char kEsc = '\x1B';

bool Alt(std::uint32_t s) { return (s & (kStateLeftAlt | kStateRightAlt)) != 0; }
bool Ctrl(std::uint32_t s) { return (s & (kStateLeftCtrl | kStateRightCtrl)) != 0; }
bool Shift(std::uint32_t s) { return (s & kStateShift) != 0; }

// AltGr arrives as left Ctrl together with right Alt.
bool AltGr(std::uint32_t s) { return (s & kStateRightAlt) && (s & kStateLeftCtrl); }

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4.
int ModifierParam(std::uint32_t s) {
  return 1 + (Shift(s) ? 1 : 0) + (Alt(s) ? 2 : 0) + (Ctrl(s) ? 4 : 0);
}

bool IsLoneModifier(std::uint16_t vk) {
  return vk == kVkShift || vk == kVkControl || vk == kVkMenu || vk == kVkCapital ||
         vk == kVkNumLock || vk == kVkScroll || vk == kVkLWin || vk == kVkRWin ||
         vk == kVkApps || (vk >= kVkLShift && vk <= kVkRMenu);
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// CSI final or CSI 1;m final.
std::string Letter(char final_byte, int mods) {
  std::string s{kEsc, '['};
  if (mods > 1) s += "1;" + std::to_string(mods);
  s += final_byte;
  return s;
}

// CSI n~ or CSI n;m~.
std::string Tilde(int n, int mods) {
  std::string s{kEsc, '['};
  s += std::to_string(n);
  if (mods > 1) s += ";" + std::to_string(mods);
  s += '~';
  return s;
}

// The sequence of a key that makes no character; empty when it has none.
std::string SpecialKey(std::uint16_t vk, std::uint32_t state) {
  const int mods = ModifierParam(state);
  switch (vk) {
    case kVkUp: return Letter('A', mods);
    case kVkDown: return Letter('B', mods);
    case kVkRight: return Letter('C', mods);
    case kVkLeft: return Letter('D', mods);
    case kVkHome: return Letter('H', mods);
    case kVkEnd: return Letter('F', mods);
    case kVkInsert: return Tilde(2, mods);
    case kVkDelete: return Tilde(3, mods);
    case kVkPrior: return Tilde(5, mods);
    case kVkNext: return Tilde(6, mods);
    default: break;
  }
  if (vk >= kVkF1 && vk <= kVkF12) {
    const int n = vk - kVkF1;
    if (n < 4) return Letter(static_cast<char>('P' + n), mods == 1 ? 1 : mods);
    static constexpr int kTildeNumbers[8] = {15, 17, 18, 19, 20, 21, 23, 24};
    return Tilde(kTildeNumbers[n - 4], mods);
  }
  return "";
}

}  // namespace

std::string KeyEventBytes(const KeyEvent& event) {
  if (!event.key_down || IsLoneModifier(event.virtual_key)) return "";
  const std::uint32_t s = event.control_state;
  std::string one;
  if (event.virtual_key == kVkTab && Shift(s) && !Ctrl(s) && !Alt(s)) {
    one = "\x1B[Z";
  } else if (std::string special = SpecialKey(event.virtual_key, s); !special.empty()) {
    one = std::move(special);
    // F1-F4 unmodified: SS3 P-S, as xterm sends them.
    if (event.virtual_key >= kVkF1 && event.virtual_key < kVkF1 + 4 && ModifierParam(s) == 1) {
      one = {kEsc, 'O', static_cast<char>('P' + (event.virtual_key - kVkF1))};
    }
  } else if (event.unicode_char != 0) {
    const char32_t c = event.unicode_char;
    if (Alt(s) && !AltGr(s)) one += kEsc;  // Alt with a character (or Backspace, Enter ...)
    AppendUtf8(one, c);
  } else {
    return "";
  }
  std::string out;
  for (int i = 0; i < (event.repeat == 0 ? 1 : event.repeat); ++i) out += one;
  return out;
}

int KeyEventCode(KeyEvent event) {
  event.repeat = 1;
  const std::string bytes = KeyEventBytes(event);
  if (bytes.empty()) return 0;
  // The whole event is here and nothing more follows, so a lone ESC is Esc.
  const DecodedKey key = DecodeKey(bytes, kEscWait);
  return key.status == DecodeStatus::kOk && key.consumed == bytes.size() ? key.code : 0;
}

}  // namespace pm::platform
