// The delimited reader: turns the lines of a comma-separated text into
// records laid out for a field list (the deletion flag blank, every field's
// stored text in place), one record per line.
//
// Bytes are read in chunks as long as the longest line the field list can
// produce; a longer line is read across chunks, so memory stays bounded by
// the field list, never by the file. Only CR LF ends a line; a 0x1A that is
// the file's last byte is not data. Values beyond the last field are dropped,
// fields the line does not reach stay blank, and a record exists only when at
// least one byte (a line end included) was read for it.
#pragma once

#include <string>
#include <vector>

#include "table/field.h"
#include "table/transfer.h"
#include "textio/delimited_format.h"

namespace pm::textio {

class DelimitedReader final : public table::RecordSource {
 public:
  // source must outlive the reader. quote is the quote character; when it is
  // the separator itself, a comma at the start of a field opens a quoted
  // field that the next comma closes.
  DelimitedReader(ByteSource& source, const table::FieldList& fields, char quote);

  // Fills record with the next line's record; false at the end of the text.
  bool Next(std::string& record) override;

  std::size_t chunk_size() const { return chunk_.size(); }

 private:
  struct Slot {
    char type;
    int length;
    int decimals;
    std::size_t offset;
  };
  static constexpr int kEnd = -1;      // end of the text
  static constexpr int kLineEnd = -2;  // CR LF, both consumed

  bool Refill();
  int Get() {
    if (pos_ < end_ || Refill()) return static_cast<unsigned char>(chunk_[pos_++]);
    return kEnd;
  }
  int Peek() {
    if (pos_ < end_ || Refill()) return static_cast<unsigned char>(chunk_[pos_]);
    return kEnd;
  }
  // The next character, with CR LF folded into kLineEnd and a final 0x1A
  // into kEnd.
  int ReadChar();
  void Store(const Slot& slot, std::string& record);

  ByteSource& source_;
  std::vector<Slot> slots_;
  std::size_t record_length_ = 1;
  char quote_;
  std::vector<char> chunk_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool source_done_ = false;
  std::string text_;  // the text taken for a non-C field
};

}  // namespace pm::textio
