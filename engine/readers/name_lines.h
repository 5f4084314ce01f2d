// A file of names, one per line (labels, row names): the lines split at LF,
// a CR before it and trailing blanks removed. A last line without a line end
// counts; an empty file has no lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pm::engine {

inline std::vector<std::string> NameLines(std::string_view text) {
  std::vector<std::string> names;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    if (end > pos && text[end - 1] == '\r') --end;
    std::string name(text.substr(pos, end - pos));
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(std::move(name));
    pos = next;
  }
  return names;
}

}  // namespace pm::engine
