// Finds a field of a table by name in constant time. Names are compared
// without regard to the case of ASCII letters (stored names are upper case);
// when two fields share a name, the first one wins.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

#include "table/field.h"

namespace pm::table {

class FieldIndex final {
 public:
  FieldIndex() = default;
  explicit FieldIndex(const FieldList& fields);

  // 0-based field position, or -1 when no field has that name. Fields read
  // or assigned one after the other in field order (a record filled or read
  // by name) are found without hashing: the field after the last one found
  // is tried first.
  [[gnu::always_inline]] int Find(std::string_view name) const {
    // The usual case in a few compares: the next field, named with the
    // stored (upper case) bytes.
    // After the last field stands an entry no name matches.
    const InOrderName& next = in_order_[next_];
    if (next.size == name.size() && SameBytes(next.bytes, name.data(), name.size())) {
      return static_cast<int>(next_++);
    }
    return FindOutOfOrder(name);
  }

 private:
  // A field's name as the in-order lookup compares it: its first 16 bytes
  // and its length; a length that matches no name (kNever) for the fields
  // that are not the first of their name, and for longer names.
  struct InOrderName {
    char bytes[16];
    std::size_t size;
  };
  static constexpr std::size_t kNever = ~std::size_t{0};

  // Whether n (at most 16) bytes are equal, in a few word compares.
  static bool SameBytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) return Words<8>(a, b, n);
    if (n >= 4) return Words<4>(a, b, n);
    if (n >= 2) return Words<2>(a, b, n);
    return n == 0 || a[0] == b[0];
  }
  // The first and the last W bytes of two texts of n bytes (W <= n <= 2 W).
  template <std::size_t W>
  static bool Words(const char* a, const char* b, std::size_t n) {
    using Word = std::conditional_t<W == 8, std::uint64_t, std::conditional_t<W == 4, std::uint32_t, std::uint16_t>>;
    Word a0, b0, a1, b1;
    std::memcpy(&a0, a, W);
    std::memcpy(&b0, b, W);
    std::memcpy(&a1, a + n - W, W);
    std::memcpy(&b1, b + n - W, W);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }

  struct Slot {
    std::string name;
    int position = -1;
  };
  int FindOutOfOrder(std::string_view name) const;
  int FindByHash(std::string_view name) const;

  std::vector<Slot> slots_;  // open addressing, size a power of two
  // By position: the name, and whether it is the first field of that name.
  std::vector<std::string> names_;
  std::vector<char> first_of_name_;
  // By position, and one more entry (a length no name has) after the last.
  std::vector<InOrderName> in_order_{InOrderName{{}, kNever}};
  mutable std::size_t next_ = 0;  // the position after the last one found
};

}  // namespace pm::table
