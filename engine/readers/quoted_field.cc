/*
 * Extracts one comma-separated field per call; the caller steps over the comma itself. Unquoted
 * text is viewed in place, and only quoted text is copied.
 */
#include "engine/readers/quoted_field.h"

#include <algorithm>

namespace pm::engine {

FieldFault ReadField(std::string_view line, std::size_t* pos, std::string* unquoted, std::string_view* field) {
  std::size_t p = *pos;
  while (p < line.size() && IsBlank(line[p])) ++p;
  if (p < line.size() && line[p] == '"') {
    ++p;
    unquoted->clear();
    for (;;) {
      if (p == line.size()) {
        *pos = p;
        return FieldFault::kQuoteNotClosed;
      }
      if (line[p] == '"') {
        // A doubled quote is text, a single one closes the field: "a""b" yields a"b.
        if (p + 1 < line.size() && line[p + 1] == '"') {
          *unquoted += '"';
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      *unquoted += line[p++];
    }
    while (p < line.size() && IsBlank(line[p])) ++p;
    *pos = p;
    *field = *unquoted;
    // The field and position are set even when text follows the quote.
    return p < line.size() && line[p] != ',' ? FieldFault::kTextAfterQuote : FieldFault::kNone;
  }
  // Without a comma, find returns npos and the line's length is taken.
  const std::size_t end = std::min(line.find(',', p), line.size());
  std::size_t last = end;
  while (last > p && IsBlank(line[last - 1])) --last;
  *field = line.substr(p, last - p);
  *pos = end;
  return FieldFault::kNone;
}

}  // namespace pm::engine
