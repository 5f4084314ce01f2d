// Colour strings: "W+/B,N/W,..." pairs of foreground/background turned into
// attribute bytes (foreground + 16 x background, bit 3 bright, bit 7 blink).
#include <array>
#include <cctype>

#include "console/screen.h"

namespace pm::console {
namespace {

// Attributes of the five pairs of an empty colour string: standard,
// enhanced, border, background, unselected.
constexpr std::array<unsigned char, 5> kDefaultPairs = {7, 112, 0, 0, 112};

struct ColorPart {
  int color = 0;
  bool bright = false;
  bool blink = false;
};

// One side of a pair: letters that add up (N 0, B 1, G 2, R 4, W 7) or a
// decimal number 0 to 15, with "+" and "*" anywhere. Other characters
// (blanks, unknown letters) are ignored; a number above 15 keeps its low
// four bits.
ColorPart ParsePart(std::string_view text) {
  ColorPart part;
  int letters = 0;
  int number = -1;
  for (char raw : text) {
    const char ch = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    switch (ch) {
      case 'N': break;
      case 'B': letters |= 1; break;
      case 'G': letters |= 2; break;
      case 'R': letters |= 4; break;
      case 'W': letters |= 7; break;
      case '+': part.bright = true; break;
      case '*': part.blink = true; break;
      default:
        if (ch >= '0' && ch <= '9') number = (number < 0 ? 0 : number % 100) * 10 + (ch - '0');
        break;
    }
  }
  part.color = number >= 0 ? (number & 15) : letters;
  return part;
}

}  // namespace

unsigned char ParseColorPair(std::string_view pair) {
  const std::size_t slash = pair.find('/');
  const ColorPart fg = ParsePart(pair.substr(0, slash));
  const ColorPart bg = slash == std::string_view::npos ? ColorPart{} : ParsePart(pair.substr(slash + 1));
  int attr = (fg.color & 15) | ((bg.color & 7) << 4);
  // A background number 8 to 15 is a bright background: the blink bit.
  if (bg.color & 8) attr |= 128;
  if (fg.bright || bg.bright) attr |= 8;
  if (fg.blink || bg.blink) attr |= 128;
  return static_cast<unsigned char>(attr);
}

unsigned char ColorStringPair(std::string_view color_string, int index) {
  if (index < 0) return kDefaultPairs[0];
  std::string_view rest = color_string;
  for (int i = 0; i < index; ++i) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) {
      rest = {};
      break;
    }
    rest = rest.substr(comma + 1);
  }
  std::string_view pair = rest.substr(0, rest.find(','));
  bool blank = true;
  for (char ch : pair) blank = blank && ch == ' ';
  if (blank) {
    // A missing or empty pair keeps its default.
    return index < static_cast<int>(kDefaultPairs.size()) ? kDefaultPairs[index] : kDefaultPairs[0];
  }
  return ParseColorPair(pair);
}

}  // namespace pm::console
