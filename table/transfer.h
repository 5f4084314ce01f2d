// Structure tables and table-to-table transfer: creating a table from a field
// list or from the rows of a structure table, writing a table's structure as
// a structure table, copying a table into a new file and appending the
// records of another table file. The delimited text layer plugs a text file
// in as one side of the same transfer (RecordSource / RecordSink).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "table/field.h"
#include "table/record_transfer.h"
#include "table/work_areas.h"

namespace pm::table {

// A non-table side of a transfer: the text layer's reader and writer.
class RecordSource {  // import: yields records laid out for the target's fields
 public:
  virtual ~RecordSource() = default;
  // Fills record (R bytes for the target's field list). false at the end.
  virtual bool Next(std::string& record) = 0;
};

class RecordSink {  // export: takes the source's records whole
 public:
  virtual ~RecordSink() = default;
  // Takes one record (deletion flag included). false when it could not be
  // written (the transfer then stops).
  virtual bool Put(std::string_view record, bool deleted) = 0;
};

class Transfers {
 public:
  Transfers(WorkAreas& areas, Failures& failures);

  // area_choice: false = current area (closed first, the table stays open
  // there); true = lowest free area, stays open; nullopt = lowest free area,
  // closed again once created.
  bool DBCREATE(const std::string& file_name, const FieldList& fields, std::optional<bool> area_choice = false,
                std::optional<std::string> alias = {});
  // Without a source: the empty structure table. With one: from its rows.
  bool SYS_DBCREATE(const std::string& file_name, const std::string& structure_table = {});
  bool SYS_DBCOPYXSTRUCT(const std::string& file_name);
  bool SYS_DBCOPY(const std::string& file_name);
  bool SYS_DBAPP(const std::string& file_name);

  // The common record transfer with a text side (used by the text layer).
  // Export: every record of the current table, whole, to sink.
  bool ExportCurrent(RecordSink& sink);
  // Import: every record from source appended to the current table.
  bool ImportIntoCurrent(RecordSource& source);

 private:
  // Appends every record of the source area's table, from the top and
  // deleted ones included, to the target area's table; leaves the source at
  // its end. false when an append failed.
  bool MoveRecords(int source, int target, const FieldList& source_fields, const FieldList& target_fields,
                   const TransferPlan& plan);

  WorkAreas& areas_;
  Failures& failures_;
};

}  // namespace pm::table
