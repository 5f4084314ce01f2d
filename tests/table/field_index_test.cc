// Field lookup by name: any case, the first field of a name wins, also when
// the lookups run in field order (the path that tries the next field first).
#include "table/field_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pm::table {
namespace {

TEST(FieldIndex, InOrderAndOutOfOrderLookupsWithSharedNames) {
  const FieldIndex index({{"A", 'N', 3, 0}, {"B", 'N', 3, 0}, {"A", 'C', 2, 0}, {"C", 'N', 3, 0}, {"LONGER", 'C', 1, 0}});
  // Each row: the name looked up and the position expected, in this order.
  const struct {
    const char* name;
    int position;
  } lookups[] = {{"A", 0}, {"B", 1}, {"a", 0}, {"c", 3}, {"longer", 4}, {"A", 0}, {"b", 1},
                 {"A", 0}, {"C", 3}, {"D", -1}, {"LONGE", -1}, {"", -1},    {"B", 1}, {"c", 3}};
  for (const auto& l : lookups) EXPECT_EQ(index.Find(l.name), l.position) << l.name;
  EXPECT_EQ(FieldIndex().Find("A"), -1);
}

// Names of every length the in-order compare takes apart (1, 2, 3, 4 to 7,
// 8 to 16 bytes), each looked up in field order after a near miss that
// differs in its first or its last byte only.
TEST(FieldIndex, InOrderLookupsTellNamesApartByTheirFirstAndLastBytes) {
  const std::vector<std::string> names = {"X", "AB", "ABC", "ABCD", "ABCDEFG", "ABCDEFGH", "ABCDEFGHIJKLMNOP", "V9"};
  FieldList fields;
  for (const std::string& name : names) fields.push_back({name, 'N', 3, 0, 0});
  const FieldIndex index(fields);
  for (int round = 0; round < 2; ++round) {  // the second round starts again after the last field
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string first = names[i], last = names[i];
      first.front() = 'Q';
      last.back() = 'Q';
      EXPECT_EQ(index.Find(first), -1) << first;
      EXPECT_EQ(index.Find(last), -1) << last;
      EXPECT_EQ(index.Find(names[i]), static_cast<int>(i)) << names[i];
    }
    EXPECT_EQ(index.Find("V9 "), -1);
    EXPECT_EQ(index.Find("v9"), 7);
  }
}

}  // namespace
}  // namespace pm::table
