/*
 * Converts between code-page-437 bytes, Unicode code points and UTF-8 text. One glyph table,
 * filled at compile time, serves both directions: output uses UTF-8 strings encoded from it on
 * first use, while the two reverse lookups scan it after a shortcut for printable ASCII. The UTF-8
 * decoder works without the table; the key decoder passes the character it yields to a reverse
 * lookup. The tables stay unchanged once built, so the functions can be called in any order.
 */
#include "platform/cp437.h"

#include <array>

namespace pm::platform {
namespace {

// Unicode code points of the 256 bytes. Bytes 0x20 to 0x7E are ASCII.
constexpr std::array<char32_t, 256> kGlyphs = [] {
  std::array<char32_t, 256> g{};
  constexpr char32_t kLow[32] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
      0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
      0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
      0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
  constexpr char32_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
      0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
      0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
      0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
      0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
      0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
      0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
      0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
      0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
      0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
      0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
      0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
      0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  for (int i = 0; i < 32; ++i) g[i] = kLow[i];
  for (int i = 32; i < 127; ++i) g[i] = static_cast<char32_t>(i);
  g[127] = 0x2302;
  for (int i = 0; i < 128; ++i) g[128 + i] = kHigh[i];
  return g;
}();

// The UTF-8 text of every glyph, built once.
struct GlyphTexts {
  std::array<std::string, 256> text;
  GlyphTexts() {
    for (int i = 0; i < 256; ++i) AppendUtf8(kGlyphs[i], text[i]);
  }
};

const GlyphTexts& Texts() {
  // Built on the first call and kept until the program exits, which keeps the views handed out by
  // Cp437ToUtf8 valid.
  static const GlyphTexts texts;
  return texts;
}

}  // namespace

std::string_view Cp437ToUtf8(unsigned char byte) { return Texts().text[byte]; }

std::optional<unsigned char> UnicodeToCp437(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<unsigned char>(code_point);
  // Byte 0 has the same glyph as 0x20, which the ASCII test has already answered, so the scan can
  // start at 1.
  for (int i = 1; i < 256; ++i) {
    if (kGlyphs[i] == code_point) return static_cast<unsigned char>(i);
  }
  return std::nullopt;
}

unsigned char TypedCharacterToCp437(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<unsigned char>(code_point);
  // Starting at 128 keeps control bytes out: U+2665 is the glyph of byte 3 but gives '?' here,
  // while U+00E9 gives 130.
  for (int i = 128; i < 256; ++i) {
    if (kGlyphs[i] == code_point) return static_cast<unsigned char>(i);
  }
  return '?';
}

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+2302 becomes E2 8C 82: the top 4 bits go in the lead byte, then 6 bits in each
    // continuation byte.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could start only overlong forms, and leads above 0xF4 only values past 0x10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::optional<char32_t> DecodeUtf8(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(s[0]);
  const int len = Utf8SequenceLength(lead);
  if (len == 0 || static_cast<std::size_t>(len) != s.size()) return std::nullopt;
  if (len == 1) return lead;
  // The mask keeps the lead's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
  char32_t cp = lead & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Indexed by length: E0 80 80 passes the byte tests but decodes to 0, below the three-byte
  // minimum of 0x800, so it is refused as overlong.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

}  // namespace pm::platform
