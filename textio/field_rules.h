// The per-type rules between a field's stored text and its text in a
// delimited line, in both directions.
#pragma once

#include <string>
#include <string_view>

namespace pm::textio {

// Import: text into an N field of length and decimals at out (length bytes):
// converted to a number and written as numeric field text; a value too wide
// leaves asterisks, without a report. An empty text gives 0.
void StoreNumberText(std::string_view text, int length, int decimals, char* out);
// Import: true when the text begins with T, t, Y or y.
bool LogicalFromText(std::string_view text);
// Import: the first eight characters when they form a valid date YYYYMMDD,
// else the field stays blank.
void StoreDateText(std::string_view text, int length, char* out);

// Export: appends the text of one field, given its stored bytes, to line
// (C quoted and trimmed, N and F without leading blanks or 0 with the
// decimals when blank, L as T or F, D as stored or nothing when blank). The
// separator and the memo rule are the writer's.
void AppendFieldText(char type, int decimals, std::string_view stored, char quote, std::string& line);

}  // namespace pm::textio
