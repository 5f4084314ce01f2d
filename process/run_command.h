// SYS_RUN: runs a command line through the command interpreter with the
// terminal handed over (original mode, SIGINT ignored by us) and taken back
// afterwards (raw mode, screen model resynchronised). Returns how the
// command ended, for the caller to judge.
#pragma once

#include <string>

#include "console/screen.h"
#include "platform/env.h"

namespace pm {

platform::CommandOutcome SYS_RUN(platform::Env& env, console::Screen& screen, const std::string& command_line);

}  // namespace pm
