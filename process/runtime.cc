// Process start-up, the run of the driver and the three ends.
#include "process/runtime.h"

#include <algorithm>
#include <new>
#include <optional>

#include "core/process_end.h"
#include "process/close_notice.h"
#include "process/crash_guard.h"
#include "process/default_reporter.h"
#include "process/unrecoverable_report.h"

namespace pm {

namespace {

constexpr int kConsoleFailure = 10001;
constexpr int kMemoryExhausted = 9006;
constexpr int kExceptionError = 6005;
constexpr const char* kMemoryExhaustedText = "Memory exhausted: the C++ allocator (operator new) failed";

// A failing table close may be reported and quit; the close is then tried
// again for the tables still open, a bounded number of times.
constexpr int kEndStepAttempts = Failures::kMaxNesting;

// Before the console goes away with the program, the user gets to read it:
// unless the end comes from a close of the window, a logoff or a shutdown,
// which leave no time for it.
void HoldBeforeClose(platform::Env& env) {
  if (env.TerminateRequested()) return;
  platform::Console& console = env.console();
  if (console.IsConsole()) console.HoldBeforeClose(kCloseNotice);
}

}  // namespace

Runtime::Runtime(platform::Env& e) : env(e), failures(nullptr) {
  // The signal (break and close) handlers come before anything touches the
  // console: a break, a terminate signal or a console close that lands
  // while the console is being taken then only sets a flag, and the run
  // ends at its first safe point with the console given back, instead of
  // the default action ending the process with the console left raw.
  env.InstallSignalHandlers();
  if (&env == &platform::DefaultEnv()) {
    // Taken before raw mode: the fault handler restores the mode it saw.
    crash_guard = std::make_unique<CrashGuard>(env.ExecutablePath(), failures.stack());
  }

  platform::Console& console = env.console();
  if (!console.IsConsole()) throw UnrecoverableFailure{kConsoleFailure, "Can't allocate console"};
  if (console.Acquire() != 0) throw UnrecoverableFailure{kConsoleFailure, "Can't allocate console (input)"};
  const platform::TerminalSize size = console.Size();
  if (size.rows <= 0 || size.cols <= 0) {
    throw UnrecoverableFailure{kConsoleFailure, "Can't allocate console (output)"};
  }
  screen = std::make_unique<console::Screen>(&console, settings, size.rows, size.cols);
  // A console that can be read shows what it showed before the program
  // started, and the model starts from it; a terminal's cells stay unknown
  // until the first clear.
  if (console.CanReadCells()) screen->Resync();
  screen->SetCursorShape(console::kCursorNormal);
  keyboard = std::make_unique<console::Keyboard>(env, settings, failures);

  failures.stop_check().Install([this] { EndIfTerminateRequested(env); });
  settings.cancel = true;  // Alt+C and the break signal end the run

  reporter = std::make_unique<DefaultReporter>(*screen, *keyboard, failures);
  failures.SetReporter(reporter.get());

  areas = std::make_unique<table::WorkAreas>(env, failures);
  transfers = std::make_unique<table::Transfers>(*areas, failures);
  files = std::make_unique<textio::FileUtils>(env, failures);
  delimited = std::make_unique<textio::Delimited>(env, *areas, *transfers, failures);
  alternate = std::make_unique<textio::AlternateFile>(env, settings, failures);
  screen->SetLineOutputSink(alternate.get());
}

Runtime::~Runtime() {
  try {
    End(0);
  } catch (...) {
    // Nothing can be reported from here; End has restored what it could.
  }
}

int Runtime::End(int exit_code, std::string report) {
  if (ended_) return exit_code;
  ended_ = true;
  // The end runs to its last step whatever is requested meanwhile.
  failures.stop_check().Remove();

  // Runs one end step; a quit or an unrecoverable failure raised by it is
  // settled and the step tried again (it resumes with what is still open).
  auto step = [&](const std::function<void()>& action) {
    for (int attempt = 0; attempt < kEndStepAttempts; ++attempt) {
      try {
        action();
        return;
      } catch (const ProcessQuit& q) {
        exit_code = std::max(exit_code, q.exit_code);
        report += q.report;
      } catch (const UnrecoverableFailure& u) {
        report += LogUnrecoverable(env, u.number, u.text, failures.stack().UnwoundFrames());
        failures.stack().ClearUnwound();
        exit_code = 1;
      } catch (const std::bad_alloc&) {
        report += LogUnrecoverable(env, kMemoryExhausted, kMemoryExhaustedText, failures.stack().UnwoundFrames());
        failures.stack().ClearUnwound();
        exit_code = 1;
      }
    }
  };

  if (areas) step([&] { areas->DBCLOSEALL(); });
  if (alternate) {
    if (screen) screen->SetLineOutputSink(nullptr);
    step([&] { alternate->Close(); });
  }
  if (keyboard) keyboard->EnableMouse(false);
  if (screen) {
    screen->Present();
    screen->Shutdown();  // the cursor is now below the last line shown
  }
  if (!report.empty()) {
    env.WriteStderr(report);
    // The shell's prompt comes on the line after the report, not over its
    // last line.
    if (screen && report.back() != '\n') env.console().WriteText("\r\n");
  }
  HoldBeforeClose(env);
  env.console().Release();
  return exit_code;
}

int RunProcess(platform::Env& env, const std::function<void(Runtime&)>& main_procedure) {
  std::unique_ptr<Runtime> runtime;
  int exit_code = 0;
  std::string report;  // for standard error, written by the end sequence
  std::optional<UnrecoverableFailure> fatal;
  try {
    runtime = std::make_unique<Runtime>(env);
    main_procedure(*runtime);
  } catch (const ProcessQuit& q) {
    exit_code = q.exit_code;
    report = q.report;
  } catch (const UnrecoverableFailure& u) {
    fatal = u;
  } catch (const std::bad_alloc&) {
    fatal = UnrecoverableFailure{kMemoryExhausted, kMemoryExhaustedText};
  } catch (const std::exception& e) {
    // Not raised by the program itself; ended as a fault, with the tables
    // still closed below.
    fatal = UnrecoverableFailure{kExceptionError, std::string("Exception error: ") + e.what()};
  }

  if (fatal) {
    std::vector<ActiveFrame> frames;
    if (runtime) frames = runtime->failures.stack().UnwoundFrames();
    report = LogUnrecoverable(env, fatal->number, fatal->text, frames);
    exit_code = 1;
  }
  if (runtime) {
    runtime->failures.stack().ClearUnwound();
    exit_code = runtime->End(exit_code, std::move(report));
    runtime.reset();
  } else {
    env.console().Release();  // start-up failed, perhaps after raw mode
    env.WriteStderr(report);
    HoldBeforeClose(env);
  }
  return exit_code;
}

}  // namespace pm
