/*
 * Turns internal operation names into the form shown to users and builds the text of a call stack
 * from them. ActiveOperationLines passes each frame's name through OperationDisplayName, which
 * joins the two parts chosen by OperationDisplayParts.
 */
#include "core/operation_name.h"

namespace pm {

namespace {

constexpr std::string_view kCodePrefix = "SYS_";
constexpr std::string_view kShownPrefix = "__";

}  // namespace

OperationNameParts OperationDisplayParts(std::string_view code_name) {
  // The name must be longer than the prefix: "SYS_WAIT" becomes "__WAIT", while a bare "SYS_"
  // stays as it is.
  if (code_name.size() > kCodePrefix.size() && code_name.substr(0, kCodePrefix.size()) == kCodePrefix) {
    return {kShownPrefix, code_name.substr(kCodePrefix.size())};
  }
  return {{}, code_name};
}

std::string OperationDisplayName(std::string_view code_name) {
  const OperationNameParts parts = OperationDisplayParts(code_name);
  std::string name(parts.prefix);
  name += parts.rest;
  return name;
}

std::string ActiveOperationLines(const std::vector<ActiveFrame>& innermost_first, StackLineForm form,
                                 std::string_view line_end) {
  std::string out;
  for (const ActiveFrame& f : innermost_first) {
    const std::string name = OperationDisplayName(f.name);
    const std::string line = std::to_string(f.line);
    // Only kUnrecoverable uses line_end; kQuit puts its line break before the text, kCancel after
    // it, and kQuit leaves out the module.
    switch (form) {
      case StackLineForm::kQuit:
        out += "\r\nCalled from " + name + "(" + line + ")  ";
        break;
      case StackLineForm::kCancel:
        out += name + " (" + line + ")";
        if (!f.module.empty()) out += " in " + f.module;
        out += "\r\n";
        break;
      case StackLineForm::kUnrecoverable:
        out += "Called from " + name + "(" + line + ")";
        if (!f.module.empty()) out += " in " + f.module;
        out += line_end;
        break;
    }
  }
  return out;
}

}  // namespace pm
