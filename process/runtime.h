// The one owner of the process-wide state: settings, failures, the screen,
// the keyboard, the work areas, the transfers, the text layer and the
// alternate output file. The process entry creates it, runs the driver
// inside RunProcess and ends it in the order of the end sequence.
#pragma once

#include <functional>
#include <memory>

#include "console/get.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "core/failures.h"
#include "core/settings.h"
#include "platform/env.h"
#include "table/transfer.h"
#include "table/work_areas.h"
#include "textio/alternate_file.h"
#include "textio/delimited.h"
#include "textio/file_utils.h"

namespace pm {

class CrashGuard;

struct Runtime {
  // Start-up: the signal handlers first (before the console is touched, so
  // that no moment of the start leaves it changed), every setting at its
  // default, the console started (raw mode, a blank screen model of the
  // terminal's size, the normal cursor; throws UnrecoverableFailure 10001
  // when there is no terminal), the failure reporter DEFERROR installed, the
  // table store and the text layer created. With the real environment it
  // also arms the processor-fault report.
  explicit Runtime(platform::Env& env);
  // Runs End when it has not run (errors swallowed: a destructor cannot
  // report them).
  ~Runtime();

  // The end sequence: closes every table complete, closes the alternate
  // output file, brings the screen up to date (a box's saved cells are back
  // by then), writes report to standard error below everything shown, with
  // the cursor left below it, waits for a key when the console's window
  // closes with the program (not on a terminate request), and gives the
  // terminal back. A quit or an
  // unrecoverable failure raised while ending is settled here (its report
  // joins the others, the remaining steps still run). Returns the exit code:
  // the given one, raised to 1 by such a failure. Runs once; later calls
  // only return the code.
  int End(int exit_code, std::string report = {});

  // The run driver's cheap look at the keyboard between statements: takes a
  // pending key into the type-ahead buffer; a cancel key or a terminate
  // signal ends the run (ProcessQuit).
  void Poll() { keyboard->Poll(); }

  platform::Env& env;
  Settings settings;
  Failures failures;
  std::unique_ptr<CrashGuard> crash_guard;
  std::unique_ptr<console::Screen> screen;
  std::unique_ptr<console::Keyboard> keyboard;
  // GETLIST: the input form's field list, empty at start-up.
  console::GetList getlist;
  std::unique_ptr<Reporter> reporter;
  std::unique_ptr<table::WorkAreas> areas;
  std::unique_ptr<table::Transfers> transfers;
  std::unique_ptr<textio::FileUtils> files;
  std::unique_ptr<textio::Delimited> delimited;
  std::unique_ptr<textio::AlternateFile> alternate;

 private:
  bool ended_ = false;
};

// Start-up, the call of the run driver, and the three ends. Returns the exit
// code: 0 for a normal end or a cancel key, 1 for Quit, a terminate signal or
// an unrecoverable failure. ProcessQuit and UnrecoverableFailure are caught
// only here; memory exhaustion is the unrecoverable failure 9006. Every table
// is closed complete on every one of these ends.
int RunProcess(platform::Env& env, const std::function<void(Runtime&)>& main_procedure);

}  // namespace pm
