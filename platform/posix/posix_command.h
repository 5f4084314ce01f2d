// Running a command line through /bin/sh on POSIX.
#pragma once

#include <string>

#include "platform/env.h"

namespace pm::platform {

// Runs command_line with /bin/sh -c, PATH extended by extra_path (see
// CommandSearchPath), signal dispositions back to their defaults in the
// child. Waits for it, ignoring Ctrl+C and Ctrl+\ meanwhile (see
// KeyboardSignalsIgnored). Returns how it ended (see OutcomeOfStatus).
CommandOutcome RunPosixCommand(const std::string& command_line, const std::string& extra_path);

// How the shell's wait status reads: a signal that ended the shell, or the
// shell's exit status, where 127 is a command not found, 126 one that could
// not be run, and 128 + n (n = 1 ... 64) a command that signal n ended (the
// shell reports it so when it waited for the command instead of replacing
// itself by it). Any other status is the command's own.
CommandOutcome OutcomeOfStatus(int wait_status);

}  // namespace pm::platform
