// The check of the engine's results2.txt before anything is assembled from
// it. The engine writes exactly one line per variable, twelve numbers each;
// a file with another number of lines, or a value that is text and no number
// (nan, inf, a word), comes from something else (another program of the
// engine's name, another run's engine) and would be imported as rows with
// empty labels, missing rows or zeros. What the import itself accepts stays
// accepted: an empty value, a line with fewer values, values past the
// twelfth, a number followed by other characters (an exponent).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pm::driver {

// What is wrong with the text of results2.txt for this many variables, in
// one line that names the file and the first line that is wrong; nullopt
// when it may be imported. Lines are split as the import splits them (CR LF
// or LF; a final line end adds no line; a final 0x1A is no data).
std::optional<std::string> CheckEngineResults(std::string_view text, std::int64_t variables);

}  // namespace pm::driver
