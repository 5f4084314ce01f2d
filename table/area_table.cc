#include "table/area_table.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "table/dbf_header.h"
#include "table/number_text.h"
#include "table/table_failures.h"

namespace pm::table {

namespace {

bool IsNumericType(char type) { return type == 'N' || type == 'F'; }

}  // namespace

AreaTable::AreaTable(Failures& failures, std::unique_ptr<TableFile> file, std::string alias)
    : failures_(failures),
      file_(std::move(file)),
      alias_(std::move(alias)),
      index_(file_->fields()),
      read_only_(file_->read_only()) {
  for (const FieldDesc& field : file_->fields()) {
    FieldSlot slot{field.offset, field.length, field.type, IsNumericType(field.type), 0};
    if (slot.numeric_type) {
      const NumericFieldShape shape(field.length, field.decimals);
      std::size_t at = 0;
      while (at < shapes_.size() && !(shapes_[at].length() == shape.length() && shapes_[at].decimals() == shape.decimals())) {
        ++at;
      }
      if (at == shapes_.size()) shapes_.push_back(shape);
      slot.shape = static_cast<std::uint16_t>(at);
    }
    slots_.push_back(slot);
  }
  GoTo(1);
}

void AreaTable::WriteBuffer() {
  if (!changed_) return;
  // A failed write ends in a quit (its failure offers nothing else). The
  // record is then given up: an appended record that never reached the disk
  // leaves the count, so that the close at the end of the process ends the
  // file after the records that are there instead of failing on the same
  // write again (a full disk or a file-size limit stays full). Were the
  // failure ever passed over, the flag is cleared too, so that the buffer
  // cannot land on the record the position moves to.
  struct GiveUpOnQuit {
    AreaTable& table;
    bool armed = true;
    ~GiveUpOnQuit() {
      if (armed) table.AbandonBuffer();
    }
  } give_up{*this};
  file_->WriteRecord(recno_, buffer_.data());
  give_up.armed = false;
  changed_ = false;
  appended_unwritten_ = false;
}

void AreaTable::AbandonBuffer() {
  changed_ = false;
  // The file may have taken earlier appended records off the count already
  // (their gathered write failed).
  if (appended_unwritten_ && recno_ >= file_->record_count()) {
    file_->set_record_count(std::min(file_->record_count(), recno_ - 1));
    header_due_ = true;
    GoEnd(false);
  }
  appended_unwritten_ = false;
}

void AreaTable::GoEnd(bool bof) {
  recno_ = file_->record_count() + 1;
  eof_ = true;
  bof_ = bof;
  positioned_ = false;
  buffer_.assign(static_cast<std::size_t>(file_->record_length()), ' ');
  view_ = nullptr;
  loaded_ = true;
}

void AreaTable::GoTo(std::int64_t k) {
  WriteBuffer();
  if (k < 1 || k > file_->record_count()) {
    GoEnd(true);
    return;
  }
  if (!(positioned_ && loaded_ && k == recno_)) loaded_ = false;
  recno_ = k;
  eof_ = false;
  bof_ = false;
  positioned_ = true;
}

void AreaTable::Skip(std::int64_t count) {
  if (!positioned_ && count >= 0) return;  // the end position stays
  const std::int64_t target = recno_ + count;
  if (target > file_->record_count()) {
    WriteBuffer();
    GoEnd(false);
  } else if (target < 1) {
    GoTo(1);
    bof_ = true;
  } else {
    GoTo(target);
  }
}

void AreaTable::Load() {
  if (loaded_) return;
  loaded_ = true;
  view_ = nullptr;
  buffer_.resize(static_cast<std::size_t>(file_->record_length()));
  const char* record = nullptr;
  if (!file_->ReadRecordInPlace(recno_, buffer_.data(), &record)) {
    std::fill(buffer_.begin(), buffer_.end(), ' ');
  } else if (record != buffer_.data()) {
    view_ = record;
  }
}

void AreaTable::Own() {
  if (view_ == nullptr) return;
  std::memcpy(buffer_.data(), view_, buffer_.size());
  view_ = nullptr;
}

std::string_view AreaTable::Record() {
  Load();
  return std::string_view(Bytes(), buffer_.size());
}

bool AreaTable::RefuseChange() {
  if (!file_->read_only()) return false;
  RaiseTableFailure(failures_, kWriteNotAllowed);
  return true;
}

bool AreaTable::Append() { return AppendRecord({}); }

bool AreaTable::AppendRecord(std::string_view bytes) {
  if (RefuseChange()) return false;
  WriteBuffer();
  const std::int64_t n = file_->record_count() + 1;
  file_->set_record_count(n);
  const auto length = static_cast<std::size_t>(file_->record_length());
  const std::size_t given = std::min(bytes.size(), length);
  buffer_.resize(length);
  view_ = nullptr;
  if (given > 0) std::memcpy(buffer_.data(), bytes.data(), given);
  std::memset(buffer_.data() + given, ' ', length - given);
  recno_ = n;
  eof_ = false;
  bof_ = false;
  positioned_ = true;
  loaded_ = true;
  changed_ = true;
  appended_unwritten_ = true;
  header_due_ = true;
  return true;
}

void AreaTable::SetRecord(std::string_view bytes) {
  if (!positioned_) return;
  Load();
  Own();
  std::memcpy(buffer_.data(), bytes.data(), std::min(bytes.size(), buffer_.size()));
  changed_ = true;
}

char* AreaTable::AppendedRecord() {
  if (!positioned_) return nullptr;
  Load();
  Own();
  changed_ = true;
  return buffer_.data();
}

void AreaTable::Delete() {
  if (!positioned_) return;
  if (RefuseChange()) return;
  Load();
  Own();
  buffer_[0] = kDeletedFlag;
  changed_ = true;
}

bool AreaTable::Deleted() {
  if (!positioned_) return false;
  Load();
  return Bytes()[0] == kDeletedFlag;
}

void AreaTable::Pack() {
  if (file_->shared()) {
    RaiseTableFailure(failures_, kExclusiveRequired);
    return;
  }
  if (RefuseChange()) return;
  WriteBuffer();
  const std::int64_t n = file_->record_count();
  const auto length = static_cast<std::size_t>(file_->record_length());
  std::int64_t kept = 0;
  buffer_.resize(length);
  view_ = nullptr;
  loaded_ = false;  // the buffer serves as the copy buffer below
  // A kept record moves down to its new number; records before the first
  // marked one stay where they are.
  const auto keep = [&](std::int64_t k, const char* record) {
    if (record[0] == kDeletedFlag) return true;
    ++kept;
    return kept == k || file_->WriteRecord(kept, record);
  };
  // Read in blocks of about a megabyte; a block that cannot be read in full
  // is read record by record, so that a read failure is reported at the
  // record where it lies, after the records before it were packed.
  const std::int64_t per_block = std::max<std::int64_t>(1, static_cast<std::int64_t>((std::size_t{1} << 20) / length));
  std::vector<char> block;
  for (std::int64_t first = 1; first <= n;) {
    const std::int64_t count = std::min(per_block, n - first + 1);
    block.resize(length * static_cast<std::size_t>(count));
    if (count > 1 && file_->ReadRecordBlock(first, count, block.data())) {
      for (std::int64_t j = 0; j < count; ++j) {
        if (!keep(first + j, block.data() + length * static_cast<std::size_t>(j))) return;
      }
    } else {
      for (std::int64_t k = first; k < first + count; ++k) {
        if (!file_->ReadRecord(k, buffer_.data())) return;
        if (!keep(k, buffer_.data())) return;
      }
    }
    first += count;
  }
  if (kept != n) {
    file_->set_record_count(kept);
    header_due_ = true;  // stays set if the write below ends in a quit
    file_->WriteHeader();
    header_due_ = false;
  }
  GoTo(1);
}

Value AreaTable::GetAny(int position) {
  const FieldSlot& slot = slots_[static_cast<std::size_t>(position)];
  if (!loaded_) Load();
  const std::string_view text(Bytes() + slot.offset, static_cast<std::size_t>(slot.length));
  if (slot.numeric_type) return shapes_[slot.shape].Read(text.data());
  if (slot.type == 'L') {
    const char c = text.empty() ? ' ' : text[0];
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
  }
  if (slot.type == 'C') return std::string(text);
  // Dates, memos and the other types of tables written elsewhere are stepped
  // over but not interpreted: their value is no text (nor a number), so
  // text operations on it fail as they do on a number.
  return Nil{};
}

void AreaTable::RaiseWidth(int position) {
  RaiseTableFailure(failures_, kDataWidth, OnOperation(fields()[static_cast<std::size_t>(position)].name));
}

void AreaTable::PutAny(int position, const Value& value) {
  if (!positioned_) return;  // the end position takes no values
  if (read_only_ && RefuseChange()) return;
  if (!loaded_) Load();
  Own();
  const FieldSlot& slot = slots_[static_cast<std::size_t>(position)];
  char* out = buffer_.data() + slot.offset;
  if (slot.numeric_type) {
    const Number* number = std::get_if<Number>(&value);
    if (number == nullptr) {
      RaiseTableFailure(failures_, kDataType, OnOperation(fields()[static_cast<std::size_t>(position)].name));
      return;
    }
    changed_ = true;
    // On overflow the field already holds asterisks, which are written with
    // the record whatever the answer.
    if (!shapes_[slot.shape].Write(*number, out)) RaiseWidth(position);
    return;
  }
  const FieldDesc& field = fields()[static_cast<std::size_t>(position)];
  if (field.type == 'L' && IsLogical(value)) {
    if (field.length > 0) out[0] = std::get<bool>(value) ? 'T' : 'F';
    changed_ = true;
    return;
  }
  if (!IsText(value)) {
    RaiseTableFailure(failures_, kDataType, OnOperation(field.name));
    return;
  }
  const std::string& text = std::get<std::string>(value);
  const std::size_t length = static_cast<std::size_t>(field.length);
  const std::size_t copied = std::min(text.size(), length);
  std::memcpy(out, text.data(), copied);
  std::memset(out + copied, ' ', length - copied);
  changed_ = true;
}

void AreaTable::Flush() {
  WriteBuffer();
  if (header_due_) {
    file_->WriteHeader();
    header_due_ = false;
  }
  file_->Sync();
}

void AreaTable::Close() {
  // As Flush, with the one sync that closing the file does.
  WriteBuffer();
  if (header_due_) {
    file_->WriteHeader();
    header_due_ = false;
  }
  file_->Close();
}

}  // namespace pm::table
