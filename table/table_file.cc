/*
 * Creates, opens, reads and writes table files, finding each record from the header length and the
 * record length. Create and Open settle the fields, the lengths and the record count, which comes
 * from the file size and not from the header. Reads go through a read-ahead block and appended
 * records gather in a pending block, both kept as a first record number and a count. Pending
 * records are written out before a record is read or the header rewritten. disk_count_ says how
 * far the file itself reaches, while record_count_ may run ahead of it.
 */
#include "table/table_file.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "table/coding.h"
#include "table/field_descriptor.h"
#include "table/table_failures.h"

namespace pm::table {

namespace {

// Reads until size bytes arrived, the end of the file or an error.
platform::IoResult ReadFully(platform::File& file, std::uint64_t offset, void* data, std::size_t size) {
  platform::IoResult total;
  auto* p = static_cast<unsigned char*>(data);
  // Short reads are added up, so callers compare bytes with size. Too few bytes with an os_code of
  // 0 means that the file ended.
  while (total.bytes < size) {
    const platform::IoResult r = file.ReadAt(offset + total.bytes, p + total.bytes, size - total.bytes);
    total.bytes += r.bytes;
    if (!r.ok()) {
      total.os_code = r.os_code;
      break;
    }
    if (r.bytes == 0) break;
  }
  return total;
}

bool LengthsWithinLimits(const FieldDesc& f) {
  if (f.length < 0 || f.decimals < 0) return false;
  if (f.type == 'C') return f.length <= kMaxCharLength;
  return f.length <= kMaxNumericLength && f.decimals <= 255;
}

}  // namespace

long RecordLengthOf(const FieldList& fields) {
  long r = 1;
  for (const FieldDesc& f : fields) r += f.length;
  return r;
}

void AssignOffsets(FieldList& fields) {
  // Fields of lengths 10 and 5 get the offsets 1 and 11, and RecordLengthOf gives 16 for them.
  int offset = 1;
  for (FieldDesc& f : fields) {
    f.offset = offset;
    offset += f.length;
  }
}

TableFile::TableFile(platform::Env& env, Failures& failures, std::string path, std::unique_ptr<platform::File> file)
    : env_(env), failures_(failures), path_(std::move(path)), file_(std::move(file)) {}

TableFile::~TableFile() = default;  // the File closes itself; nothing is written

std::unique_ptr<TableFile> TableFile::Create(platform::Env& env, Failures& failures, const std::string& path,
                                             const FieldList& fields) {
  if (fields.size() > static_cast<std::size_t>(kMaxFields)) {
    RaiseTableFailure(failures, kTooManyFields, OnFile(path));
    return nullptr;
  }
  // The caller's list stays as it is; the cleaned copy is the one checked, written and kept by the
  // table.
  FieldList cleaned = fields;
  for (FieldDesc& f : cleaned) {
    f.name = CleanFieldName(f.name);
    if (f.type == 'C') f.decimals = 0;
    if (!LengthsWithinLimits(f)) return nullptr;
  }
  AssignOffsets(cleaned);
  const long record_length = RecordLengthOf(cleaned);
  // The header stores the record length in 16 bits, so the cast further down relies on this limit.
  if (record_length > kMaxRecordLength) return nullptr;

  // The lock is taken before the old contents are cut, so that a table held
  // open elsewhere is refused rather than emptied under its owner.
  platform::OpenOptions options;
  options.read = true;
  options.write = true;
  options.create = true;
  options.lock = platform::LockMode::kExclusive;
  RetriedFailure failure(failures);
  std::unique_ptr<platform::File> file;
  for (;;) {
    int code = 0;
    file = env.Open(path, options, &code);
    if (file) {
      code = file->Truncate(0);
      if (code == 0) break;
      // A file that opened but could not be cut is closed before the failure is raised, so that no
      // handle is held while the answer is awaited and a retry opens it afresh.
      file.reset();
    }
    if (!failure.Raise(kCreateFailed, OnFile(path, code))) return nullptr;
  }

  std::unique_ptr<TableFile> table(new TableFile(env, failures, path, std::move(file)));
  // A table whose creation stops half-way (a failed write, also one that ends
  // in a quit) is removed rather than left behind as a damaged file.
  struct RemoveUnlessDone {
    platform::Env& env;
    const std::string& path;
    std::unique_ptr<TableFile>& table;
    bool done = false;
    // Runs on an early return and on an exception alike. The handle is closed before the removal,
    // because some systems refuse to remove an open file.
    ~RemoveUnlessDone() {
      if (done || !table) return;
      table->file_.reset();
      env.Remove(path);
    }
  } cleanup{env, path, table};
  table->fields_ = std::move(cleaned);
  table->header_length_ = HeaderLength(static_cast<long>(table->fields_.size()));
  table->record_length_ = record_length;

  DbfHeader header;
  header.date = env.Now().date;
  header.header_length = static_cast<std::uint16_t>(table->header_length_);
  header.record_length = static_cast<std::uint16_t>(record_length);
  EncodeHeader(header, table->header_bytes_);
  const unsigned char end = kEndByte;
  if (!table->WriteAll(0, table->header_bytes_.data(), kHeaderSize)) return nullptr;
  if (!table->WriteAll(static_cast<std::uint64_t>(table->header_length_), &end, 1)) return nullptr;
  if (const int code = table->file_->Truncate(static_cast<std::uint64_t>(table->header_length_) + 1)) {
    RaiseTableFailure(failures, kWriteFailed, OnFile(path, code));
    return nullptr;
  }

  // Room for one descriptor per field and the three closing bytes set after the loop.
  std::vector<unsigned char> block(kDescriptorSize * table->fields_.size() + 3);
  DescriptorBytes descriptor;
  for (std::size_t i = 0; i < table->fields_.size(); ++i) {
    EncodeDescriptor(table->fields_[i], descriptor);
    std::copy(descriptor.begin(), descriptor.end(), block.begin() + static_cast<long>(i * kDescriptorSize));
  }
  block[block.size() - 3] = kDescriptorEnd;
  block[block.size() - 2] = kDescriptorPad;
  block[block.size() - 1] = kEndByte;
  if (!table->WriteAll(kHeaderSize, block.data(), block.size())) return nullptr;

  if (!table->RecomputeCount()) return nullptr;
  // Must come before the return: the guard's destructor runs after the return value is set up, and
  // could otherwise remove the finished file.
  cleanup.done = true;
  return table;
}

std::unique_ptr<TableFile> TableFile::Open(platform::Env& env, Failures& failures, const std::string& path,
                                           bool shared, bool read_only) {
  platform::OpenOptions options;
  options.read = true;
  options.write = !read_only;
  options.lock = shared ? platform::LockMode::kShared : platform::LockMode::kExclusive;
  RetriedFailure failure(failures);
  std::unique_ptr<platform::File> file;
  for (;;) {
    int code = 0;
    file = env.Open(path, options, &code);
    if (file) break;
    if (!failure.Raise(kOpenFailed, OnFile(path, code))) return nullptr;
  }
  std::unique_ptr<TableFile> table(new TableFile(env, failures, path, std::move(file)));
  table->read_only_ = read_only;
  table->shared_ = shared;
  // When this fails, the table is destroyed on return, and its destructor closes the handle.
  if (!table->ReadHeaderAndFields()) return nullptr;
  return table;
}

bool TableFile::ReadHeaderAndFields() {
  RetriedFailure failure(failures_);
  std::vector<unsigned char> slots;
  std::size_t field_count = 0;
  for (;;) {
    // Each retry starts again at byte 0, so the header length and the descriptors that are used
    // come from the same round.
    platform::IoResult r = ReadFully(*file_, 0, header_bytes_.data(), kHeaderSize);
    if (r.bytes < kHeaderSize) {
      if (failure.Raise(kHeaderReadFailed, OnFile(path_, r.os_code))) continue;
      return false;
    }
    if (!IsAcceptedVersion(header_bytes_[0])) {
      if (failure.Raise(kBadVersion, OnFile(path_))) continue;
      return false;
    }
    header_length_ = DecodeU16(&header_bytes_[8]);
    // With the 32-byte header and descriptors of the DBF format, a header length of 98 gives (98 -
    // 32) / 32 = 2 slots; the two bytes left over are ignored. A header length not above
    // kHeaderSize gives no slots.
    const std::size_t slot_count =
        header_length_ > static_cast<long>(kHeaderSize) ? (header_length_ - kHeaderSize) / kDescriptorSize : 0;
    slots.assign(slot_count * kDescriptorSize, 0);
    r = ReadFully(*file_, kHeaderSize, slots.data(), slots.size());
    // Every slot the header length claims is read before the array is looked
    // at: a file that holds fewer bytes is damaged even when a 0x0D comes
    // early among the bytes that are there.
    if (r.bytes < slots.size()) {
      // An OS code means that the read itself failed; without one the file is shorter than its
      // header claims, which is reported as corruption.
      const bool retry = r.os_code != 0 ? failure.Raise(kDescriptorReadFailed, OnFile(path_, r.os_code))
                                        : failure.Raise(kDescriptorsShort, OnFile(path_));
      if (retry) continue;
      return false;
    }
    // The array ends early at the first slot starting with 0x0D.
    field_count = 0;
    while (field_count < slot_count && slots[field_count * kDescriptorSize] != kDescriptorEnd) ++field_count;
    break;
  }

  fields_.clear();
  fields_.reserve(field_count);
  DescriptorBytes descriptor;
  for (std::size_t i = 0; i < field_count; ++i) {
    std::copy_n(slots.begin() + static_cast<long>(i * kDescriptorSize), kDescriptorSize, descriptor.begin());
    FieldDesc field;
    // This kind offers no retry, so the answer is not looked at and the table is refused.
    if (DecodeDescriptor(descriptor, field) != DescriptorStatus::kOk) {
      RaiseTableFailure(failures_, kBadDescriptor, OnFile(path_));
      return false;
    }
    fields_.push_back(std::move(field));
  }
  AssignOffsets(fields_);
  // The record length is summed up from the descriptors; the one stored in the header is not
  // consulted.
  record_length_ = RecordLengthOf(fields_);
  return RecomputeCount();
}

// Takes the count from the file size, so a header with an outdated count does no harm. Both counts
// are set, as at this point every counted record is on disk.
bool TableFile::RecomputeCount() {
  int code = 0;
  const std::int64_t size = file_->Size(&code);
  if (size < 0) {
    RaiseTableFailure(failures_, kRecordReadFailed, OnFile(path_, code));
    return false;
  }
  // The division drops the end byte and an incomplete last record: with a header of 98 bytes,
  // records of 16 and a size of 147, 49 / 16 gives 3 records.
  record_count_ = size > header_length_ ? (size - header_length_) / record_length_ : 0;
  disk_count_ = record_count_;
  return true;
}

std::int64_t TableFile::BlockRecords() const {
  // Larger blocks measured no faster: the kernel's share grew again with
  // writes of a megabyte.
  constexpr std::int64_t kBlockBytes = std::int64_t{1} << 17;
  // Records of 16 bytes give 8192 to a block; records longer than the block size still get a block
  // of one.
  return std::max<std::int64_t>(1, kBlockBytes / record_length_);
}

bool TableFile::ReadRecord(std::int64_t k, char* out) {
  const char* record = nullptr;
  if (!ReadRecordInPlace(k, out, &record)) return false;
  // A record read alone is in out already; only one found in the read-ahead block has to be
  // copied.
  if (record != out) std::memcpy(out, record, static_cast<std::size_t>(record_length_));
  return true;
}

bool TableFile::ReadRecordInPlace(std::int64_t k, char* out, const char** record) {
  // Gathered records are not in the file yet, and disk_count_, which limits the block below, does
  // not include them until they are written.
  if (pending_count_ > 0 && !WritePending()) return false;
  const std::size_t size = static_cast<std::size_t>(record_length_);
  // A count of 0 makes this range empty, which is how the block is marked as holding nothing.
  if (k >= ahead_first_ && k < ahead_first_ + ahead_count_) {
    *record = ahead_.get() + size * static_cast<std::size_t>(k - ahead_first_);
    return true;
  }
  // The records from k on that the file holds, up to a block; a block that
  // cannot be read in full is given up, and the record alone read (and its
  // failure reported) below.
  const std::int64_t count = std::min(BlockRecords(), std::min(disk_count_, record_count_) - k + 1);
  if (count > 1) {
    // Allocated once at the full block size, so that a later, longer run fits too.
    if (!ahead_) ahead_ = std::make_unique<char[]>(size * static_cast<std::size_t>(BlockRecords()));
    // The old block is disowned before the read, since a read that fails half-way may have
    // overwritten part of it.
    ahead_count_ = 0;
    if (ReadRecordBlock(k, count, ahead_.get())) {
      ahead_first_ = k;
      ahead_count_ = count;
      *record = ahead_.get();
      return true;
    }
  }
  const std::uint64_t offset = RecordOffset(k);
  const platform::IoResult r = ReadFully(*file_, offset, out, size);
  if (r.bytes < size) {
    RaiseTableFailure(failures_, kRecordReadFailed, OnFile(path_, r.os_code));
    return false;
  }
  *record = out;
  return true;
}

bool TableFile::ReadRecordBlock(std::int64_t k, std::int64_t count, char* out) {
  if (pending_count_ > 0 && !WritePending()) return false;
  const std::uint64_t offset = RecordOffset(k);
  const std::size_t size = static_cast<std::size_t>(record_length_) * static_cast<std::size_t>(count);
  return ReadFully(*file_, offset, out, size).bytes == size;
}

// True means refused: the failure has been raised here, and the caller only has to return false.
bool TableFile::RefuseReadOnly() {
  if (!read_only_) return false;
  RaiseTableFailure(failures_, kWriteNotAllowed);
  return true;
}

bool TableFile::WriteRecord(std::int64_t k, const char* bytes) {
  if (RefuseReadOnly()) return false;
  const auto length = static_cast<std::size_t>(record_length_);
  // The read-ahead copy is changed along with the record, so that a later read served from the
  // block returns the new bytes.
  if (k >= ahead_first_ && k < ahead_first_ + ahead_count_) {
    std::memcpy(ahead_.get() + length * static_cast<std::size_t>(k - ahead_first_), bytes, length);
  }
  if (pending_count_ > 0) {
    if (k >= pending_first_ && k < pending_first_ + pending_count_) {  // a gathered record written again
      std::memcpy(pending_.get() + length * static_cast<std::size_t>(k - pending_first_), bytes, length);
      return true;
    }
    // The gathered records form one unbroken run. With 101 to 103 gathered, record 104 extends the
    // run, while 106 or 50 has the run written first, as does a full block. After that nothing is
    // pending, and the code below decides afresh between writing in place and starting a new run.
    if (k != pending_first_ + pending_count_ || pending_count_ == pending_capacity_) {
      if (!WritePending()) return false;
    }
  }
  // A record the file holds already is changed in place at once.
  if (pending_count_ == 0 && k <= disk_count_) return WriteAll(RecordOffset(k), bytes, length);
  if (pending_count_ == 0) {
    if (!pending_) {
      pending_capacity_ = BlockRecords();
      pending_ = std::make_unique<char[]>(length * static_cast<std::size_t>(pending_capacity_));
    }
    pending_first_ = k;
  }
  std::memcpy(pending_.get() + length * static_cast<std::size_t>(pending_count_), bytes, length);
  ++pending_count_;
  return true;
}

bool TableFile::WritePending() {
  if (pending_count_ == 0) return true;
  const std::int64_t first = pending_first_;
  const std::int64_t count = pending_count_;
  // Cleared before the write, because WriteAll may leave by exception and the count would then
  // stay set.
  pending_count_ = 0;
  const auto length = static_cast<std::size_t>(record_length_);
  // A failed write ends in a quit or in false: either way the records
  // appended from the first one not written in full on leave the count
  // (records written in place stay counted), and the gathered bytes are
  // dropped, so that the close at the end of the process does not fail on
  // the same write again.
  struct CountOnFailure {
    TableFile& file;
    std::int64_t first;
    std::size_t length;
    std::size_t written = 0;
    bool armed = true;
    ~CountOnFailure() {
      if (!armed) return;
      // Only whole records count: with disk_count_ 100, first 101, 16-byte records and 40 bytes
      // written, 40 / 16 = 2 records arrived, so kept is 102. With nothing written it is 100.
      const std::int64_t kept =
          std::max(file.disk_count_, first + static_cast<std::int64_t>(written / length) - 1);
      file.record_count_ = std::min(file.record_count_, kept);
      file.disk_count_ = std::min(kept, file.record_count_);
    }
  } on_failure{*this, first, length};
  if (!WriteAll(RecordOffset(first), pending_.get(), length * static_cast<std::size_t>(count), &on_failure.written)) {
    return false;
  }
  on_failure.armed = false;
  disk_count_ = std::max(disk_count_, first + count - 1);
  return true;
}

bool TableFile::WriteHeader() {
  if (RefuseReadOnly()) return false;
  // Comes before the end is computed, since a failed write lowers record_count_.
  if (!WritePending()) return false;
  ahead_count_ = 0;  // the count may have gone down (a pack)
  // Records beyond the new count are about to be cut off. Were they still counted as on disk, a
  // later append under the same number would be taken for a change in place.
  disk_count_ = std::min(disk_count_, record_count_);
  // With a header of 98 bytes and three records of 16, the end byte goes to offset 146 and the
  // file is cut to 147 bytes.
  const std::uint64_t end = static_cast<std::uint64_t>(header_length_) +
                            static_cast<std::uint64_t>(record_length_) * static_cast<std::uint64_t>(record_count_);
  const unsigned char end_byte = kEndByte;
  if (!WriteAll(end, &end_byte, 1)) return false;
  if (const int code = file_->Truncate(end + 1)) {
    RaiseTableFailure(failures_, kWriteFailed, OnFile(path_, code));
    return false;
  }
  DbfHeader header;
  header.date = env_.Now().date;
  // A count too large for 32 bits is stored as the largest value; opening the table does not
  // depend on it, as RecomputeCount uses the file size.
  header.record_count = record_count_ > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(record_count_);
  header.header_length = static_cast<std::uint16_t>(header_length_);
  header.record_length = static_cast<std::uint16_t>(record_length_);
  EncodeHeader(header, header_bytes_);
  return WriteAll(0, header_bytes_.data(), kHeaderSize);
}

bool TableFile::WriteAll(std::uint64_t offset, const void* data, std::size_t size, std::size_t* written) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const platform::IoResult r = file_->WriteAt(offset + done, p + done, size - done);
    done += r.bytes;
    // Updated before a failure is raised, so that WritePending's guard knows the progress even
    // when the raise throws.
    if (written != nullptr) *written = done;
    // A write that moves no bytes and reports no error also counts as a failure; otherwise the
    // loop would never end.
    if (!r.ok() || r.bytes == 0) {
      RaiseTableFailure(failures_, kWriteFailed, OnFile(path_, r.ok() ? 112 : r.os_code));
      return false;
    }
  }
  return true;
}

int TableFile::Sync() {
  if (!file_ || read_only_) return 0;
  WritePending();
  return file_->Sync();
}

int TableFile::Close() {
  if (!file_) return 0;
  if (!read_only_) WritePending();
  // The handle is closed even when the sync failed, and the sync's code is then the one returned.
  // Once file_ is reset, a second Close returns 0.
  const int sync_code = read_only_ ? 0 : file_->Sync();
  const int close_code = file_->Close();
  file_.reset();
  return sync_code != 0 ? sync_code : close_code;
}

}  // namespace pm::table
