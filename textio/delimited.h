// Delimited text import and export (SYS_DBDELIM): records move between the
// table open in the current work area and a comma-separated text file, as a
// table-to-table transfer with the text file on one side.
#pragma once

#include <optional>
#include <string>

#include "table/transfer.h"
#include "table/work_areas.h"

namespace pm::textio {

// The file name rule: ".txt" is appended when the name part (after the last
// \, / or :) has no point after its first character.
std::string ResolveDelimitedName(const std::string& name);

class Delimited {
 public:
  Delimited(platform::Env& env, table::WorkAreas& areas, table::Transfers& transfers, Failures& failures);

  // export_to_file true: copy the current table to the file; false: append
  // the file's lines to the current table. delimiter: nullopt, or a text
  // whose first character becomes the quote character.
  bool SYS_DBDELIM(bool export_to_file, const std::string& file_name,
                   const std::optional<std::string>& delimiter = std::nullopt);

 private:
  platform::Env& env_;
  table::WorkAreas& areas_;
  table::Transfers& transfers_;
  Failures& failures_;
};

}  // namespace pm::textio
