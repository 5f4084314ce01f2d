// Text between the program and the wide-character Windows API. Strings the
// system hands over (the executable's path, environment values, the
// interpreter's path) are kept as UTF-8, which holds every character of
// every folder name; file names the user types are code-page-437 bytes
// (windows_file.h). Both reach the system as UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace pm::platform {

// UTF-8 to UTF-16 and back; malformed input becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view wide);

}  // namespace pm::platform
