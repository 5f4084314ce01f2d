// DEFERROR: the process-wide failure reporter. Settles the silent cases,
// shows the others in the choice box with Quit, Retry and Default as the
// record allows, and on Quit writes the report and the "Called from " lines
// to standard error and ends the process with exit code 1 (ProcessQuit).
#pragma once

#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "core/failures.h"
#include "platform/env.h"

namespace pm {

// The choices the box offers for a record: "Quit", then "Retry" with
// CANRETRY, then "Default" with CANDEFAULT.
std::vector<std::string> ReporterChoices(const ErrorRecord& record);

// The box's text: the message, and ";(DOS Error n)" when OSCODE is not 0.
std::string ReporterBoxText(const ErrorRecord& record);

// The bytes written to standard error at Quit: CR LF and the message (with
// " (DOS Error n)"), then CR LF "Called from NAME(line)  " per active
// operation, innermost first, with no final line end.
std::string QuitReport(const ErrorRecord& record, const std::vector<ActiveFrame>& innermost_first);

class DefaultReporter final : public Reporter {
 public:
  DefaultReporter(console::Screen& screen, console::Keyboard& keyboard, Failures& failures);
  ReporterAnswer Report(ErrorRecord& record) override;

 private:
  console::Screen& screen_;
  console::Keyboard& keyboard_;
  Failures& failures_;
};

}  // namespace pm
