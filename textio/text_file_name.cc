#include "textio/text_file_name.h"

namespace pm::textio {

std::string WithDefaultExtension(const std::string& name) {
  const auto sep = name.find_last_of("\\/:");
  const std::size_t part = sep == std::string::npos ? 0 : sep + 1;
  // A point as the first character of the name part starts no extension.
  if (name.size() > part + 1 && name.find('.', part + 1) != std::string::npos) return name;
  return name + ".txt";
}

}  // namespace pm::textio
