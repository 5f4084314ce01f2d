/*
 * Tries each ESC in the bytes as the start of an answer and moves on to the next ESC when what
 * follows does not fit or stops short.
 */
#include "platform/terminal/cursor_report.h"

namespace pm::platform {
namespace {

// Reads 1 to 5 decimal digits at bytes[*i]; larger numbers are no answer a
// real terminal gives.
std::optional<int> Number(std::string_view bytes, std::size_t* i) {
  int value = 0;
  std::size_t digits = 0;
  // Taking a sixth digit tells 123456, refused below, from 12345, while value stays far from
  // overflow.
  while (*i < bytes.size() && bytes[*i] >= '0' && bytes[*i] <= '9' && digits < 6) {
    value = value * 10 + (bytes[*i] - '0');
    ++*i;
    ++digits;
  }
  if (digits == 0 || digits > 5) return std::nullopt;
  return value;
}

}  // namespace

std::optional<CursorReport> FindCursorReport(std::string_view bytes) {
  for (std::size_t start = bytes.find('\x1B'); start != std::string_view::npos;
       start = bytes.find('\x1B', start + 1)) {
    std::size_t i = start + 1;
    if (i >= bytes.size() || bytes[i] != '[') continue;
    ++i;
    const auto row = Number(bytes, &i);
    if (!row || i >= bytes.size() || bytes[i] != ';') continue;
    ++i;
    const auto col = Number(bytes, &i);
    if (!col || i >= bytes.size() || bytes[i] != 'R') continue;
    if (*row < 1 || *col < 1) continue;
    // One typed key followed by ESC [5;10R gives row 4, column 9, begin 1 and end 8.
    return CursorReport{CursorPos{*row - 1, *col - 1}, start, i + 1};
  }
  return std::nullopt;
}

}  // namespace pm::platform
