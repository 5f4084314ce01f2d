// SYS_RUN: runs a command line through the command interpreter with the
// terminal handed over (original mode, SIGINT ignored by us) and taken back
// afterwards (raw mode, screen model resynchronised). The exit status is
// ignored.
#pragma once

#include <string>

#include "console/screen.h"
#include "platform/env.h"

namespace pm {

void SYS_RUN(platform::Env& env, console::Screen& screen, const std::string& command_line);

}  // namespace pm
