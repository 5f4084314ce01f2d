// Commands on Windows: the system command interpreter (cmd.exe /c), with the
// program's own directory appended to PATH, in the current directory and
// the same console; waits for the command and returns its exit code, or -1
// when it could not be started.
#pragma once

#include <optional>
#include <string>

namespace pm::platform {

int RunWindowsCommand(const std::string& command_line, const std::string& extra_path);

// inherited + ";" + extra, leaving out an empty part (an empty entry is not
// the current directory on Windows, but an empty PATH stays unset). A pure
// decision over its inputs so that it can be tested.
std::optional<std::string> WindowsCommandSearchPath(const std::optional<std::string>& inherited,
                                                    const std::string& extra);

// The command interpreter: %ComSpec% when set, else cmd.exe in the system
// directory.
std::string CommandInterpreter();

}  // namespace pm::platform
