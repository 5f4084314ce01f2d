// The ways the process ends from inside the run: a quit (the failure
// reporter's Quit, a cancel key, SIGTERM/SIGHUP) and an unrecoverable
// failure. Both are exceptions that only the process entry catches, so that
// no later statement of the run driver can run while every destructor (and so
// every table close) still does. Nothing else in the program throws.
#pragma once

#include <string>

#include "platform/env.h"

namespace pm {

// A quit: the normal end sequence runs, then the process exits with code.
struct ProcessQuit {
  int exit_code = 0;
};

// An unrecoverable failure: the report is written, the console restored and
// the process exits with code 1.
struct UnrecoverableFailure {
  int number = 0;    // 9001, 9003, 9006, 10001, 6005
  std::string text;  // "Error recovery failure", ...
};

// A terminate request (SIGTERM, SIGHUP) ends the run as a quit with exit
// code 1. Called at every statement of the run driver, inside the long
// operations and after an external command.
inline void EndIfTerminateRequested(platform::Env& env) {
  if (env.TerminateRequested()) throw ProcessQuit{1};
}

}  // namespace pm
