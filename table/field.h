// A field descriptor: name (upper case, trimmed), type letter, length and
// decimals. A field list is the ordered list of a table's descriptors.
#pragma once

#include <string>
#include <vector>

namespace pm::table {

struct FieldDesc {
  std::string name;  // upper case, up to 63 characters in memory, 10 in the file
  char type = 'C';   // 'C', 'N', or another accepted type letter of a foreign table
  int length = 0;
  int decimals = 0;
  int offset = 0;    // offset in the record (the deletion flag is byte 0)
};

using FieldList = std::vector<FieldDesc>;

}  // namespace pm::table
