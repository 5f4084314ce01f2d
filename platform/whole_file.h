// Reading and writing a whole file through any Env; mostly for tests and
// small files.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"

namespace pm::platform {

// Reads the file at path into *contents. Returns an OS code.
int ReadFileToString(Env& env, const std::string& path, std::string* contents);

// Creates or replaces the file at path with contents. Returns an OS code.
int WriteStringToFile(Env& env, const std::string& path, std::string_view contents);

}  // namespace pm::platform
