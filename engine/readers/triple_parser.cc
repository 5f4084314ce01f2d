/*
 * Turns chunks of text into row,column,count triples and hands them on as ordered, merged rows.
 * Feed cuts the chunks into lines, keeping an unfinished one in pending_ for the next call, and
 * Line passes each to ReadTriple. From there a triple goes either to handler_ or into triples_,
 * its keys replaced by small ids. After the last Feed comes FinishHanded with a handler, or Finish
 * without one. The first fault sets failed_, and from then on Feed and both finishing calls return
 * false.
 */
#include "engine/readers/triple_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

#include "engine/readers/quoted_field.h"

namespace pm::engine {
namespace {

// A line longer than this is no triple (a binary file, a grid of numbers).
constexpr std::size_t kMaxLineBytes = 65536;

// Plain comparisons, so a byte above 0x7F is simply no digit and no locale plays a part.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Sets no limit on the length, so a number may be too large for an integer type; signs, points and
// empty text make it no number.
bool IsNumber(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

}  // namespace

// Quotes a piece of input for a message: at most 40 bytes, control bytes in hex, so a tab appears
// as \x09.
std::string Shown(std::string_view text) {
  std::string out = "\"";
  const std::size_t kept = std::min<std::size_t>(text.size(), 40);
  for (std::size_t i = 0; i < kept; ++i) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // would be escaped as control bytes.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > kept) out += "...";
  return out + "\"";
}

// Whole numbers in digits compared by value (leading zeros aside), equal
// values by their text.
bool NumberLess(std::string_view a, std::string_view b) {
  // Digits are compared as text because they may not fit an integer: the longer one without its
  // zeros is larger, so 9 < 10. For 007 and 7 the text decides, 007 first; different texts never
  // tie, which keeps the order fixed under an unstable sort.
  const std::size_t za = std::min(a.find_first_not_of('0'), a.size());
  const std::size_t zb = std::min(b.find_first_not_of('0'), b.size());
  const std::size_t la = a.size() - za;
  const std::size_t lb = b.size() - zb;
  if (la != lb) return la < lb;
  const int c = a.substr(za, la).compare(b.substr(zb, lb));
  if (c != 0) return c < 0;
  return a < b;
}

bool IsKeyNumber(std::string_view text) { return IsNumber(text); }

// A new key's id is its index in texts. That array is shared with the keys Id adds directly, so
// ids run on across both ways in.
std::uint32_t TripleParser::Keys::Insert(std::string_view text) {
  auto [it, inserted] = ids.try_emplace(std::string(text), static_cast<std::uint32_t>(texts.size()));
  if (inserted) {
    texts.emplace_back(text);
    all_numbers = all_numbers && IsNumber(text);
  }
  return it->second;
}

// Short numbers without leading zeros are looked up by value in by_number, other keys by text in
// ids. 007 goes by text and so stays a different key from 7.
std::uint32_t TripleParser::Keys::Id(std::string_view text) {
  // Runs of lines with the same key skip both lookups.
  if (has_last && text == last_text) return last_id;
  std::uint32_t id;
  std::uint32_t value = 0;
  // Nine digits at most keep value within 32 bits. When a character is no digit, value is
  // meaningless, but plain is then false and it goes unused.
  const bool plain = !text.empty() && text.size() <= 9 && (text[0] != '0' || text.size() == 1) &&
                     std::all_of(text.begin(), text.end(), [&value](char c) {
                       value = value * 10 + static_cast<std::uint32_t>(c - '0');
                       return IsDigit(c);
                     });
  // The table stays within a few times the number of keys.
  const std::size_t room = 4 * texts.size() + (std::size_t{1} << 21);
  // With no keys yet, 5000000 is beyond the room of 2097152 and goes to ids; it would fit once
  // there are 725713 keys. The room never shrinks, so a number once in the table is always found
  // there.
  if (plain && (value < by_number.size() || value < room)) {
    if (value >= by_number.size()) by_number.resize(std::max<std::size_t>(value + 1, std::min(room, 2 * by_number.size())), 0);
    std::uint32_t& slot = by_number[value];
    // A slot holds the id plus 1, as 0 marks a number not seen.
    if (slot == 0) {
      // New, or listed by text while it was beyond the table.
      slot = (ids.empty() ? [&] {
        texts.emplace_back(text);
        return static_cast<std::uint32_t>(texts.size() - 1);
      }() : Insert(text)) + 1;
    }
    id = slot - 1;
  } else {
    id = Insert(text);
  }
  has_last = true;
  last_text.assign(text);
  last_id = id;
  return id;
}

// Maps each id to its place in the final order: by value when all keys are numbers, else by first
// appearance. Keys 30, 10, 20 have ids 0, 1, 2; by_position is 1, 2, 0 and the result 2, 0, 1.
std::vector<std::uint32_t> TripleParser::Keys::Positions() const {
  std::vector<std::uint32_t> by_position(texts.size());
  if (ids.empty()) {
    // Every key is a plain number in the table: in order of value.
    std::size_t p = 0;
    for (const std::uint32_t slot : by_number) {
      if (slot != 0) by_position[p++] = slot - 1;
    }
  } else {
    std::iota(by_position.begin(), by_position.end(), 0u);
  }
  if (all_numbers && !ids.empty()) {
    std::sort(by_position.begin(), by_position.end(),
              [this](std::uint32_t a, std::uint32_t b) { return NumberLess(texts[a], texts[b]); });
  }
  std::vector<std::uint32_t> position(texts.size());
  for (std::size_t p = 0; p < by_position.size(); ++p) position[by_position[p]] = static_cast<std::uint32_t>(p);
  return position;
}

// Returns false so that callers can return it directly. The fault gets the current line_, so
// callers set line_ first when it belongs elsewhere.
bool TripleParser::Fail(std::string what) {
  failed_ = true;
  error_.line = line_;
  error_.column = 0;
  error_.what = std::move(what);
  return false;
}

std::string ReadTriple(std::string_view line, bool first_line, TripleFields* out) {
  if (first_line && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  if (line.empty()) return "empty line: every line must hold one triple row,column,count";
  // Feed has already removed the CR of a CR LF, so one still here stands alone, also at the end of
  // a last line without LF.
  if (line.find('\r') != std::string_view::npos) {
    return "a carriage return (CR) is not followed by a line feed (LF)";
  }

  // The fields as they stand in the line; a quoted one unquoted into `quoted`.
  std::string_view fields[3];
  std::size_t count = 0;
  std::size_t pos = 0;
  for (;;) {
    // Tested before reading, as fields and quoted have no fourth place; a comma after the third
    // field also ends here.
    if (count == 3) {
      return "the line has more than three fields; a triple is row,column,count "
             "(a key that holds a comma goes between double quotes)";
    }
    const FieldFault fault = ReadField(line, &pos, &out->quoted[count], &fields[count]);
    ++count;
    if (fault == FieldFault::kQuoteNotClosed) {
      return "field " + std::to_string(count) + ": the closing double quote is missing";
    }
    if (fault == FieldFault::kTextAfterQuote) {
      return "field " + std::to_string(count) + ": text after the closing double quote";
    }
    if (pos == line.size()) break;
    ++pos;  // the comma
  }
  if (count < 3) {
    return "the line has " + std::to_string(count) + (count == 1 ? " field" : " fields") +
           "; a triple has three: row,column,count";
  }
  if (fields[0].empty()) return "field 1: the row key is empty";
  if (fields[1].empty()) return "field 2: the column key is empty";

  const std::string_view text = fields[2];
  if (!IsNumber(text)) {
    if (text.size() > 1 && text[0] == '-' && IsNumber(text.substr(1))) {
      return "field 3: negative count " + Shown(text) + ": counts must be 0 or more";
    }
    return "field 3: " + (text.empty() ? std::string("the count is empty") : "value " + Shown(text) + " is not a count") +
           ": a count is a whole number of digits 0-9";
  }
  // The limit is tested after every digit, so value stays below kMaxCount * 10 + 10 and cannot
  // overflow, however many digits follow.
  std::uint64_t value = 0;
  for (const char c : text) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > kMaxCount) {
      return "field 3: count " + Shown(text) + " is larger than the largest count accepted, 4294967295";
    }
  }
  out->row = fields[0];
  out->column = fields[1];
  out->count = static_cast<std::uint32_t>(value);
  return "";
}

// With a handler nothing is stored, and a non-empty text it returns becomes the fault of this
// line.
bool TripleParser::Line(std::string_view line) {
  TripleFields triple;
  if (std::string fault = ReadTriple(line, line_ == 1, &triple); !fault.empty()) return Fail(std::move(fault));
  if (handler_) {
    ++handed_;
    if (std::string fault = handler_(triple); !fault.empty()) return Fail(std::move(fault));
    return true;
  }
  const std::uint32_t row = rows_.Id(triple.row);
  const std::uint32_t column = columns_.Id(triple.column);
  // The keys are registered before this test, so a row or column with only zero counts still
  // appears in the result.
  if (triple.count != 0) triples_.push_back({row, column, triple.count});
  return true;
}

bool TripleParser::Feed(const char* data, std::size_t n) {
  if (failed_) return false;
  if (n > 0) any_byte_ = true;
  const char* p = data;
  const char* const end = data + n;
  // The first end byte of the chunk, looked for once: lines before it need
  // no look of their own.
  const char* const first_end_byte = static_cast<const char*>(std::memchr(data, 0x1A, n));
  while (p < end) {
    // The flag outlives the call, so data arriving in a later chunk is caught too.
    if (end_byte_seen_) return Fail("the end-of-file byte 0x1A is followed by more data");
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = lf != nullptr ? lf : end;
    // Lines that are too long also fail this test and get their message further down.
    if (pending_.empty() && lf != nullptr && (first_end_byte == nullptr || first_end_byte > lf) &&
        static_cast<std::size_t>(lf - p) <= kMaxLineBytes) {
      // A whole line within the chunk: read where it stands.
      std::string_view line(p, static_cast<std::size_t>(lf - p));
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!Line(line)) return false;
      ++line_;
      p = lf + 1;
      continue;
    }
    if (const void* sub = first_end_byte != nullptr && first_end_byte < stop
                              ? std::memchr(p, 0x1A, static_cast<std::size_t>(stop - p))
                              : nullptr) {
      // Allowed only as the very last byte of the file.
      const char* at = static_cast<const char*>(sub);
      pending_.append(p, at);
      end_byte_seen_ = true;
      p = at + 1;
      continue;
    }
    pending_.append(p, stop);
    if (pending_.size() > kMaxLineBytes) {
      return Fail("the line is longer than " + std::to_string(kMaxLineBytes) + " bytes: it is no triple");
    }
    if (lf == nullptr) break;
    // Removed only once the LF is here, since CR and LF may come in different chunks.
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    if (!Line(pending_)) return false;
    pending_.clear();
    ++line_;
    p = lf + 1;
  }
  return true;
}

// The + 1 covers a last line without a line end: for the 5 bytes of 1,2,3 the division gives 0.
void TripleParser::ExpectBytes(std::uint64_t bytes) {
  // A triple line takes 6 bytes at least ("1,2,3" and a line end). Room
  // reserved and never used costs address space only; without it, the
  // triples are grown as they come.
  const std::uint64_t most = std::min<std::uint64_t>(bytes / 6 + 1, std::uint64_t{1} << 26);
  try {
    triples_.reserve(static_cast<std::size_t>(most));
  } catch (const std::bad_alloc&) {
  }
}

bool TripleParser::FinishHanded() {
  if (failed_) return false;
  if (!pending_.empty()) {
    if (!Line(pending_)) return false;
    pending_.clear();
  }
  // Counts calls of the handler, since rows_ and columns_ stay empty in this mode.
  if (handed_ == 0) {
    line_ = 1;
    return Fail(any_byte_ ? "the file holds no triple" : "the file is empty: no triples");
  }
  return true;
}

bool TripleParser::Finish(RowSink& sink) {
  if (failed_) return false;
  if (!pending_.empty()) {
    if (!Line(pending_)) return false;
    pending_.clear();
  }
  if (rows_.texts.empty()) {
    line_ = 1;
    return Fail(any_byte_ ? "the file holds no triple" : "the file is empty: no triples");
  }

  // Must come before the texts are moved out below, because sorting reads them.
  const std::vector<std::uint32_t> row_position = rows_.Positions();
  const std::vector<std::uint32_t> column_position = columns_.Positions();
  column_keys_.resize(columns_.texts.size());
  for (std::size_t id = 0; id < columns_.texts.size(); ++id) {
    column_keys_[column_position[id]] = std::move(columns_.texts[id]);
  }
  row_keys_.assign(rows_.texts.size(), std::string());
  std::vector<std::string>& row_keys = row_keys_;
  for (std::size_t id = 0; id < rows_.texts.size(); ++id) row_keys[row_position[id]] = std::move(rows_.texts[id]);
  rows_ = Keys();
  columns_ = Keys();

  for (Triple& t : triples_) {
    t.row = row_position[t.row];
    t.column = column_position[t.column];
  }
  // In row order, columns ascending within a row: two stable counting sorts,
  // by column, then by row.
  {
    std::vector<Triple> scratch(triples_.size());
    // For keys 2, 0, 2 of three, start becomes 0, 1, 1, 3: key 0 goes to index 0, the others to 1
    // and 2 in their old order. That stability lets the sort by row keep the columns ascending.
    auto by = [&](std::size_t keys, auto key, std::vector<Triple>& from, std::vector<Triple>& to) {
      std::vector<std::size_t> start(keys + 1, 0);
      for (const Triple& t : from) ++start[key(t) + 1];
      for (std::size_t k = 0; k < keys; ++k) start[k + 1] += start[k];
      for (const Triple& t : from) to[start[key(t)]++] = t;
    };
    by(column_keys_.size(), [](const Triple& t) { return t.column; }, triples_, scratch);
    by(row_keys.size(), [](const Triple& t) { return t.row; }, scratch, triples_);
  }

  const std::size_t columns = column_keys_.size();
  // An upper bound, as repeated pairs are merged below.
  sink.ExpectCells(triples_.size());
  std::vector<RowEntry> row;
  std::size_t t = 0;
  // Every row key gets one call of the sink, with an empty row if it has no stored triples.
  for (std::uint32_t r = 0; r < row_keys.size(); ++r) {
    row.clear();
    for (; t < triples_.size() && triples_[t].row == r; ++t) {
      const Triple& e = triples_[t];
      if (!row.empty() && row.back().column == e.column) {
        // Repeated pairs are neighbours after sorting. The sum needs 64 bits: 3000000000 +
        // 2000000000 would wrap to 705032704 in 32 and pass the test.
        const std::uint64_t sum = std::uint64_t{row.back().count} + e.count;
        if (sum > kMaxCount) {
          // The sum belongs to no single line. Earlier rows have already reached the sink by now,
          // so a false result means its contents are incomplete.
          line_ = 0;
          return Fail("the counts of row " + Shown(row_keys[r]) + " and column " + Shown(column_keys_[e.column]) +
                      " add up to more than 4294967295, the largest count accepted");
        }
        row.back().count = static_cast<std::uint32_t>(sum);
      } else {
        row.push_back({e.column, e.count});
      }
    }
    sink.Row(row, columns);
  }
  triples_.clear();
  triples_.shrink_to_fit();
  return true;
}

}  // namespace pm::engine
