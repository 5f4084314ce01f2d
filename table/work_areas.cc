/*
 * Maps area numbers to open tables and passes record and field calls on to the table of the
 * current area. Impl holds three pieces of shared state that must change together: the area map,
 * the alias map and the cached current table. Tables therefore enter through Install and leave
 * through Forget. Opening and creating take the same path: the area is emptied first, a TableFile
 * is obtained, and Install checks the alias and enters it. Lookups that can be retried read the
 * state again after each failure, because the current table may be another one by then.
 */
#include "table/work_areas.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "core/operation_name.h"
#include "table/alias.h"
#include "table/area_table.h"
#include "table/table_failures.h"
#include "table/table_file.h"

namespace pm::table {

namespace {

constexpr std::size_t kFieldNameShown = 10;  // FIELDNAME gives at most the stored part

// Changes only a to z, byte by byte, so the result does not depend on the locale. DBSELECTAREA
// searches the alias map with this form.
std::string UpperName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

// Between calls current_table equals Table(current), and each entry in aliases names an area that
// has an entry in tables. A table without an alias appears in tables only.
struct WorkAreas::Impl {
  Impl(platform::Env& e, Failures& f) : env(e), failures(f) {}

  platform::Env& env;
  Failures& failures;
  // Only areas that hold a table have an entry, so no slots are kept for the
  // 65534 areas up front.
  std::map<int, std::unique_ptr<AreaTable>> tables;
  // Holds the area number and not the table, so a hit still goes through SetCurrent, which
  // refreshes the cache.
  std::unordered_map<std::string, int> aliases;
  int current = 1;
  AreaTable* current_table = nullptr;  // tables[current], cached for the field lookups

  // Uses find because tables[area] would insert an empty entry, and LowestFree would then count
  // that area as taken.
  AreaTable* Table(int area) const {
    const auto it = tables.find(area);
    return it == tables.end() ? nullptr : it->second.get();
  }

  // The number and the cached pointer are set together; selecting an area without a table leaves
  // the pointer null.
  void SetCurrent(int area) {
    current = area;
    current_table = Table(area);
  }

  // The map is ordered by area, so the first key that differs from the expected number shows a
  // gap: with 1, 2 and 4 in use, the loop stops at key 4 and gives 3. The result is 0 when areas 1
  // to 65534 are all in use.
  int LowestFree() const {
    int expected = 1;
    for (const auto& entry : tables) {
      if (entry.first != expected) break;
      ++expected;
    }
    return expected <= kMaxArea ? expected : 0;
  }

  void SelectNumber(std::int64_t area) {
    // The range is tested on the 64-bit value before the cast, so a number too large for int
    // cannot wrap round into a valid area.
    if (area >= 1 && area <= kMaxArea) {
      SetCurrent(static_cast<int>(area));
    } else {
      SetCurrent(LowestFree());
    }
  }

  // A close that ends in a quit (a failed write) leaves the table in its
  // area with its unwritten record and header still due, so that the close
  // of every table at the end of the process writes them again.
  void CloseArea(int area) {
    const auto it = tables.find(area);
    if (it == tables.end()) return;
    it->second->Close();
    Forget(area);
  }

  // Drops the table of area (its file handle closes without writing).
  void Forget(int area) {
    const auto it = tables.find(area);
    if (it == tables.end()) return;
    // The alias entry has to go first, since its key is read from the table that the next erase
    // destroys.
    if (!it->second->alias().empty()) aliases.erase(it->second->alias());
    tables.erase(it);
    // The area stays selected but is now empty. Without this the cache would point at a destroyed
    // table.
    if (area == current) current_table = nullptr;
  }

  // Position of a field of the current table, -1 when absent.
  int Lookup(std::string_view name) const { return current_table ? current_table->index().Find(name) : -1; }

  // Lookup that reports a missing name ("Variable does not exist"); a retry
  // looks again, in the table current by then. -1 when given up. The lookups
  // run for every value of a matrix: the failure record is only built once a
  // name is missing.
  int FindField(std::string_view name) {
    int position = Lookup(name);
    if (position >= 0) return position;
    RetriedFailure failure(failures);
    while (failure.Raise(kNoVariable, OnOperation(UpperName(name)))) {
      position = Lookup(name);
      if (position >= 0) return position;
    }
    return -1;
  }

  // Gives the current table, or reports that none is in use. The member is read again for the
  // return, so callers must still test the result for null after a failure.
  AreaTable* Require(const char* operation) {
    if (current_table == nullptr) {
      RaiseTableFailure(failures, kNotInUse, OnOperation(OperationDisplayName(operation)));
    }
    return current_table;
  }

  // Puts an opened or created file into area under its alias.
  bool Install(int area, std::unique_ptr<TableFile> file, std::string_view alias_text) {
    // CheckAlias writes its text here; the same string is named in the failures, compared with the
    // aliases in use and stored as the key.
    std::string alias;
    switch (CheckAlias(alias_text, &alias)) {
      case AliasCheck::kNone:
      case AliasCheck::kOk:
        break;
      case AliasCheck::kIllegal:
        // Closed before raising, because a quit unwinds from the raise and the lines after it
        // would not run.
        file->Close();
        RaiseTableFailure(failures, kIllegalAlias, OnOperation(alias));
        return false;
      case AliasCheck::kReserved:
        file->Close();
        RaiseTableFailure(failures, kAliasInUse, OnOperation(alias));
        return false;
    }
    // Callers have already closed the table in the target area, so opening a file again in its own
    // area under the same alias is no clash.
    if (!alias.empty() && aliases.count(alias) != 0) {
      file->Close();
      RaiseTableFailure(failures, kAliasInUse, OnOperation(alias));
      return false;
    }
    auto table = std::make_unique<AreaTable>(failures, std::move(file), alias);
    if (!alias.empty()) aliases.emplace(alias, area);
    tables[area] = std::move(table);
    // The map has just changed, so the cached pointer is fetched again; the number of the current
    // area stays the same.
    SetCurrent(current);
    return true;
  }
};

WorkAreas::WorkAreas(platform::Env& env, Failures& failures) : impl_(std::make_unique<Impl>(env, failures)) {}

WorkAreas::~WorkAreas() {
  // Each pass removes one entry, either in CloseArea or, after a throw, in Forget. Without the
  // Forget a table that cannot be closed would keep this loop running for good.
  while (!impl_->tables.empty()) {
    const int area = impl_->tables.begin()->first;
    try {
      impl_->CloseArea(area);
    } catch (...) {  // a destructor cannot pass a quit on; the table is given up
      impl_->Forget(area);
    }
  }
}

void WorkAreas::DBSELECTAREA(int area) {
  ActiveOperation op(impl_->failures.stack(), "DBSELECTAREA");
  impl_->SelectNumber(area);
}

// The text is tried as a number, then as a reserved letter, then as an alias. Digits are read up
// to the first other character, so "12AB" selects area 12. When the alias search is given up, the
// selection stays as it was.
void WorkAreas::DBSELECTAREA(std::string_view area_text) {
  ActiveOperation op(impl_->failures.stack(), "DBSELECTAREA");
  std::string_view text = area_text;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    std::int64_t number = 0;
    for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Capped after each digit, so a long run of digits cannot overflow; once the cap is reached,
      // further digits leave it there.
      number = std::min<std::int64_t>(number * 10 + (text[i] - '0'), kLowestFreeMarker);
    }
    impl_->SelectNumber(number);
    return;
  }
  // A result of 0 falls through to the alias search.
  if (const int area = ReservedLetterArea(text)) {
    impl_->SelectNumber(area);
    return;
  }
  std::string key = UpperName(text);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  RetriedFailure failure(impl_->failures);
  // Each retry searches the map again, so an alias that was opened in the meantime is found. The
  // failure names the text as the caller gave it, not the trimmed key.
  for (;;) {
    const auto it = impl_->aliases.find(key);
    if (it != impl_->aliases.end()) {
      impl_->SetCurrent(it->second);
      return;
    }
    if (!failure.Raise(kNoAlias, OnOperation(std::string(area_text)))) return;
  }
}

bool WorkAreas::DBUSEAREA(bool new_area, const std::string& file_name, std::optional<std::string> alias,
                          bool shared, bool read_only) {
  ActiveOperation op(impl_->failures.stack(), "DBUSEAREA");
  // Cleared before the first step that can fail, so a true value afterwards comes from this call.
  impl_->failures.set_neterr(false);
  // With areas 1 and 2 in use and new_area set, the target is 3, and 3 stays current even if the
  // open fails.
  const int target = new_area ? impl_->LowestFree() : impl_->current;
  impl_->SetCurrent(target);
  // The old table goes before the name is checked or the file opened, so a failed call leaves the
  // area empty and does not bring the old table back.
  impl_->CloseArea(target);
  if (file_name.empty()) {
    RaiseTableFailure(impl_->failures, kUseWithoutName, OnOperation("DBUSEAREA"));
    return false;
  }
  const std::string path = WithTableExtension(file_name);
  std::unique_ptr<TableFile> file = TableFile::Open(impl_->env, impl_->failures, path, shared, read_only);
  if (!file) return false;
  // Only an absent alias is derived from the file name; one that is given but empty is passed on
  // as it is.
  return impl_->Install(target, std::move(file), alias ? *alias : AliasFromFileName(path));
}

// Pushes no operation of its own, so the caller's stays on top of the stack. Unlike DBUSEAREA, an
// absent alias here means no alias.
bool WorkAreas::CreateInCurrentArea(const std::string& file_name, const FieldList& fields,
                                    std::optional<std::string> alias) {
  const int target = impl_->current;
  impl_->CloseArea(target);
  std::unique_ptr<TableFile> file =
      TableFile::Create(impl_->env, impl_->failures, WithTableExtension(file_name), fields);
  if (!file) return false;
  return impl_->Install(target, std::move(file), alias.value_or(""));
}

void WorkAreas::DBCLOSEAREA() {
  ActiveOperation op(impl_->failures.stack(), "DBCLOSEAREA");
  impl_->CloseArea(impl_->current);
}

void WorkAreas::DBCLOSEALL() {
  ActiveOperation op(impl_->failures.stack(), "DBCLOSEALL");
  while (!impl_->tables.empty()) impl_->CloseArea(impl_->tables.begin()->first);
  // Reached only when every close has returned. A quit from one of them leaves that table and the
  // ones in higher areas open.
  impl_->SetCurrent(1);
}

bool WorkAreas::DBAPPEND() {
  ActiveOperation op(impl_->failures.stack(), "DBAPPEND");
  impl_->failures.set_neterr(false);
  AreaTable* table = impl_->Require("DBAPPEND");
  return table != nullptr && table->Append();
}

void WorkAreas::DBDELETE() {
  ActiveOperation op(impl_->failures.stack(), "DBDELETE");
  if (AreaTable* table = impl_->Require("DBDELETE")) table->Delete();
}

void WorkAreas::SYS_DBPACK() {
  ActiveOperation op(impl_->failures.stack(), kPackOperation);
  if (AreaTable* table = impl_->Require(kPackOperation)) table->Pack();
}

void WorkAreas::DBEVAL(const std::function<void()>& block) {
  ActiveOperation op(impl_->failures.stack(), "DBEVAL");
  const int area = impl_->current;
  AreaTable* table = impl_->Require("DBEVAL");
  if (table == nullptr) return;
  table->GoTo(1);
  // The block may close the table or select another area; the evaluation
  // stays with the area it started in and ends when its table is gone.
  while ((table = impl_->Table(area)) != nullptr && !table->eof()) {
    block();
    // The block may have destroyed the table, so the old pointer must not be used; it is looked up
    // again by area number. Skip then counts from wherever the block left the record position.
    if ((table = impl_->Table(area)) == nullptr) break;
    table->Skip(1);
  }
}

void WorkAreas::DBGOTOP() {
  ActiveOperation op(impl_->failures.stack(), "DBGOTOP");
  if (AreaTable* table = impl_->Require("DBGOTOP")) table->GoTo(1);
}

void WorkAreas::DBGOTO(std::int64_t record) {
  ActiveOperation op(impl_->failures.stack(), "DBGOTO");
  if (AreaTable* table = impl_->Require("DBGOTO")) table->GoTo(record);
}

void WorkAreas::DBGOTO(const Value& record) {
  ActiveOperation op(impl_->failures.stack(), "DBGOTO");
  AreaTable* table = impl_->Require("DBGOTO");
  if (table == nullptr) return;
  // NIL is tested first, because it is not a number either and would otherwise be reported as a
  // type error.
  if (IsNil(record)) {
    RaiseTableFailure(impl_->failures, kGotoWithoutArgument, OnOperation("DBGOTO"));
    return;
  }
  if (!IsNumber(record)) {
    RaiseTableFailure(impl_->failures, kRecordNumberType);
    return;
  }
  const Number& n = std::get<Number>(record);
  // A double is cast only from 1 to below 9.0e18, since casting one that does not fit in 64 bits
  // is undefined: 7.9 gives 7, while 0.5 and NaN give 0.
  const double d = n.AsDouble();
  // Out-of-range doubles go to the end position like any other bad number.
  table->GoTo(n.is_integer ? n.integer : (d >= 1 && d < 9.0e18 ? static_cast<std::int64_t>(d) : 0));
}

void WorkAreas::DBSKIP(std::int64_t count) {
  ActiveOperation op(impl_->failures.stack(), "DBSKIP");
  if (AreaTable* table = impl_->Require("DBSKIP")) table->Skip(count);
}

// True without a table, so a loop that runs until the end stops at once.
bool WorkAreas::EOF_() const { return impl_->current_table == nullptr || impl_->current_table->eof(); }

std::int64_t WorkAreas::RECNO() const { return impl_->current_table ? impl_->current_table->recno() : 0; }

std::int64_t WorkAreas::RECCOUNT() const {
  return impl_->current_table ? impl_->current_table->record_count() : 0;
}

int WorkAreas::FCOUNT() const {
  return impl_->current_table ? static_cast<int>(impl_->current_table->fields().size()) : 0;
}

std::string WorkAreas::FIELDNAME(int position) const {
  const AreaTable* table = impl_->current_table;
  if (table == nullptr || position < 1 || position > static_cast<int>(table->fields().size())) return "";
  // Positions count from 1 and the list from 0. A longer name is cut: CUSTOMERNAME gives
  // CUSTOMERNA.
  return table->fields()[static_cast<std::size_t>(position - 1)].name.substr(0, kFieldNameShown);
}

bool WorkAreas::USED() const { return impl_->current_table != nullptr; }

int WorkAreas::SELECT() const { return impl_->current; }

// Returns a copy, which stays usable after the table is closed.
FieldList WorkAreas::DBSTRUCT() const { return impl_->current_table ? impl_->current_table->fields() : FieldList{}; }

bool WorkAreas::Deleted() const { return impl_->current_table != nullptr && impl_->current_table->Deleted(); }

Value WorkAreas::FieldGet(std::string_view name) {
  const AreaTable* table = impl_->current_table;
  int position = table ? table->index().Find(name) : -1;
  if (position < 0) position = impl_->FindField(name);
  if (position < 0) return Nil{};
  // Goes through impl_ and not the local table: a retry may have found the name in a table opened
  // since, and position belongs to that one.
  return impl_->current_table->Get(position);
}

void WorkAreas::FieldPut(std::string_view name, const Value& value) {
  const AreaTable* table = impl_->current_table;
  int position = table ? table->index().Find(name) : -1;
  if (position < 0) position = impl_->FindField(name);
  if (position >= 0) impl_->current_table->Put(position, value);
}

// Lookup gives -1 for a missing name, so adding 1 yields both the 1-based position and the 0 for
// absent.
int WorkAreas::FieldPos(std::string_view name) const { return impl_->Lookup(name) + 1; }

// A bad position or a missing table gives Nil without raising a failure, unlike the access by
// name.
Value WorkAreas::FieldGetAt(int position) {
  AreaTable* table = impl_->current_table;
  if (table == nullptr || position < 1 || position > static_cast<int>(table->fields().size())) return Nil{};
  return table->Get(position - 1);
}

void WorkAreas::FieldPutAt(int position, const Value& value) {
  AreaTable* table = impl_->current_table;
  if (table == nullptr || position < 1 || position > static_cast<int>(table->fields().size())) return;
  table->Put(position - 1, value);
}

std::string_view WorkAreas::RecordBytes() {
  return impl_->current_table ? impl_->current_table->Record() : std::string_view{};
}

// Unlike DBAPPEND, a missing table gives false with no failure raised, and neterr is left alone.
bool WorkAreas::AppendRecordBytes(std::string_view bytes) {
  AreaTable* table = impl_->current_table;
  return table != nullptr && table->AppendRecord(bytes);
}

char* WorkAreas::AppendBlankRecord() {
  AreaTable* table = impl_->current_table;
  if (table == nullptr || !table->Append()) return nullptr;
  // Asked for only after Append succeeded, since the pointer is to the record just added.
  return table->AppendedRecord();
}

int WorkAreas::CurrentArea() const { return impl_->current; }

bool WorkAreas::AreaUsed(int area) const { return impl_->Table(area) != nullptr; }

int WorkAreas::LowestFreeArea() const { return impl_->LowestFree(); }

void WorkAreas::Flush() {
  // Reaches the current area only; tables open in other areas are not flushed.
  if (impl_->current_table) impl_->current_table->Flush();
}

}  // namespace pm::table
