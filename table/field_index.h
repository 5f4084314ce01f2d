// Finds a field of a table by name in constant time. Names are compared
// without regard to the case of ASCII letters (stored names are upper case);
// when two fields share a name, the first one wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "table/field.h"

namespace pm::table {

class FieldIndex final {
 public:
  FieldIndex() = default;
  explicit FieldIndex(const FieldList& fields);

  // 0-based field position, or -1 when no field has that name.
  int Find(std::string_view name) const;

 private:
  struct Slot {
    std::string name;
    int position = -1;
  };
  std::vector<Slot> slots_;  // open addressing, size a power of two
};

}  // namespace pm::table
