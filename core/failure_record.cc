// The failure record's generic descriptions and its one-line message.
#include "core/failure_record.h"

namespace pm {

namespace {

// Generic code -> description; codes without an entry (9, 10, 19, 26 to 29,
// 42 to 44 and anything unknown) have an empty description.
struct GenericEntry {
  int code;
  const char* text;
};

constexpr GenericEntry kGenericTable[] = {
    {0, "Unknown error"},
    {1, "Argument error"},
    {2, "Bound error"},
    {3, "String overflow"},
    {4, "Numeric overflow"},
    {5, "Zero divisor"},
    {6, "Numeric error"},
    {7, "Syntax error"},
    {8, "Operation too complex"},
    {11, "Memory low"},
    {12, "Undefined function"},
    {13, "No exported method"},
    {14, "Variable does not exist"},
    {15, "Alias does not exist"},
    {16, "No exported variable"},
    {17, "Illegal characters in alias"},
    {18, "Alias already in use"},
    {20, "Create error"},
    {21, "Open error"},
    {22, "Close error"},
    {23, "Read error"},
    {24, "Write error"},
    {25, "Print error"},
    {30, "Operation not supported"},
    {31, "Limit exceeded"},
    {32, "Corruption detected"},
    {33, "Data type error"},
    {34, "Data width error"},
    {35, "Workarea not in use"},
    {36, "Workarea not indexed"},
    {37, "Exclusive required"},
    {38, "Lock required"},
    {39, "Write not allowed"},
    {40, "Append lock failed"},
    {41, "Lock failure"},
    {45, "Object destructor failure"},
    {46, "array access"},
    {47, "array assign"},
    {48, "array dimension"},
    {49, "not an array"},
    {50, "conditional"},
};

}  // namespace

const char* GenericDescription(int gencode) {
  for (const GenericEntry& e : kGenericTable) {
    if (e.code == gencode) return e.text;
  }
  return "";
}

ErrorRecord MakeError(const std::string& subsystem, int gencode, int subcode) {
  ErrorRecord r;
  r.severity = kSeverityError;
  r.subsystem = subsystem;
  r.gencode = gencode;
  r.subcode = subcode;
  r.description = GenericDescription(gencode);
  return r;
}

std::string ERRORMESSAGE(const ErrorRecord& r) {
  // The record's fields are typed, so the "???" forms for a subsystem or
  // subcode that is not text or a number cannot arise here, except that an
  // empty subsystem stands for a missing one.
  std::string m = r.severity > kSeverityWarning ? "Error" : "Warning";
  m += ' ';
  m += r.subsystem.empty() ? "???" : r.subsystem;
  m += '/';
  m += std::to_string(r.subcode);
  m += "  ";
  m += r.description;
  if (!r.filename.empty()) {
    m += ": ";
    m += r.filename;
  } else if (!r.operation.empty()) {
    m += ": ";
    m += r.operation;
  }
  return m;
}

}  // namespace pm
