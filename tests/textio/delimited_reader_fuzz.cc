// Feeds arbitrary bytes to the delimited reader. The first byte picks the
// quote form and one of several field lists (C, N, L, D and memo fields,
// narrow and wide); the rest is the text. Every record must have the field
// list's length, an unmarked flag, and every N field a right-aligned number
// or asterisks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "textio/delimited_reader.h"

namespace {

class BytesSource final : public pm::textio::ByteSource {
 public:
  BytesSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  pm::platform::IoResult Read(char* buf, std::size_t n) override {
    // Hand out uneven pieces so that lines straddle reads.
    std::size_t k = std::min({n, size_ - pos_, static_cast<std::size_t>(1 + (pos_ * 7) % 23)});
    std::memcpy(buf, data_ + pos_, k);
    pos_ += k;
    return {k, 0};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

pm::table::FieldList Layout(int which) {
  switch (which % 4) {
    case 0:
      return {{"V1", 'N', 15, 5}, {"V2", 'N', 15, 5}, {"V3", 'N', 15, 5}};
    case 1:
      return {{"NAME", 'C', 5, 0}, {"X", 'N', 7, 2}, {"OK", 'L', 1, 0}, {"DAY", 'D', 8, 0}};
    case 2:
      return {{"NOTE", 'M', 10, 0}, {"LONG", 'C', 300, 0}, {"K", 'N', 1, 0}, {"Z", 'N', 0, 0}};
    default:
      return {{"D", 'D', 8, 0}, {"L", 'L', 1, 0}, {"N", 'N', 4, 3}, {"C", 'C', 1, 0}, {"F", 'F', 20, 10}};
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Blank (not reached), all asterisks (too wide), or right-aligned digits with
// an optional minus and the point where the decimals say.
void CheckNumber(const char* text, int length, int decimals) {
  const std::string t(text, static_cast<std::size_t>(length));
  if (t.find_first_not_of(' ') == std::string::npos) return;
  if (t.find_first_not_of('*') == std::string::npos) return;
  std::size_t i = t.find_first_not_of(' ');
  if (t[i] == '-') ++i;
  const std::size_t point = decimals > 0 ? static_cast<std::size_t>(length - decimals - 1) : t.size();
  if (i >= t.size()) std::abort();
  for (; i < t.size(); ++i) {
    if (i == point ? t[i] != '.' : !IsDigit(t[i])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int selector = data[0];
  const char quote = (selector & 0x10) ? ',' : '"';
  const pm::table::FieldList fields = Layout(selector);
  std::size_t record_length = 1;
  for (const auto& f : fields) record_length += static_cast<std::size_t>(f.length);

  BytesSource source(data + 1, size - 1);
  pm::textio::DelimitedReader reader(source, fields, quote);
  std::string record;
  std::size_t records = 0;
  while (reader.Next(record)) {
    if (record.size() != record_length || record[0] != ' ') std::abort();
    if (++records > size) std::abort();  // every record consumed at least one byte
    std::size_t offset = 1;
    for (const auto& f : fields) {
      if (f.type == 'N' || f.type == 'F') CheckNumber(record.data() + offset, f.length, f.decimals);
      offset += static_cast<std::size_t>(f.length);
    }
  }
  return 0;
}
