// The structure table: a table whose rows describe fields, in the fields
// FIELD_NAME C(10), FIELD_TYPE C(1), FIELD_LEN N(3,0) and FIELD_DEC N(3,0).
// A C field longer than 255 is written as FIELD_LEN = length modulo 256 and
// FIELD_DEC = length / 256, and joined again when a table is made from rows.
#pragma once

#include "table/field.h"

namespace pm::table {

// The four fields of a structure table.
FieldList StructureTableFields();

// A field's row values: C lengths above 255 split into length and decimals.
FieldDesc SplitForRow(const FieldDesc& field);
// A row's values as a field: a C row with non-zero decimals gets the length
// length + 256 * decimals and no decimals.
FieldDesc JoinFromRow(FieldDesc row);

}  // namespace pm::table
