// Commands on Windows: the system command interpreter (cmd.exe /c), with the
// program's own directory appended to PATH, in the current directory and
// the same console; waits for the command and returns how it ended: its
// exit code (a crash leaves the exception code, such as 0xC0000005), a
// command cmd.exe could not find (its status 9009), or an interpreter that
// could not be started.
#pragma once

#include <optional>
#include <string>

#include "platform/env.h"

namespace pm::platform {

CommandOutcome RunWindowsCommand(const std::string& command_line, const std::string& extra_path);

// inherited + ";" + extra, leaving out an empty part (an empty entry is not
// the current directory on Windows, but an empty PATH stays unset). A pure
// decision over its inputs so that it can be tested.
std::optional<std::string> WindowsCommandSearchPath(const std::optional<std::string>& inherited,
                                                    const std::string& extra);

// The command interpreter: %ComSpec% when set, else cmd.exe in the system
// directory.
std::string CommandInterpreter();

}  // namespace pm::platform
