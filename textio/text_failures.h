// Every failure the text-file layer raises, with its subsystem, codes and
// choices, in one table. They are raised through the table store's
// RetriedFailure, which keeps one record across the retries of a step so
// that its TRIES counts them.
#pragma once

#include "core/failure_record.h"
#include "table/table_failures.h"

namespace pm::textio {

using table::TableFailure;

// The byte copy.
inline constexpr TableFailure kCopySourceOpen{"BASE", kGenOpen, 2012, true, true};
inline constexpr TableFailure kCopyTargetCreate{"BASE", kGenCreate, 2012, true, true};
inline constexpr TableFailure kCopyBlockWrite{"BASE", kGenWrite, 2016, true, true};
// The alternate output file.
inline constexpr TableFailure kAlternateCreate{"TERM", kGenCreate, 2013, true, true};
// The delimited transfer.
inline constexpr TableFailure kDelimNoTable{"DBCMD", kGenNotInUse, 2001, false, false};
inline constexpr TableFailure kDelimOpen{"DELIM", kGenOpen, 1001, true, true};
inline constexpr TableFailure kDelimCreate{"DELIM", kGenCreate, 1004, true, true};
inline constexpr TableFailure kDelimWrite{"DELIM", kGenWrite, 1011, false, false};

}  // namespace pm::textio
