// The failure record ERROR: what a failing operation fills in before it
// reports the failure, and the generic codes with their descriptions.
#pragma once

#include <string>
#include <vector>

#include "core/value.h"

namespace pm {

// Generic codes used by this program (the full table is in GenericDescription).
enum GenCode : int {
  kGenArgument = 1,
  kGenZeroDivisor = 5,
  kGenNoVariable = 14,
  kGenNoAlias = 15,
  kGenIllegalAlias = 17,
  kGenAliasInUse = 18,
  kGenCreate = 20,
  kGenOpen = 21,
  kGenClose = 22,
  kGenRead = 23,
  kGenWrite = 24,
  kGenCorruption = 32,
  kGenDataType = 33,
  kGenDataWidth = 34,
  kGenNotInUse = 35,
  kGenExclusiveRequired = 37,
  kGenWriteNotAllowed = 39,
  kGenAppendLock = 40,
  kGenLockFailure = 41,
};

enum Severity : int { kSeverityWhatever = 0, kSeverityWarning = 1, kSeverityError = 2, kSeverityCatastrophic = 3 };

struct ErrorRecord {
  int severity = kSeverityError;
  int gencode = 0;
  std::string subsystem;    // "BASE", "DBCMD", "DBFNTX", "DELIM" or "TERM"
  int subcode = 0;
  std::string description;  // defaults to GenericDescription(gencode)
  std::string operation;
  std::string filename;
  int oscode = 0;
  bool canretry = false;
  bool candefault = false;
  bool cansubstitute = false;
  int tries = 0;
  std::vector<Value> args;
  Value cargo;
};

// The description that belongs to a generic code ("" for unknown codes).
const char* GenericDescription(int gencode);

// A record with subsystem, codes and the generic description filled in.
ErrorRecord MakeError(const std::string& subsystem, int gencode, int subcode);

// The one-line message of a record: "Error DBFNTX/1001  Open error: name".
std::string ERRORMESSAGE(const ErrorRecord& r);

}  // namespace pm
