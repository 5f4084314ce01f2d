// The command "copy plurimet.txt+temp.txt plurimet.csv" carried out by the
// program itself (a POSIX shell has no such copy): the two files are joined
// as the command interpreter's text-mode copy joins them, and the console
// gets what the interpreter prints, so that a result file that could not be
// made is never passed over in silence.
#pragma once

#include <string>

#include "console/screen.h"
#include "textio/file_utils.h"

namespace pm::driver {

// The interpreter's own text for an OS code ("Access is denied." for 5).
std::string CommandErrorText(int os_code);

// Joins first and second into target (FileUtils::JoinTextFiles), then writes
// with line output, each line ended by CR LF: "        1 file(s) copied." on
// success; on failure the reason, then "        0 file(s) copied.".
void CopyJoined(textio::FileUtils& files, console::Screen& screen, const std::string& first,
                const std::string& second, const std::string& target);

}  // namespace pm::driver
