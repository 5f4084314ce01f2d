/*
 * Works out the quote character and the line length bound.
 */
#include "textio/delimited_format.h"

namespace pm::textio {

char QuoteCharacter(const std::optional<std::string>& delimiter) {
  return delimiter && !delimiter->empty() ? (*delimiter)[0] : kDefaultQuote;
}

std::size_t LongestLine(const table::FieldList& fields) {
  // Fields C 10 and N 5 give 2 + 13 + 6 = 21.
  std::size_t n = 2;
  for (const table::FieldDesc& f : fields) {
    n += static_cast<std::size_t>(f.length) + 1;
    if (f.type == 'C') n += 2;
  }
  return n;
}

}  // namespace pm::textio
