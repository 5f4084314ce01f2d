// Raising a failure: TRIES, the nesting limit, the check of the reporter's
// answer against what the record allows.
#include "core/failures.h"

#include "core/process_end.h"

namespace pm {

namespace {

// Counts one level of nested reporting for the lifetime of the guard, so the
// depth is right again whether the reporter returns or throws (quit).
class NestingLevel final {
 public:
  explicit NestingLevel(int& depth) : depth_(depth) { ++depth_; }
  ~NestingLevel() { --depth_; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

 private:
  int& depth_;
};

}  // namespace

RaiseResult Failures::Raise(ErrorRecord& record) {
  NestingLevel level(depth_);
  if (depth_ > kMaxNesting) {
    throw UnrecoverableFailure{9003, "Too many recursive error handler calls"};
  }
  if (record.canretry) ++record.tries;
  if (reporter_ == nullptr) {
    // Nobody can settle the failure (only possible before start-up installs
    // the reporter, or in a tool that never installs one). Passing over it
    // silently could lose data, so the process ends as unrecoverable, with the
    // failure itself named so the user learns what happened.
    throw UnrecoverableFailure{9001, "Error recovery failure (no failure reporter): " + ERRORMESSAGE(record)};
  }
  Value answer = reporter_->Report(record);

  if (const bool* logical = std::get_if<bool>(&answer)) {
    if (*logical && record.canretry) return {RaiseAction::kRetry, {}};
    if (!*logical && record.candefault) return {RaiseAction::kDefault, {}};
  }
  if (record.cansubstitute) return {RaiseAction::kSubstitute, std::move(answer)};
  throw UnrecoverableFailure{9001, "Error recovery failure"};
}

RaiseResult RaiseArgumentError(Failures& failures, const char* operation, int subcode) {
  ErrorRecord e = MakeError("BASE", kGenArgument, subcode);
  e.operation = operation;
  return failures.Raise(e);
}

}  // namespace pm
