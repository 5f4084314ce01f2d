// DEFERROR: the process-wide failure reporter. Settles the silent cases,
// shows the others in the choice box with Quit, Retry and Default as the
// record allows, and on Quit writes the report and the "Called from " lines
// to standard error and ends the process with exit code 1 (ProcessQuit).
#pragma once

#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/env.h"
#include "process/failures.h"

namespace pm {

class DefaultReporter final : public Reporter {
 public:
  DefaultReporter(platform::Env& env, console::Screen& screen, console::Keyboard& keyboard, Failures& failures);
  ReporterAnswer Report(ErrorRecord& record) override;

 private:
  platform::Env& env_;
  console::Screen& screen_;
  console::Keyboard& keyboard_;
  Failures& failures_;
};

}  // namespace pm
