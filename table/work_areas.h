// The numbered work areas (1 .. 65534) and the record operations on the
// table open in the current area, under the names the run driver calls them
// by. One owner object per process. Failures are raised through Failures;
// the reporter's answer decides retry or default, a quit unwinds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failures.h"
#include "core/value.h"
#include "platform/env.h"
#include "table/field.h"

namespace pm::table {

// The name under which packing is called and reported.
inline constexpr char kPackOperation[] = "SYS_DBPACK";

class WorkAreas {
 public:
  static constexpr int kMaxArea = 65534;

  WorkAreas(platform::Env& env, Failures& failures);
  // Closes every table still open. The end sequence closes them first
  // (DBCLOSEALL); failures raised here cannot end the process any more and
  // are dropped.
  ~WorkAreas();
  WorkAreas(const WorkAreas&) = delete;
  WorkAreas& operator=(const WorkAreas&) = delete;

  // --- selecting and opening ---
  // 1..65534 become current; any other number (0, negative, 65535 and up)
  // selects the lowest free area.
  void DBSELECTAREA(int area);
  void DBSELECTAREA(std::string_view area_text);
  // new_area false: the current area. Returns whether the table opened.
  bool DBUSEAREA(bool new_area, const std::string& file_name, std::optional<std::string> alias = {},
                 bool shared = false, bool read_only = false);
  void DBCLOSEAREA();
  void DBCLOSEALL();

  // --- records ---
  bool DBAPPEND();
  void DBDELETE();
  void SYS_DBPACK();
  // Evaluates block once for every record from record 1 (as the run driver
  // calls it: block only, rest false).
  void DBEVAL(const std::function<void()>& block);
  void DBGOTOP();
  void DBGOTO(std::int64_t record);
  // The form with an argument of any kind: NIL is an "Argument error"
  // (DBCMD 1003), a non-number a "Data type error" (DBFNTX 1020).
  void DBGOTO(const Value& record);
  void DBSKIP(std::int64_t count = 1);

  // --- queries (no-table values: EOF true, numbers 0, names "") ---
  bool EOF_() const;
  std::int64_t RECNO() const;
  std::int64_t RECCOUNT() const;
  int FCOUNT() const;
  std::string FIELDNAME(int position) const;
  bool USED() const;
  int SELECT() const;
  FieldList DBSTRUCT() const;
  bool Deleted() const;

  // --- fields by name (constant-time lookup) ---
  // Returns the value; a missing field raises "Variable does not exist"
  // (BASE/1003, retry repeats the lookup); on default, Nil.
  Value FieldGet(std::string_view name);
  // Stores value; data type and width failures per the field's type.
  void FieldPut(std::string_view name, const Value& value);
  // Field position (1-based) of a name in the current table, 0 when absent.
  int FieldPos(std::string_view name) const;
  // Value of field position (1-based) in the current record.
  Value FieldGetAt(int position);
  void FieldPutAt(int position, const Value& value);

  // --- raw record access for the transfer layer ---
  // The current record's R bytes (a blank record at the end position); valid
  // until the next operation on the work areas. Empty when no table is open.
  std::string_view RecordBytes();
  // Appends a record holding exactly these R bytes (deletion flag included).
  bool AppendRecordBytes(std::string_view bytes);
  // Appends a blank record and gives its R bytes to be filled in place (they
  // reach the file with the record, also when the process ends while they
  // are filled). Null when no table is open or the append was refused.
  char* AppendBlankRecord();
  int CurrentArea() const;
  bool AreaUsed(int area) const;
  int LowestFreeArea() const;
  // Writes the record buffer and the header if needed, and syncs (flush).
  void Flush();

  // --- creation, for the transfer layer ---
  // Closes the current area's table, creates file_name (".dbf" added when it
  // has no extension) with fields and opens it there under alias (none when
  // absent or empty). False, with the area empty, when the creation or the
  // alias failed; after an alias failure the file stays written.
  bool CreateInCurrentArea(const std::string& file_name, const FieldList& fields,
                           std::optional<std::string> alias = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pm::table
