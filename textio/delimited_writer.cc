/*
 * Turns fixed-width records into delimited text lines for a byte sink. The constructor fixes each
 * field's offset and sizes one buffer, which Put then refills from its start without checking for
 * room. Finish must follow the last Put, because it goes by the line count.
 */
#include "textio/delimited_writer.h"

#include <algorithm>

#include "textio/field_rules.h"

namespace pm::textio {

DelimitedWriter::DelimitedWriter(ByteSink& sink, const table::FieldList& fields, char quote)
    : sink_(sink), quote_(quote) {
  slots_.reserve(fields.size());
  std::size_t room = 2;  // the line end
  for (const table::FieldDesc& f : fields) {
    // The total starts at 1, so lengths 10 and 5 give offsets 1 and 11 and a 16-byte record.
    slots_.push_back({f.type, f.length, f.decimals, record_length_});
    record_length_ += static_cast<std::size_t>(f.length);
    // A C field of length 10 adds 23: 20 for doubled quotes, 2 enclosing, 1 separator.
    room += FieldTextRoom(f.type, f.length, f.decimals) + 1;  // and its separator
  }
  line_.resize(std::max(room, LongestLine(fields)));
}

bool DelimitedWriter::Put(std::string_view record, bool deleted) {
  if (deleted) return true;
  if (record.size() < record_length_) return false;  // not a record of this field list
  char* const begin = line_.data();
  char* w = begin;
  for (const Slot& slot : slots_) {
    if (slot.type == 'M') continue;  // no text and no separator
    if (w != begin) *w++ = kSeparator;
    w = PutFieldText(slot.type, slot.decimals, record.substr(slot.offset, static_cast<std::size_t>(slot.length)),
                     quote_, w);
  }
  *w++ = '\r';
  *w++ = '\n';
  const auto size = static_cast<std::size_t>(w - begin);
  const platform::IoResult r = sink_.Write(begin, size);
  if (!r.ok() || r.bytes != size) {
    os_code_ = r.ok() ? 112 : r.os_code;  // a short write without a code: the disk is full
    return false;
  }
  // Counted only after a complete write; Finish relies on this.
  ++lines_;
  return true;
}

bool DelimitedWriter::Finish() {
  if (lines_ == 0) return true;
  const platform::IoResult r = sink_.Write(&kTextEndByte, 1);
  if (!r.ok() || r.bytes != 1) {
    os_code_ = r.ok() ? 112 : r.os_code;
    return false;
  }
  return true;
}

}  // namespace pm::textio
