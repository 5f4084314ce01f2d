// Field lookup by name: any case, the first field of a name wins, also when
// the lookups run in field order (the path that tries the next field first).
#include "table/field_index.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pm::table
