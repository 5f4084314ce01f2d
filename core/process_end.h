// The ways the process ends from inside the run: a quit (the failure
// reporter's Quit, a cancel key, SIGTERM/SIGHUP) and an unrecoverable
// failure. Both are exceptions that only the process entry catches, so that
// no later statement of the run driver can run while every destructor (and so
// every table close) still does. Nothing else in the program throws.
#pragma once

#include <string>
#include <utility>

#include "platform/env.h"

namespace pm {

// A quit: the normal end sequence runs, then the process exits with code.
// report is what the quit has to say on standard error (the "Called from"
// or "Cancelled at: " lines); the end sequence writes it once the screen is
// put back, below everything shown, so that it stays visible whole.
struct ProcessQuit {
  explicit ProcessQuit(int code = 0, std::string text = {}) : exit_code(code), report(std::move(text)) {}
  int exit_code;
  std::string report;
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
