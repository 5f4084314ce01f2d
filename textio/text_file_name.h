// The default extension rule of the text files: ".txt" is appended when the
// name part (after the last \, / or :) has no point after its first
// character. "data" gives "data.txt", "data.csv" and ".profile.txt" stay.
#pragma once

#include <string>

namespace pm::textio {

std::string WithDefaultExtension(const std::string& name);

}  // namespace pm::textio
