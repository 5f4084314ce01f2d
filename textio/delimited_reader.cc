#include "textio/delimited_reader.h"

#include <algorithm>
#include <cstring>

#include "table/number_text.h"

namespace pm::textio {
namespace {

// A floor on the chunk so that a table of a few narrow fields is not read a
// handful of bytes per call; memory stays bounded either way.
constexpr std::size_t kMinChunk = 4096;

}  // namespace

DelimitedReader::DelimitedReader(ByteSource& source, const table::FieldList& fields, char quote)
    : source_(source),
      quote_(quote),
      // A digit as the quote character would make digits open fields.
      counts_fast_(!(quote >= '0' && quote <= '9')),
      chunk_(std::max(LongestLine(fields), kMinChunk)) {
  slots_.reserve(fields.size());
  for (const table::FieldDesc& f : fields) {
    slots_.push_back({f.type, f.length, f.decimals, record_length_, CountsFor(f)});
    record_length_ += static_cast<std::size_t>(f.length);
  }
}

const CountTexts* DelimitedReader::CountsFor(const table::FieldDesc& f) {
  if ((f.type != 'N' && f.type != 'F') || f.length <= 0 || f.length > CountTexts::kMaxLength) return nullptr;
  for (const auto& c : count_texts_) {
    if (c->length() == f.length && c->decimals() == f.decimals) return c.get();
  }
  if (count_texts_.size() >= kMaxCountShapes) return nullptr;
  count_texts_.push_back(std::make_unique<CountTexts>(f.length, f.decimals));
  return count_texts_.back().get();
}

bool DelimitedReader::Refill() {
  if (source_done_) return false;
  // Keep the bytes not read yet at the front, then fill the rest.
  std::memmove(chunk_.data(), chunk_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  const platform::IoResult r = source_.Read(chunk_.data() + end_, chunk_.size() - end_);
  // A read failure ends the text like its end would: what was read stands.
  if (r.bytes == 0) source_done_ = true;
  end_ += r.bytes;
  return pos_ < end_;
}

DelimitedReader::FastCount DelimitedReader::TakeCount(const Slot& slot, char* out) {
  // The count's first digit was just read, so it is the byte before pos_.
  const char* first = chunk_.data() + pos_ - 1;
  const char* end = chunk_.data() + end_;
  const char* p = first + 1;
  int v = *first - '0';
  while (p < end && p - first < 5 && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
  const auto digits = static_cast<std::size_t>(p - first);
  if (p == end || digits > static_cast<std::size_t>(slot.length) || v >= CountTexts::kCount) return FastCount::kNo;
  if (*p == kSeparator) {
    slot.counts->StoreCount(v, out);
    pos_ = static_cast<std::size_t>(p + 1 - chunk_.data());
    return FastCount::kSeparator;
  }
  if (*p == '\r' && p + 1 < end && p[1] == '\n') {
    slot.counts->StoreCount(v, out);
    pos_ = static_cast<std::size_t>(p + 2 - chunk_.data());
    return FastCount::kLineEnd;
  }
  if (*p == '\n') {
    slot.counts->StoreCount(v, out);
    pos_ = static_cast<std::size_t>(p + 1 - chunk_.data());
    return FastCount::kLineEnd;
  }
  return FastCount::kNo;
}

void DelimitedReader::Store(const Slot& slot, std::string& record) {
  char* out = record.data() + slot.offset;
  switch (slot.type) {
    case 'C':
      break;  // taken straight into the record
    case 'N':
    case 'F':
      if (long_) {
        table::NumberToFieldText(long_number_.Value(0), slot.length, slot.decimals, out);
      } else if (slot.counts == nullptr || !slot.counts->Store(text(), out)) {
        StoreNumberText(text(), slot.length, slot.decimals, out);
      }
      break;
    case 'L':
      if (slot.length > 0) out[0] = LogicalFromText(text()) ? 'T' : 'F';
      break;
    case 'D':
      StoreDateText(text(), slot.length, out);
      break;
    default:
      break;  // types the text form does not carry stay blank
  }
}

bool DelimitedReader::Next(std::string& record) {
  int c = ReadChar();
  if (c == kEnd) return false;
  record.assign(record_length_, ' ');
  bool line_done = false;
  for (const Slot& slot : slots_) {
    if (slot.type == 'M') continue;  // a memo takes no column
    if (slot.counts != nullptr && c >= '0' && c <= '9' && counts_fast_) {
      const FastCount fast = TakeCount(slot, record.data() + slot.offset);
      if (fast == FastCount::kSeparator) {
        c = ReadChar();
        continue;
      }
      if (fast == FastCount::kLineEnd) {
        line_done = true;
        break;
      }
    }
    while (c == ' ') c = ReadChar();
    int stop = kSeparator;
    if (c == static_cast<unsigned char>(quote_)) {
      stop = static_cast<unsigned char>(quote_);
      c = ReadChar();
    }
    const bool is_text = slot.type == 'C';
    const auto width = static_cast<std::size_t>(slot.length);
    char* out = record.data() + slot.offset;
    std::size_t taken = 0;
    bool at_separator = false;
    bool pending = true;  // c is read but not dealt with yet
    text_length_ = 0;
    whole_number_ = slot.type == 'N' || slot.type == 'F';
    long_ = false;
    for (;;) {
      if (c == kEnd || c == kLineEnd) {
        line_done = true;
        break;
      }
      if (c == stop && stop != kSeparator && Peek() == stop) {
        // Two quote characters inside a quoted field: one quote, as data.
        ++pos_;
      } else if (c == stop) {
        at_separator = c == kSeparator;
        pending = false;
        break;
      }
      if (is_text) {
        if (taken < width) out[taken++] = static_cast<char>(c);  // the rest is dropped
      } else if (whole_number_) {
        // A number is read whole, however long its text: a text longer
        // than the field is converted as the number it is, never cut.
        const char byte = static_cast<char>(c);
        Keep(&byte, 1);
        TakePlainRun(stop, end_ - pos_);
      } else {
        if (taken >= width) break;
        if (text_length_ < text_.size()) text_[text_length_++] = static_cast<char>(c);
        if (++taken >= width) {
          pending = false;
          break;
        }
        taken += TakePlainRun(stop, width - taken);
        if (taken >= width) {
          pending = false;
          break;
        }
      }
      c = ReadChar();
    }
    Store(slot, record);
    if (line_done) break;
    if (!at_separator) {
      // Read on up to and including the next separator.
      if (!pending) c = ReadChar();
      while (c != kSeparator && c != kEnd && c != kLineEnd) c = ReadChar();
      if (c != kSeparator) {
        line_done = true;
        break;
      }
    }
    c = ReadChar();
  }
  // Values beyond the last field are dropped with the rest of the line.
  while (!line_done && c != kEnd && c != kLineEnd) c = ReadChar();
  return true;
}

}  // namespace pm::textio
