// The command "copy plurimet.txt+temp.txt plurimet.csv". Where the command
// interpreter has that copy (cmd.exe), the command line goes to it through
// __RUN and its own messages reach the console. Elsewhere (a POSIX shell has
// no such copy) the program carries it out itself: the two files are joined
// as the interpreter's text-mode copy joins them, and the console gets what
// the interpreter prints, so that a result file that could not be made is
// never passed over in silence.
#pragma once

#include <string>

#include "console/screen.h"
#include "platform/env.h"
#include "textio/file_utils.h"

namespace pm::driver {

// "copy FIRST+SECOND TARGET": run through the interpreter (SYS_RUN, whose
// outcome is not looked at) when env.HasCopyCommand(), else CopyJoined.
void RunCopyCommand(platform::Env& env, console::Screen& screen, textio::FileUtils& files,
                    const std::string& first, const std::string& second, const std::string& target);

// The interpreter's own text for an OS code ("Access is denied." for 5).
std::string CommandErrorText(int os_code);

// Joins first and second into target (FileUtils::JoinTextFiles), then writes
// with line output, each line ended by CR LF: "        1 file(s) copied." on
// success; on failure the reason, then "        0 file(s) copied.".
void CopyJoined(textio::FileUtils& files, console::Screen& screen, const std::string& first,
                const std::string& second, const std::string& target);

}  // namespace pm::driver
