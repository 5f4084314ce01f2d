// The terminal on POSIX: termios for the mode, TIOCGWINSZ for the size,
// poll() for reads with a time-out.
#pragma once

#include <memory>

#include "platform/env.h"

namespace pm::platform {

// The controlling terminal: standard input and output when both are a
// terminal, else /dev/tty. When there is none, IsTerminal() is false, writes
// go to standard output and reads come from standard input.
std::unique_ptr<Terminal> OpenControllingTerminal();

// A terminal over the given descriptors (tests use a pseudo-terminal). When
// owns_fds, the descriptors are closed by the destructor. The destructor
// puts back the saved mode.
std::unique_ptr<Terminal> MakePosixTerminal(int in_fd, int out_fd, bool owns_fds);

}  // namespace pm::platform
