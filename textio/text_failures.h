// Every failure the text-file layer raises, with its subsystem, codes and
// choices, in one table, and the one way they are raised.
#pragma once

#include <string>

#include "process/failure_record.h"
#include "process/failures.h"

namespace pm::textio {

struct TextFailure {
  const char* subsystem;
  int gencode;
  int subcode;
  bool canretry;
  bool candefault;
};

// The byte copy.
inline constexpr TextFailure kCopySourceOpen{"BASE", kGenOpen, 2012, true, true};
inline constexpr TextFailure kCopyTargetCreate{"BASE", kGenCreate, 2012, true, true};
inline constexpr TextFailure kCopyBlockWrite{"BASE", kGenWrite, 2016, true, true};
// The alternate output file.
inline constexpr TextFailure kAlternateCreate{"TERM", kGenCreate, 2013, true, true};
// The delimited transfer.
inline constexpr TextFailure kDelimNoTable{"DBCMD", kGenNotInUse, 2001, false, false};
inline constexpr TextFailure kDelimOpen{"DELIM", kGenOpen, 1001, true, true};
inline constexpr TextFailure kDelimCreate{"DELIM", kGenCreate, 1004, true, true};
inline constexpr TextFailure kDelimWrite{"DELIM", kGenWrite, 1011, false, false};

// Raises failures of one step. A retried step raises the same record again,
// so that its TRIES counts the attempts. Raise returns true for a retry; a
// default returns false; a quit leaves by exception.
class StepFailure final {
 public:
  explicit StepFailure(Failures& failures) : failures_(failures) {}
  bool Raise(const TextFailure& kind, const std::string& filename, int oscode, const std::string& operation = {});

 private:
  Failures& failures_;
  const TextFailure* kind_ = nullptr;
  ErrorRecord record_;
};

}  // namespace pm::textio
