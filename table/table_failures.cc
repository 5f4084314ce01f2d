/*
 * Joins a row of the failure table with the details of one occurrence, passes the record to
 * Failures::Raise and reduces the answer to retry or not.
 */
#include "table/table_failures.h"

#include <utility>

namespace pm::table {

namespace {

void Fill(ErrorRecord& record, FailureDetail& detail) {
  record.operation = std::move(detail.operation);
  record.filename = std::move(detail.filename);
  record.oscode = detail.oscode;
}

ErrorRecord NewRecord(const TableFailure& kind) {
  ErrorRecord record = MakeError(kind.subsystem, kind.gencode, kind.subcode);
  record.canretry = kind.canretry;
  record.candefault = kind.candefault;
  return record;
}

}  // namespace

bool RaiseTableFailure(Failures& failures, const TableFailure& kind, FailureDetail detail) {
  ErrorRecord record = NewRecord(kind);
  Fill(record, detail);
  return failures.Raise(record).action == RaiseAction::kRetry;
}

bool RetriedFailure::Raise(const TableFailure& kind, FailureDetail detail) {
  // Kinds are compared by address, so kHeaderReadFailed and kDescriptorReadFailed, whose codes are
  // equal, still start separate records.
  if (kind_ != &kind) {
    kind_ = &kind;
    record_ = NewRecord(kind);
  }
  Fill(record_, detail);
  return failures_.Raise(record_).action == RaiseAction::kRetry;
}

}  // namespace pm::table
