// Fuzzes the wildcard matcher against a plain dynamic-programming reference,
// and the cursor-report finder for answers it cannot have found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/cursor_report.h"
#include "platform/wildcard.h"

namespace {

// match[i][j]: pattern[i..] matches name[j..].
bool ReferenceMatch(std::string_view pattern, std::string_view name) {
  const std::size_t p = pattern.size(), n = name.size();
  // One extra row and column stand for the empty rest of the pattern and of the name.
  std::vector<std::vector<char>> match(p + 1, std::vector<char>(n + 1, 0));
  // An empty pattern matches an empty name. The other cells of this row stay 0, so characters left
  // over in the name mean no match.
  match[p][n] = 1;
  // Rows are filled from the last to the first because row i reads row i + 1. The test before the
  // decrement lets the unsigned index stop after 0.
  for (std::size_t i = p; i-- > 0;) {
    for (std::size_t j = n + 1; j-- > 0;) {
      if (pattern[i] == '*') {
        // A star matches nothing and gives way to the next pattern character, or takes name[j] and
        // stays. For "a*" and "ab" the star's row becomes 1 in each column, so 'a' at [0][0] finds
        // [1][1] set and the whole matches.
        match[i][j] = match[i + 1][j] || (j < n && match[i][j + 1]);
      } else {
        // The check j < n comes first, as it keeps name[j] and column j + 1 in range.
        match[i][j] = j < n && (pattern[i] == '?' || pattern[i] == name[j]) && match[i + 1][j + 1];
      }
    }
  }
  return match[0][0] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first NUL parts pattern from name, so "a*", NUL, "ab" tests the pair traced above. Without
  // a NUL the whole input is the pattern and the name is empty.
  const std::size_t split = input.find('\0');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view name = split == std::string_view::npos ? "" : input.substr(split + 1);
  // The limit of 64 keeps the reference table to at most 65 by 65 cells per input.
  if (pattern.size() <= 64 && name.size() <= 64 &&
      pm::platform::WildcardMatch(pattern, name) != ReferenceMatch(pattern, name)) {
    std::abort();
  }
  // The finder gets the whole input, whatever its length and with any NUL still in it.
  if (const auto report = pm::platform::FindCursorReport(input)) {
    // The range checks stand first so that the two index reads after them stay inside the input.
    if (report->begin >= report->end || report->end > input.size() || input[report->begin] != '\x1B' ||
        input[report->end - 1] != 'R' || report->pos.row < 0 || report->pos.col < 0) {
      std::abort();
    }
  }
  return 0;
}
