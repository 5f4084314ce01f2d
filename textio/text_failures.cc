/*
 * Raises a step's failure and tells the caller whether to retry.
 */
#include "textio/text_failures.h"

namespace pm::textio {

bool StepFailure::Raise(const TextFailure& kind, const std::string& filename, int oscode,
                        const std::string& operation) {
  // Kinds are compared by address: repeating one keeps the record and refreshes only the three
  // fields below.
  if (kind_ != &kind) {
    kind_ = &kind;
    record_ = MakeError(kind.subsystem, kind.gencode, kind.subcode);
    record_.canretry = kind.canretry;
    record_.candefault = kind.candefault;
  }
  record_.filename = filename;
  record_.oscode = oscode;
  record_.operation = operation;
  return failures_.Raise(record_).action == RaiseAction::kRetry;
}

}  // namespace pm::textio
