// The delimited writer: one line per record handed to it, built in one
// buffer and written with one write; deleted records give no line. Finish
// adds the end byte 0x1A when at least one line was written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "table/field.h"
#include "table/transfer.h"
#include "textio/delimited_format.h"

namespace pm::textio {

class DelimitedWriter final : public table::RecordSink {
 public:
  // sink must outlive the writer; quote encloses C values.
  DelimitedWriter(ByteSink& sink, const table::FieldList& fields, char quote);

  // Writes the line of record unless deleted. false when the line was not
  // written completely (os_code() then holds the OS code).
  bool Put(std::string_view record, bool deleted) override;
  // Writes the end byte after at least one line. false when it failed.
  bool Finish();

  std::size_t lines_written() const { return lines_; }
  int os_code() const { return os_code_; }

 private:
  struct Slot {
    char type;
    int length;
    int decimals;
    std::size_t offset;
  };

  ByteSink& sink_;
  std::vector<Slot> slots_;
  std::size_t record_length_ = 1;
  char quote_;
  std::string line_;  // room for the longest line
  std::size_t lines_ = 0;
  int os_code_ = 0;
};

}  // namespace pm::textio
