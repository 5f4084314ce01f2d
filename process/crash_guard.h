// The report of a processor fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) as the
// unrecoverable failure 6005 "Exception error: <description>": the report on
// standard error and in the log, the terminal's original mode put back, then
// the system's own handling of the fault (the default action, a core dump).
//
// The handler may only use async-signal-safe calls, so it cannot go through
// the Env objects: it writes with write(2) and restores the terminal with
// tcsetattr from a copy of the mode taken when the guard is armed, which must
// therefore happen before the console enters raw mode. A signal handler can
// reach nothing but process-wide state, so the armed guard is the one piece
// of the program kept in a file-level variable; one guard at a time.
#pragma once

#include <string>

#include "core/call_stack.h"

namespace pm {

class CrashGuard final {
 public:
  // Arms the handlers. program_path goes into the log entry (cut to a fixed
  // length); stack is read, never changed, by the handler.
  CrashGuard(const std::string& program_path, const CallStack& stack);
  // Puts the previous handlers back.
  ~CrashGuard();
  CrashGuard(const CrashGuard&) = delete;
  CrashGuard& operator=(const CrashGuard&) = delete;
};

}  // namespace pm
