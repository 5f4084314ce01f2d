// The delimited reader: turns the lines of a comma-separated text into
// records laid out for a field list (the deletion flag blank, every field's
// stored text in place), one record per line.
//
// Bytes are read in chunks as long as the longest line the field list can
// produce; a longer line is read across chunks, so memory stays bounded by
// the field list, never by the file. A number is read whole, whatever the
// length of its text, and stored as the number it is (asterisks when it does
// not fit its field); a C field keeps its first n bytes, an L or D field reads
// its first n. CR LF ends a line, and so does a LF alone (files written on
// Linux and macOS); a CR alone is data. A 0x1A that is the file's last byte
// is not data. Within a quoted field two quote characters stand for one
// (unless the quote character is the separator). Values beyond the last field are dropped,
// fields the line does not reach stay blank, and a record exists only when at
// least one byte (a line end included) was read for it.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/field.h"
#include "table/number_scan.h"
#include "table/transfer.h"
#include "textio/delimited_format.h"
#include "textio/field_rules.h"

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
    const CountTexts* counts = nullptr;  // N fields of a common shape
  };
  static constexpr std::size_t kMaxCountShapes = 8;
  static constexpr int kEnd = -1;      // end of the text
  static constexpr int kLineEnd = -2;  // CR LF (both consumed) or LF

  const CountTexts* CountsFor(const table::FieldDesc& f);
  // The common case of a matrix in one step: a plain count followed by the
  // separator or the line end, all in the chunk, into an N field that holds
  // it. Gives the same record as the general take; kNo leaves everything
  // to it.
  enum class FastCount { kNo, kSeparator, kLineEnd };
  FastCount TakeCount(const Slot& slot, char* out);
  bool Refill();
  int Get() {
    if (pos_ < end_ || Refill()) return static_cast<unsigned char>(chunk_[pos_++]);
    return kEnd;
  }
  int Peek() {
    if (pos_ < end_ || Refill()) return static_cast<unsigned char>(chunk_[pos_]);
    return kEnd;
  }
  // The next character, with CR LF and LF folded into kLineEnd and a final
  // 0x1A into kEnd.
  int ReadChar() {
    const int c = Get();
    if (c == '\n') return kLineEnd;
    if (c == '\r') {
      if (Peek() == '\n') {
        ++pos_;
        return kLineEnd;
      }
    } else if (c == kTextEndByte) {
      if (Peek() == kEnd) return kEnd;
    }
    return c;
  }
  // Takes up to limit ordinary bytes of the chunk into the text at once
  // (the fast form of the take loop); returns how many.
  std::size_t TakePlainRun(int stop, std::size_t limit) {
    const char* begin = chunk_.data() + pos_;
    const std::size_t available = std::min(limit, end_ - pos_);
    std::size_t k = 0;
    while (k < available) {
      const auto b = static_cast<unsigned char>(begin[k]);
      if (b == stop || b == '\r' || b == '\n' || b == kTextEndByte) break;
      ++k;
    }
    Keep(begin, k);
    pos_ += k;
    return k;
  }
  // Adds bytes to the text taken for a non-C field. The text holds at most
  // its buffer; a number text longer than that is read on by long_number_,
  // so that it is converted whole.
  void Keep(const char* bytes, std::size_t n) {
    const std::size_t room = text_.size() - text_length_;
    const std::size_t keep = std::min(n, room);
    std::memcpy(text_.data() + text_length_, bytes, keep);
    text_length_ += keep;
    if (keep == n || !whole_number_) return;
    if (!long_) {
      long_ = true;
      long_number_ = table::NumberScan{};
      long_number_.Feed(text());
    }
    long_number_.Feed(std::string_view(bytes + keep, n - keep));
  }
  std::string_view text() const { return {text_.data(), text_length_}; }
  void Store(const Slot& slot, std::string& record);

  ByteSource& source_;
  std::vector<Slot> slots_;
  std::size_t record_length_ = 1;
  char quote_;
  bool counts_fast_;
  std::vector<char> chunk_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool source_done_ = false;
  // The text taken for a non-C field. An L or D field takes at most its
  // length; a number is taken whole, its first bytes here and, when it is
  // longer than the buffer, its value in long_number_.
  std::array<char, 256> text_{};
  std::size_t text_length_ = 0;
  bool whole_number_ = false;  // the field being read is N or F
  bool long_ = false;          // its text did not fit the buffer
  table::NumberScan long_number_;
  std::vector<std::unique_ptr<CountTexts>> count_texts_;
};

}  // namespace pm::textio
