// Code page 437: the model's character bytes and their Unicode glyphs. The
// renderer sends the glyphs as UTF-8; the key decoder and the test terminal
// map characters back to bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pm::platform {

// The glyph of a code-page-437 byte as UTF-8 (byte 0 shows as a blank, bytes
// 1 to 31 and 127 as their graphic glyphs).
std::string_view Cp437ToUtf8(unsigned char byte);

// The byte that shows the Unicode character, or nullopt when the code page
// lacks it. Printable ASCII maps to itself.
std::optional<unsigned char> UnicodeToCp437(char32_t code_point);

// The byte a typed character gives: one from 32 to 255 whose glyph is the
// character, or "?" when the code page has none there. The glyphs of the
// bytes below 32 and of 127 are never typed characters: those bytes are the
// control keys (Ctrl+U, Esc, Delete ...).
unsigned char TypedCharacterToCp437(char32_t code_point);

// Appends the UTF-8 form of a code point to out.
void AppendUtf8(char32_t code_point, std::string& out);

// Length of the UTF-8 sequence that starts with lead (1 to 4), or 0 when the
// byte cannot start one.
int Utf8SequenceLength(unsigned char lead);

// Decodes one complete UTF-8 sequence of the given length; nullopt when it is
// malformed (bad continuation byte, overlong form, surrogate, out of range).
std::optional<char32_t> DecodeUtf8(std::string_view sequence);

}  // namespace pm::platform
