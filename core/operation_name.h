// Operation names as users read them, and the lines that list the active
// operations.
//
// The code spells the operations whose own names begin with two underscores
// (__DBPACK, __DBCREATE, __WAIT ...) with a "SYS_" prefix, since a C++ name
// cannot begin so. Every name a user can read (a failure message, a
// "Called from " or "Cancelled at: " line, the log) is the operation's own
// name: this rule is applied here and nowhere else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/call_stack.h"

namespace pm {

// The name shown for an operation, in two pieces to be written one after
// the other: no allocation, so a fault handler can use it too.
struct OperationNameParts {
  std::string_view prefix;  // "__" or ""
  std::string_view rest;
};
OperationNameParts OperationDisplayParts(std::string_view code_name);
std::string OperationDisplayName(std::string_view code_name);

// The ways the active operations are listed, innermost first; each line
// shows the name, the line number (0 for built-in operations) and, where
// the line form has it, " in " and the module.
enum class StackLineForm {
  kQuit,           // CR LF "Called from NAME(LINE)  " before each, no module
  kCancel,         // "NAME (LINE) in MODULE" CR LF after each
  kUnrecoverable,  // "Called from NAME(LINE) in MODULE" and the line end after each
};
std::string ActiveOperationLines(const std::vector<ActiveFrame>& innermost_first, StackLineForm form,
                                 std::string_view line_end = "\n");

}  // namespace pm
