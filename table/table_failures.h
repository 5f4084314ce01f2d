// Every failure the table store raises, with its subsystem, codes and the
// choices it offers, in one table; and the one function that raises them.
#pragma once

#include <string>
#include <utility>

#include "core/failure_record.h"
#include "core/failures.h"

namespace pm::table {

struct TableFailure {
  const char* subsystem;
  int gencode;
  int subcode;
  bool canretry;
  bool candefault;
};

// File layer (table files).
inline constexpr TableFailure kCreateFailed{"DBFNTX", kGenCreate, 1004, true, true};
inline constexpr TableFailure kTooManyFields{"DBFNTX", kGenCreate, 1021, false, false};
inline constexpr TableFailure kOpenFailed{"DBFNTX", kGenOpen, 1001, true, true};
inline constexpr TableFailure kHeaderReadFailed{"DBFNTX", kGenRead, 1010, true, true};
inline constexpr TableFailure kBadVersion{"DBFNTX", kGenCorruption, 1012, true, true};
inline constexpr TableFailure kDescriptorReadFailed{"DBFNTX", kGenRead, 1010, true, true};
inline constexpr TableFailure kDescriptorsShort{"DBFNTX", kGenCorruption, 1012, true, true};
inline constexpr TableFailure kBadDescriptor{"DBFNTX", kGenCorruption, 1012, false, true};
inline constexpr TableFailure kRecordReadFailed{"DBFNTX", kGenRead, 1010, false, false};
inline constexpr TableFailure kWriteFailed{"DBFNTX", kGenWrite, 1011, false, false};
inline constexpr TableFailure kWriteNotAllowed{"DBFNTX", kGenWriteNotAllowed, 1025, false, false};
inline constexpr TableFailure kDataType{"DBFNTX", kGenDataType, 1020, false, true};
inline constexpr TableFailure kDataWidth{"DBFNTX", kGenDataWidth, 1021, false, true};
inline constexpr TableFailure kExclusiveRequired{"DBFNTX", kGenExclusiveRequired, 1023, false, false};
inline constexpr TableFailure kRecordNumberType{"DBFNTX", kGenDataType, 1020, false, false};

// Work-area commands.
inline constexpr TableFailure kNotInUse{"DBCMD", kGenNotInUse, 2001, false, false};
inline constexpr TableFailure kUseWithoutName{"DBCMD", kGenArgument, 1005, false, false};
inline constexpr TableFailure kGotoWithoutArgument{"DBCMD", kGenArgument, 1003, false, false};
inline constexpr TableFailure kEvalArgument{"DBCMD", kGenArgument, 2019, false, false};
inline constexpr TableFailure kIllegalAlias{"DBCMD", kGenIllegalAlias, 1010, false, true};
inline constexpr TableFailure kAliasInUse{"DBCMD", kGenAliasInUse, 1011, false, true};

// Names looked up by the run driver's expressions.
inline constexpr TableFailure kNoAlias{"BASE", kGenNoAlias, 1002, true, false};
inline constexpr TableFailure kNoVariable{"BASE", kGenNoVariable, 1003, true, false};

struct FailureDetail {
  std::string operation;
  std::string filename;
  int oscode = 0;
};

inline FailureDetail OnOperation(std::string operation) {
  FailureDetail d;
  d.operation = std::move(operation);
  return d;
}

inline FailureDetail OnFile(std::string filename, int oscode = 0) {
  FailureDetail d;
  d.filename = std::move(filename);
  d.oscode = oscode;
  return d;
}

// Raises the failure and returns true when the reporter asked for a retry.
// Any other answer the record allows means giving up the step; a quit or an
// answer it does not allow leaves by exception from Failures::Raise.
bool RaiseTableFailure(Failures& failures, const TableFailure& kind, FailureDetail detail = {});

// The same for a step that is retried in a loop: the record is kept across
// the retries of one kind of failure, so that its TRIES counts them.
class RetriedFailure final {
 public:
  explicit RetriedFailure(Failures& failures) : failures_(failures) {}
  bool Raise(const TableFailure& kind, FailureDetail detail = {});

 private:
  Failures& failures_;
  const TableFailure* kind_ = nullptr;
  ErrorRecord record_;
};

}  // namespace pm::table
