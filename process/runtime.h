// The one owner of the process-wide state: settings, failures, the screen,
// the keyboard, the work areas, the transfers, the text layer and the
// alternate output file. The process entry creates it, runs the driver
// inside RunProcess and ends it in the order of the end sequence.
#pragma once

#include <functional>
#include <memory>

#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/env.h"
#include "process/failures.h"
#include "process/settings.h"
#include "table/transfer.h"
#include "table/work_areas.h"
#include "textio/alternate_file.h"
#include "textio/delimited.h"
#include "textio/file_utils.h"

namespace pm {

struct Runtime {
  explicit Runtime(platform::Env& env);
  ~Runtime();

  platform::Env& env;
  Settings settings;
  Failures failures;
  std::unique_ptr<console::Screen> screen;
  std::unique_ptr<console::Keyboard> keyboard;
  std::unique_ptr<Reporter> reporter;
  std::unique_ptr<table::WorkAreas> areas;
  std::unique_ptr<table::Transfers> transfers;
  std::unique_ptr<textio::FileUtils> files;
  std::unique_ptr<textio::Delimited> delimited;
  std::unique_ptr<textio::AlternateFile> alternate;
};

// Start-up, the call of the run driver, and the three ends. Returns the exit
// code: 0 for a normal end or a cancel key, 1 for Quit, a terminate signal or
// an unrecoverable failure.
int RunProcess(platform::Env& env, const std::function<void(Runtime&)>& main_procedure);

}  // namespace pm
