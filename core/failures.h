// Raising a failure. Every operation of the program that can fail fills an
// ErrorRecord and calls Failures::Raise, which reports it and returns what
// the raiser must do. Raise never returns for a quit: the reporter throws
// ProcessQuit, and an answer the record does not allow, or a ninth nested
// report, throws UnrecoverableFailure (9001, 9003).
//
// Typical raiser:
//   for (;;) {
//     if (TryOpen()) break;
//     ErrorRecord e = MakeError("DBFNTX", kGenOpen, 1001);
//     e.filename = name; e.oscode = code; e.canretry = e.candefault = true;
//     if (failures.Raise(e).action != RaiseAction::kRetry) return false;  // default
//   }
#pragma once

#include "core/call_stack.h"
#include "core/failure_record.h"
#include "core/stop_check.h"
#include "core/value.h"

namespace pm {

// What the reporter hands back: true (retry), false (default) or another
// value (a substitute, for records with CANSUBSTITUTE).
using ReporterAnswer = Value;

// The process-wide failure reporter (DEFERROR in production, a scripted one
// in tests). It may throw ProcessQuit.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual ReporterAnswer Report(ErrorRecord& record) = 0;
};

enum class RaiseAction { kRetry, kDefault, kSubstitute };

struct RaiseResult {
  RaiseAction action = RaiseAction::kDefault;
  Value substitute;  // set for kSubstitute
};

class Failures {
 public:
  static constexpr int kMaxNesting = 8;

  explicit Failures(Reporter* reporter = nullptr) : reporter_(reporter) {}
  void SetReporter(Reporter* reporter) { reporter_ = reporter; }
  Reporter* reporter() const { return reporter_; }

  // Increments TRIES when CANRETRY, calls the reporter, checks the answer
  // against the record (9001) and the nesting depth (9003).
  RaiseResult Raise(ErrorRecord& record);

  CallStack& stack() { return stack_; }
  const CallStack& stack() const { return stack_; }

  // Where long operations let the process end while they run.
  StopCheck& stop_check() { return stop_check_; }

  // The table store's network-failure flag (NETERR).
  bool neterr() const { return neterr_; }
  void set_neterr(bool v) { neterr_ = v; }

 private:
  Reporter* reporter_;
  int depth_ = 0;
  CallStack stack_;
  StopCheck stop_check_;
  bool neterr_ = false;
};

// Argument failure of a built-in operation ("BASE", gencode 1, only Quit
// offered), as VAL (1098), STR (1099), SPACE (1105), TRIM (1100) raise it.
RaiseResult RaiseArgumentError(Failures& failures, const char* operation, int subcode);

}  // namespace pm
