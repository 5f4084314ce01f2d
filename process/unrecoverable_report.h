// The report of an unrecoverable failure: the text for standard error and
// the entry appended to the log file in the working directory.
#pragma once

#include <string>
#include <vector>

#include "core/call_stack.h"
#include "platform/env.h"

namespace pm {

// The log of unrecoverable failures, in the working directory.
inline constexpr const char* kUnrecoverableLogName = "plurimet-console.log";

// CR LF "Unrecoverable error N: text" CR LF, then one "Called from
// NAME(line)[ in MODULE]" line per operation, innermost first, each ended by
// CR LF (it is written while the terminal is raw).
std::string UnrecoverableStderrText(int number, const std::string& text,
                                    const std::vector<ActiveFrame>& innermost_first);

// "Application Internal Error - PATH", "Terminated at: YYYY.MM.DD HH:MM:SS",
// the message line, the "Called from " lines and 72 dashes, each ended by LF.
std::string UnrecoverableLogText(const std::string& program_path, const platform::LocalDateTime& when,
                                 int number, const std::string& text,
                                 const std::vector<ActiveFrame>& innermost_first);

// Appends the log entry (nothing when the log cannot be opened) and returns
// the standard error text, which the end sequence writes once the screen is
// put back.
std::string LogUnrecoverable(platform::Env& env, int number, const std::string& text,
                             const std::vector<ActiveFrame>& innermost_first);

}  // namespace pm
