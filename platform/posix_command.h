// Running a command line through /bin/sh on POSIX.
#pragma once

#include <string>

namespace pm::platform {

// Runs command_line with /bin/sh -c, PATH extended by extra_path (see
// CommandSearchPath), signal dispositions back to their defaults in the
// child. Waits for it, ignoring Ctrl+C and Ctrl+\ meanwhile (see
// KeyboardSignalsIgnored). Returns its exit status, 128 + the signal number when a
// signal ended it (as the shell reports it), or -1 when it could not be started.
int RunPosixCommand(const std::string& command_line, const std::string& extra_path);

}  // namespace pm::platform
