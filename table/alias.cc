/*
 * Turns alias and path text into the forms used to select work areas. An alias is first trimmed
 * and upper-cased, then tested for legal characters and last for reserved letters, all in ASCII
 * and independent of the locale. The path functions look only at the last component and do not
 * validate it.
 */
#include "table/alias.h"

namespace pm::table {

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view CutTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::size_t LastComponentStart(std::string_view path, std::string_view separators) {
  const std::size_t at = path.find_last_of(separators);
  return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace

AliasCheck CheckAlias(std::string_view alias, std::string* cleaned) {
  *cleaned = Upper(CutTrailingBlanks(alias));
  const std::string& a = *cleaned;
  if (a.empty()) return AliasCheck::kNone;
  if (!IsAsciiLetter(a[0]) && a[0] != '_') return AliasCheck::kIllegal;
  for (char c : a) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_') return AliasCheck::kIllegal;
  }
  // "b " arrives here as "B", gives area 2 and is reserved; "L" gives 0 and passes.
  if (ReservedLetterArea(a) != 0) return AliasCheck::kReserved;
  return AliasCheck::kOk;
}

std::string AliasFromFileName(std::string_view path) {
  std::string_view name = path.substr(LastComponentStart(path, "/\\:"));
  const std::size_t dot = name.find_last_of('.');
  // Only the last dot cuts: "x.y.dbf" gives "X.Y", and ".dbf" gives an empty alias.
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return Upper(CutTrailingBlanks(name));
}

int ReservedLetterArea(std::string_view text) {
  if (text.empty() || !IsAsciiLetter(text[0])) return 0;
  if (CutTrailingBlanks(text).size() != 1) return 0;
  const char letter = AsciiUpper(text[0]);
  if (letter >= 'A' && letter <= 'K') return letter - 'A' + 1;
  if (letter == 'M') return kLowestFreeMarker;
  return 0;
}

std::string WithTableExtension(std::string_view path) {
  const std::string_view name = path.substr(LastComponentStart(path, "/"));
  std::string out(path);
  // A dot in a directory does not count: "a.b/t" becomes "a.b/t.dbf", while "t." stays unchanged.
  if (name.find('.') == std::string_view::npos) out += ".dbf";
  return out;
}

}  // namespace pm::table
