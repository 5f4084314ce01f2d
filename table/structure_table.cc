/*
 * Defines the structure table's fields and converts field descriptions to and from its rows, where
 * SplitForRow and JoinFromRow undo each other for long C fields.
 */
#include "table/structure_table.h"

namespace pm::table {
namespace {

constexpr int kRowLengthLimit = 255;  // what FIELD_LEN N(3,0) can hold
constexpr int kHighPart = 256;

}  // namespace

FieldList StructureTableFields() {
  return {{"FIELD_NAME", 'C', 10, 0}, {"FIELD_TYPE", 'C', 1, 0}, {"FIELD_LEN", 'N', 3, 0}, {"FIELD_DEC", 'N', 3, 0}};
}

FieldDesc SplitForRow(const FieldDesc& field) {
  FieldDesc row = field;
  if (row.type == 'C' && row.length > kRowLengthLimit) {
    // Divide before length is overwritten: 600 becomes decimals 2 and length 88, and 88 + 256 * 2
    // = 600.
    row.decimals = row.length / kHighPart;
    row.length = row.length % kHighPart;
  }
  return row;
}

FieldDesc JoinFromRow(FieldDesc row) {
  if (row.type == 'C' && row.decimals != 0) {
    row.length += kHighPart * row.decimals;
    row.decimals = 0;
  }
  return row;
}

}  // namespace pm::table
