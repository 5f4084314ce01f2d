// A table file on disk: creating and opening it (with the checks and
// failures of the file format), reading and writing whole records at their
// offsets, and writing the end byte and header. It knows nothing of
// positions or record buffers; the work-area layer keeps those.
//
// Failures are raised through Failures with subsystem DBFNTX; a function that
// gives up returns null or false. The file handle belongs to the object: the
// destructor closes it without writing anything, so an exception leaves the
// file as it was on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/failures.h"
#include "platform/env.h"
#include "table/dbf_header.h"
#include "table/field.h"

namespace pm::table {

class TableFile final {
 public:
  // Creates path (replacing a file of that name) with fields, writes the
  // header, descriptors, 0x0D 0x00 and the end byte, and returns the table
  // open exclusively for reading and writing. Field names are cleaned here.
  // Null when the creation failed: more than 2046 fields ("Create error"
  // 1021), the file cannot be created (1004, retry/default), a short write
  // ("Write error" 1011), or silently for a record longer than 65535 bytes or
  // a length outside the limits of its type.
  static std::unique_ptr<TableFile> Create(platform::Env& env, Failures& failures, const std::string& path,
                                           const FieldList& fields);

  // Opens path with a shared or exclusive lock and reads its header and
  // descriptors. Null when the open failed after the failures were reported.
  static std::unique_ptr<TableFile> Open(platform::Env& env, Failures& failures, const std::string& path,
                                         bool shared, bool read_only);

  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  const std::string& path() const { return path_; }
  const FieldList& fields() const { return fields_; }
  long header_length() const { return header_length_; }
  long record_length() const { return record_length_; }
  std::int64_t record_count() const { return record_count_; }
  void set_record_count(std::int64_t n) { record_count_ = n; }
  bool read_only() const { return read_only_; }
  bool shared() const { return shared_; }

  // Reads the R bytes of record k (1 <= k <= n) into out. "Read error" 1010
  // when it cannot be read in full; false then. Records are read ahead in
  // blocks of up to 128 KiB (a table is read front to back far more
  // often than not); a record written since is read as written.
  bool ReadRecord(std::int64_t k, char* out);
  // ReadRecord without the copy out of a read-ahead block: *record points to
  // the R bytes of record k, in the block or (read alone) in out. The bytes
  // in a block stay valid until the next read of a record or block.
  bool ReadRecordInPlace(std::int64_t k, char* out, const char** record);
  // Reads count records from record k on into out in one read; false,
  // without a failure, when they cannot all be read (the caller then reads
  // them one by one to report the failure where it lies).
  bool ReadRecordBlock(std::int64_t k, std::int64_t count, char* out);
  // Writes the R bytes of record k at H + R * (k - 1). "Write error" 1011 on
  // a short write; "Write not allowed" 1025 on a read-only table.
  // Appended records written one after the other (a transfer or a fill)
  // are gathered and reach the file in writes of up to 128 KiB:
  // every read, header write, sync and close writes them first, so the file
  // reads as if each had been written at once. When a gathered write fails,
  // the records appended from the failed one on leave the count, so that the
  // file is ended after the records that are there.
  bool WriteRecord(std::int64_t k, const char* bytes);
  // Writes the gathered records (see WriteRecord).
  bool WritePending();
  // Writes the end byte after record n, cuts the file after it and rewrites
  // the header with today's date and n; the other header bytes keep the
  // values read from the file.
  bool WriteHeader();
  // Forces the data to disk (OS code, 0 on success).
  int Sync();
  // Forces the data to disk and closes the handle (OS code, 0 on success).
  int Close();

 private:
  TableFile(platform::Env& env, Failures& failures, std::string path, std::unique_ptr<platform::File> file);
  bool ReadHeaderAndFields();
  bool RecomputeCount();
  // written, when given, follows the bytes written so far (also when the
  // failure of a short write ends in a quit).
  bool WriteAll(std::uint64_t offset, const void* data, std::size_t size, std::size_t* written = nullptr);
  bool RefuseReadOnly();
  // Records per gathered write or read-ahead block (at least 1).
  std::int64_t BlockRecords() const;
  std::uint64_t RecordOffset(std::int64_t k) const {
    return static_cast<std::uint64_t>(header_length_) +
           static_cast<std::uint64_t>(record_length_) * static_cast<std::uint64_t>(k - 1);
  }

  platform::Env& env_;
  Failures& failures_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  HeaderBytes header_bytes_{};
  FieldList fields_;
  long header_length_ = 0;
  long record_length_ = 1;
  std::int64_t record_count_ = 0;
  bool read_only_ = false;
  bool shared_ = false;
  // Records gathered for one write: pending_count_ records from
  // pending_first_ on, in pending_ (allocated at the first gathered record).
  std::unique_ptr<char[]> pending_;
  std::int64_t pending_capacity_ = 0;
  std::int64_t pending_first_ = 0;
  std::int64_t pending_count_ = 0;
  // Records read ahead: ahead_count_ records from ahead_first_ on.
  std::unique_ptr<char[]> ahead_;
  std::int64_t ahead_first_ = 0;
  std::int64_t ahead_count_ = 0;
  // The records the file holds on disk in full: the count when opened or
  // created, grown by the gathered writes.
  std::int64_t disk_count_ = 0;
};

// The record length of a field list: 1 (the deletion flag) + the lengths.
long RecordLengthOf(const FieldList& fields);
// Fills in the offsets of the fields (the deletion flag is byte 0).
void AssignOffsets(FieldList& fields);

}  // namespace pm::table
