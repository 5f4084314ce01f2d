/*
 * Creates tables from field lists or structure tables and moves records between work areas, or
 * between a work area and a text source or sink. DBCREATE checks the fields and makes the table,
 * and the other creating commands end up there. SYS_DBCOPY and SYS_DBAPP pair the fields of two
 * tables into a plan and leave the records to MoveRecords. They all share the current work area:
 * calls such as DBSTRUCT, DBSKIP and DBCLOSEAREA act on whichever area is selected, so the
 * commands note area numbers and select the right one before each step.
 */
#include "table/transfer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "core/failure_record.h"
#include "table/alias.h"
#include "table/field_descriptor.h"
#include "table/record_transfer.h"
#include "table/structure_table.h"
#include "table/table_failures.h"

namespace pm::table {
namespace {

constexpr int kMaxRowValue = 1 << 20;  // beyond any valid length or decimals

// The value must hold a Number, which SYS_DBCREATE checks first. Zero, negative values and NaN
// give 0, a fraction is cut off (10.7 gives 10), and large values are capped before the cast, so
// that it cannot overflow: 3000000 gives 1048576.
int RowNumber(const Value& v) {
  const Number& n = std::get<Number>(v);
  const double d = n.AsDouble();
  if (!(d > 0)) return 0;
  return d >= kMaxRowValue ? kMaxRowValue : static_cast<int>(n.is_integer ? n.integer : static_cast<std::int64_t>(d));
}

// A malformed field list, a blank or unknown type letter, an N length above
// 255: only Quit is offered.
inline constexpr TableFailure kFieldListArgument{"DBCMD", kGenArgument, 1014, false, false};

// The caller names the operation, because SYS_DBCREATE reports a bad row under DBCREATE too. The
// kind allows no retry, so there is no answer to return.
void RaiseStructureArgument(Failures& failures, const char* operation) {
  RaiseTableFailure(failures, kFieldListArgument, {operation, {}, 0});
}

}  // namespace

Transfers::Transfers(WorkAreas& areas, Failures& failures) : areas_(areas), failures_(failures) {}

bool Transfers::DBCREATE(const std::string& file_name, const FieldList& fields, std::optional<bool> area_choice,
                         std::optional<std::string> alias) {
  ActiveOperation op(failures_.stack(), "DBCREATE");
  const int previous = areas_.CurrentArea();
  // Leaves no table open in the area being worked on and returns to the area that was current at
  // the call.
  const auto give_up = [&] {
    if (areas_.USED()) areas_.DBCLOSEAREA();
    areas_.DBSELECTAREA(previous);
    return false;
  };
  // area_choice has three cases. False closes the table in the current area and creates the new
  // one there; true takes the lowest free area and stays in it; no value also takes a free area,
  // but the new table is closed at the end and the previous area selected again. An empty optional
  // does not equal false, so it takes the else branch.
  if (area_choice == false) {
    if (areas_.USED()) areas_.DBCLOSEAREA();
  } else {
    areas_.DBSELECTAREA(areas_.LowestFreeArea());
  }

  FieldList cleaned;
  cleaned.reserve(fields.size());
  for (const FieldDesc& entry : fields) {
    FieldDesc f;
    f.name = CleanFieldName(entry.name);
    if (f.name.empty()) return give_up();  // silently, as a malformed row
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(entry.type)));
    f.length = std::max(entry.length, 0);
    // Negative lengths and decimals become 0 instead of being refused, and a C field loses its
    // decimals.
    f.decimals = f.type == 'C' ? 0 : std::max(entry.decimals, 0);
    const bool numeric_too_long = f.type == 'N' && f.length > kMaxNumericLength;
    if (f.type == ' ' || !IsAcceptedFieldType(static_cast<unsigned char>(f.type)) || numeric_too_long) {
      RaiseStructureArgument(failures_, "DBCREATE");
      return give_up();
    }
    cleaned.push_back(std::move(f));
  }

  if (!areas_.CreateInCurrentArea(file_name, cleaned, alias.value_or(std::string()))) return give_up();
  if (!area_choice.has_value()) {
    areas_.DBCLOSEAREA();
    areas_.DBSELECTAREA(previous);
  }
  return true;
}

bool Transfers::SYS_DBCREATE(const std::string& file_name, const std::string& structure_table) {
  ActiveOperation op(failures_.stack(), "SYS_DBCREATE");
  // The alias is the file name without directory and extension.
  const std::string alias = AliasFromFileName(file_name);
  if (areas_.USED()) areas_.DBCLOSEAREA();
  if (structure_table.empty()) {
    DBCREATE(file_name, StructureTableFields(), false, alias);
    return areas_.USED();
  }

  areas_.DBUSEAREA(false, structure_table, std::string());
  struct Row {
    Value name, type, length, decimals;
  };
  // The rows are copied out and the structure table closed before the new table is made, since
  // DBCREATE is called with false and works in this same area.
  std::vector<Row> rows;
  // Rows marked for deletion count too: DBEVAL visits every record.
  areas_.DBEVAL([&] {
    rows.push_back({areas_.FieldGet("FIELD_NAME"), areas_.FieldGet("FIELD_TYPE"), areas_.FieldGet("FIELD_LEN"),
                    areas_.FieldGet("FIELD_DEC")});
  });
  const bool opened = areas_.USED();
  if (opened) areas_.DBCLOSEAREA();
  if (!opened) return false;

  FieldList fields;
  fields.reserve(rows.size());
  for (const Row& row : rows) {
    // Checked before any std::get, which would throw on a value of another type. One bad row stops
    // the command before a file is created.
    if (!IsText(row.name) || !IsText(row.type) || !IsNumber(row.length) || !IsNumber(row.decimals)) {
      RaiseStructureArgument(failures_, "DBCREATE");
      return false;
    }
    FieldDesc f;
    f.name = std::get<std::string>(row.name);
    const std::string& type = std::get<std::string>(row.type);
    // Only the first character counts, so "char" gives C.
    f.type = type.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
    f.length = RowNumber(row.length);
    f.decimals = RowNumber(row.decimals);
    fields.push_back(JoinFromRow(f));
  }
  DBCREATE(file_name, fields, false, alias);
  return areas_.USED();
}

bool Transfers::SYS_DBCOPYXSTRUCT(const std::string& file_name) {
  ActiveOperation op(failures_.stack(), "SYS_DBCOPYXSTRUCT");
  // Read while the source is still the current area; the list is a copy and outlives the change of
  // area.
  const FieldList fields = areas_.DBSTRUCT();
  if (fields.empty()) return false;
  const int previous = areas_.CurrentArea();
  areas_.DBSELECTAREA(areas_.LowestFreeArea());
  const bool created = SYS_DBCREATE(file_name);
  if (created) {
    for (const FieldDesc& field : fields) {
      const FieldDesc row = SplitForRow(field);
      areas_.DBAPPEND();
      areas_.FieldPut("FIELD_NAME", Value(row.name));
      areas_.FieldPut("FIELD_TYPE", Value(std::string(1, row.type)));
      areas_.FieldPut("FIELD_LEN", Value(Number::Int(row.length)));
      areas_.FieldPut("FIELD_DEC", Value(Number::Int(row.decimals)));
    }
  }
  // The test keeps the source table open: were the source area still current, the close would hit
  // it.
  if (areas_.CurrentArea() != previous) {
    if (areas_.USED()) areas_.DBCLOSEAREA();
    areas_.DBSELECTAREA(previous);
  }
  return created;
}

bool Transfers::SYS_DBCOPY(const std::string& file_name) {
  ActiveOperation op(failures_.stack(), "SYS_DBCOPY");
  if (!areas_.USED()) {
    RaiseTableFailure(failures_, kNotInUse, {"COPY TO", {}, 0});
    return false;
  }
  const FieldList fields = areas_.DBSTRUCT();
  const TransferPlan plan = PairByPosition(fields);
  if (plan.pairs.empty()) return false;  // nothing to copy; no file is made
  const int source = areas_.CurrentArea();
  areas_.DBSELECTAREA(areas_.LowestFreeArea());
  // With false the table is made in the free area just selected and stays open there for
  // MoveRecords. That area is also the one DBCREATE returns to when it gives up, so the source has
  // to be selected here.
  if (!DBCREATE(file_name, fields, false, std::string())) {
    areas_.DBSELECTAREA(source);
    return false;
  }
  const int target = areas_.CurrentArea();
  const bool done = MoveRecords(source, target, fields, areas_.DBSTRUCT(), plan);
  // MoveRecords returns with the source selected, whether it succeeded or not, so the target is
  // selected again before the close.
  areas_.DBSELECTAREA(target);
  areas_.DBCLOSEAREA();
  areas_.DBSELECTAREA(source);
  return done;
}

bool Transfers::SYS_DBAPP(const std::string& file_name) {
  ActiveOperation op(failures_.stack(), "SYS_DBAPP");
  if (!areas_.USED()) {
    RaiseTableFailure(failures_, kNotInUse, {"APPEND FROM", {}, 0});
    return false;
  }
  const int target = areas_.CurrentArea();
  const FieldList target_fields = areas_.DBSTRUCT();
  if (!areas_.DBUSEAREA(true, file_name, std::string(), true, true)) {
    // A failed open may have left another area selected; the caller gets its own back.
    if (areas_.CurrentArea() != target) areas_.DBSELECTAREA(target);
    return false;
  }
  const int source = areas_.CurrentArea();
  const FieldList source_fields = areas_.DBSTRUCT();
  const TransferPlan plan = PairByName(source_fields, target_fields);
  // Without a common field nothing is moved and the result is false, but the source is still
  // closed below.
  const bool done = !plan.pairs.empty() && MoveRecords(source, target, source_fields, target_fields, plan);
  areas_.DBSELECTAREA(source);
  areas_.DBCLOSEAREA();
  areas_.DBSELECTAREA(target);
  return done;
}

bool Transfers::MoveRecords(int source, int target, const FieldList& source_fields, const FieldList& target_fields,
                            const TransferPlan& plan) {
  RecordConverter converter(source_fields, target_fields, plan, failures_);
  areas_.DBSELECTAREA(source);
  areas_.DBGOTOP();
  while (!areas_.EOF_()) {
    // The source's record buffer stays as it is while the target is worked
    // on: the view is read before the source moves on.
    const std::string_view from = areas_.RecordBytes();
    areas_.DBSELECTAREA(target);
    bool appended = false;
    // An identical plan lets the record's bytes be appended whole; otherwise a blank record is
    // appended and filled field by field.
    if (plan.identical) {
      appended = areas_.AppendRecordBytes(from);
    } else if (char* to = areas_.AppendBlankRecord()) {
      // The record is appended first and its values are stored into it one
      // by one, so that a failure that ends the run leaves it in the target
      // with the values stored so far.
      appended = true;
      converter.Convert(from, to);
    }
    // DBSKIP moves the current area, so the source is selected first. This also comes before the
    // return below, because the callers count on it.
    areas_.DBSELECTAREA(source);
    areas_.DBSKIP(1);
    if (!appended) return false;
    // Called once the record is stored and the source has moved on, so a stop raised here falls
    // between two records.
    failures_.stop_check().RecordDone();
  }
  return true;
}

bool Transfers::ExportCurrent(RecordSink& sink) {
  if (!areas_.USED()) return false;
  // The text side takes the table's own field list, so records go whole.
  for (areas_.DBGOTOP(); !areas_.EOF_(); areas_.DBSKIP(1)) {
    // When the sink refuses a record, the area stays on that record.
    if (!sink.Put(areas_.RecordBytes(), areas_.Deleted())) return false;
    failures_.stop_check().RecordDone();
  }
  return true;
}

bool Transfers::ImportIntoCurrent(RecordSource& source) {
  if (!areas_.USED()) return false;
  std::string record;
  while (source.Next(record)) {
    // Records appended before a failure stay in the table.
    if (!areas_.AppendRecordBytes(record)) return false;
    failures_.stop_check().RecordDone();
  }
  return true;
}

}  // namespace pm::table
