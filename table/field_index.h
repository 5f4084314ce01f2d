// Finds a field of a table by name in constant time. Names are compared
// without regard to the case of ASCII letters (stored names are upper case);
// when two fields share a name, the first one wins.
#pragma once

#include <cstdint>
#include <string>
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
  int Find(std::string_view name) const;

 private:
  struct Slot {
    std::string name;
    int position = -1;
  };
  int FindByHash(std::string_view name) const;

  std::vector<Slot> slots_;  // open addressing, size a power of two
  // By position: the name, and whether it is the first field of that name.
  std::vector<std::string> names_;
  std::vector<char> first_of_name_;
  mutable std::size_t next_ = 0;  // the position after the last one found
};

}  // namespace pm::table
