// The copy step "copy plurimet.txt+temp.txt plurimet.csv", carried out by the
// program itself on every platform. A POSIX shell has no such copy, and the
// text-mode copy of cmd.exe stops at the first 0x1A of a file: a label may
// hold that byte, and the rows after it would be dropped without a word. So
// the program joins the files, keeping each one whole up to its final end
// byte, and the console gets what the interpreter prints, so that a result
// file that could not be made is never passed over in silence.
#pragma once

#include <string>

#include "console/screen.h"
#include "textio/file_utils.h"

namespace pm::driver {

// The interpreter's own text for an OS code ("Access is denied." for 5).
std::string CommandErrorText(int os_code);

// Joins first and second into target (FileUtils::JoinTextFiles), its last
// three bytes (the final CR LF and end byte) left out, then writes with line
// output, each line ended by CR LF: "        1 file(s) copied." on success;
// on failure the reason, then "        0 file(s) copied.", and, when a target
// is still there, that it is an earlier run's. A non-zero first_write_error
// says that first was not written whole: nothing is joined, and its reason is
// the one shown.
// Returns "" when target was made, else the line for standard error, which
// names target and the reason.
std::string CopyJoined(textio::FileUtils& files, console::Screen& screen, const std::string& first,
                       const std::string& second, const std::string& target, int first_write_error = 0);

}  // namespace pm::driver
