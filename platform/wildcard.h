// Name matching for FindFirst: '*' matches any run of bytes (also none), '?'
// matches exactly one byte, everything else matches itself, case-sensitively
// as the file system compares names. '[' and '\' have no special meaning, so
// names holding them are found as typed.
#pragma once

#include <string_view>

namespace pm::platform {

bool WildcardMatch(std::string_view pattern, std::string_view name);

bool HasWildcard(std::string_view pattern);

}  // namespace pm::platform
