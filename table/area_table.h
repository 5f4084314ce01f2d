// A table open in a work area: the table file plus the position, the record
// buffer and its flags, and the field index. Records stream through the one
// buffer of R bytes: a record is read when a field of it is first needed,
// and a changed buffer is written before the position moves, before an
// append or a pack, and at close. Failures are raised as the file format and
// the record operations define them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/failures.h"
#include "core/value.h"
#include "table/field_index.h"
#include "table/numeric_field.h"
#include "table/table_file.h"

namespace pm::table {

class AreaTable final {
 public:
  // Takes the opened or created file and goes to the top (record 1, or the
  // end position when the table is empty).
  AreaTable(Failures& failures, std::unique_ptr<TableFile> file, std::string alias);

  const std::string& alias() const { return alias_; }
  const FieldList& fields() const { return file_->fields(); }
  const FieldIndex& index() const { return index_; }
  std::int64_t record_count() const { return file_->record_count(); }
  std::int64_t recno() const { return recno_; }
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  bool positioned() const { return positioned_; }

  // 1 <= k <= n: record k; anything else: the end position.
  void GoTo(std::int64_t k);
  // Moves count records; past the last record: the end position.
  void Skip(std::int64_t count);
  // Appends a blank record and stands on it; false when the table is read-only.
  bool Append();
  // Appends a record holding bytes (as Append, then SetRecord), without
  // blanking first what bytes cover.
  bool AppendRecord(std::string_view bytes);
  // Marks the current record; nothing at the end position.
  void Delete();
  bool Deleted();
  // Removes the marked records (see the file format for the header rewrite).
  void Pack();

  // The current record's R bytes (blank at the end position).
  std::string_view Record();
  // Replaces the current record's bytes (the appended record of a transfer);
  // bytes beyond R are ignored, missing ones stay blank.
  void SetRecord(std::string_view bytes);
  // The R bytes of the record just appended, to be filled in place: they are
  // written with the record like any assignment. Null when not positioned.
  char* AppendedRecord();
  // Field value at a 0-based position, converted by its type.
  [[gnu::always_inline]] Value Get(int position) {
    const FieldSlot& slot = slots_[static_cast<std::size_t>(position)];
    Value value;
    if (loaded_ && slot.numeric_type) {
      // The number is read straight into the value returned.
      shapes_[slot.shape].ReadInto(Bytes() + slot.offset, &value.emplace<Number>());
    } else {
      value = GetAny(position);
    }
    return value;
  }
  // Stores value into the field at a 0-based position, raising the data type
  // and data width failures; nothing at the end position.
  [[gnu::always_inline]] void Put(int position, const Value& value) {
    const FieldSlot& slot = slots_[static_cast<std::size_t>(position)];
    const Number* number = std::get_if<Number>(&value);
    // A record read in place is copied first, on the general path.
    if (positioned_ && loaded_ && view_ == nullptr && !read_only_ && slot.numeric_type && number != nullptr) {
      changed_ = true;
      // On overflow the field already holds asterisks, which are written
      // with the record whatever the answer.
      if (!shapes_[slot.shape].Write(*number, buffer_.data() + slot.offset)) RaiseWidth(position);
      return;
    }
    PutAny(position, value);
  }

  // Writes the record buffer and, when due, the header; then syncs.
  void Flush();
  // Writes what Flush writes, then closes the file (which syncs it once).
  void Close();

 private:
  Value GetAny(int position);
  void PutAny(int position, const Value& value);
  void RaiseWidth(int position);
  bool RefuseChange();
  void WriteBuffer();
  // Drops a changed buffer whose write failed for good (see WriteBuffer).
  void AbandonBuffer();
  void GoEnd(bool bof);
  void Load();
  // The loaded record's R bytes: in the file's read-ahead block while they
  // are unchanged, else in buffer_.
  const char* Bytes() const { return view_ != nullptr ? view_ : buffer_.data(); }
  // Copies a record read in place into buffer_, before it is changed.
  void Own();

  // What a value-by-value assignment or reading needs of a field, by
  // position, in one place.
  struct FieldSlot {
    int offset = 0;
    int length = 0;
    char type = 'C';
    bool numeric_type = false;  // N and F fields
    std::uint16_t shape = 0;    // of a numeric field, in shapes_
  };

  Failures& failures_;
  std::unique_ptr<TableFile> file_;
  std::string alias_;
  FieldIndex index_;
  std::vector<FieldSlot> slots_;
  std::vector<NumericFieldShape> shapes_;  // one per length and decimals in use
  bool read_only_ = false;
  std::string buffer_;  // R bytes
  // The loaded record where the file read it ahead, not copied to buffer_
  // (records are mostly read, not changed); null when buffer_ holds it.
  const char* view_ = nullptr;
  std::int64_t recno_ = 1;
  bool eof_ = true;
  bool bof_ = true;
  bool positioned_ = false;
  bool loaded_ = false;   // buffer_ holds record recno_ (or the blank record at the end)
  bool changed_ = false;  // buffer_ must be written before the position moves
  bool header_due_ = false;
  bool appended_unwritten_ = false;  // the record in buffer_ was appended and is not on disk yet
};

}  // namespace pm::table
