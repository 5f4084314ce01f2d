// The names under which work areas are selected: aliases, the reserved area
// letters, and the file-name rules that give a table its default alias and
// its ".dbf" extension.
#pragma once

#include <string>
#include <string_view>

namespace pm::table {

// Area 65535 stands for "the lowest free area" when selected.
inline constexpr int kLowestFreeMarker = 65535;

enum class AliasCheck { kNone, kOk, kIllegal, kReserved };

// Cleans an alias (trailing blanks dropped, upper-cased) into *cleaned and
// checks it: it must start with a letter or "_" and go on with letters,
// digits and "_"; the single letters A to K and M are reserved. An empty
// alias means no alias (kNone).
AliasCheck CheckAlias(std::string_view alias, std::string* cleaned);

// The default alias of a table file: its name without directory (after the
// last "/", "\" or ":") and extension, upper-cased, trailing blanks cut.
std::string AliasFromFileName(std::string_view path);

// The area a reserved letter stands for: A..K -> 1..11, M -> 65535, in either
// case, alone or followed only by blanks; 0 for any other text.
int ReservedLetterArea(std::string_view text);

// path with ".dbf" appended when its last component has no extension.
std::string WithTableExtension(std::string_view path);

}  // namespace pm::table
