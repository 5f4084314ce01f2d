// One field of a comma-separated line of names and values (the triples, the
// similarity matrix): blanks (spaces, tabs) around it are dropped; between
// double quotes it may hold commas and blanks, and "" stands for one quote.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pm::engine {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

enum class FieldFault {
  kNone,
  kQuoteNotClosed,    // the line ends inside the quotes
  kTextAfterQuote,    // something other than blanks before the next comma
};

// Reads the field that starts at `*pos` in `line` and leaves `*pos` on the
// comma that ends it, or at the end of the line. `*field` views the field:
// where it stands in `line`, or, when quoted, in `*unquoted`, which holds it
// unquoted (and must outlive the view).
FieldFault ReadField(std::string_view line, std::size_t* pos, std::string* unquoted, std::string_view* field);

}  // namespace pm::engine
