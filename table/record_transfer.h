// The record-transfer rules shared by copying, appending and the delimited
// text side: pairing fields, deciding whether both sides are identical, and
// building a target record value by value from a source record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/failures.h"
#include "table/field.h"

namespace pm::table {

struct FieldPair {
  int source = 0;  // 0-based positions
  int target = 0;
};

struct TransferPlan {
  std::vector<FieldPair> pairs;
  // Same field count, every field paired with the one at its position, and
  // the same type, length and decimals: records move as whole bytes.
  bool identical = false;
};

// Appending into an existing target: each source field, in order, with the
// target field of the same name (any case) not paired yet. No pairs (or a
// side without fields) gives an empty plan: the transfer does nothing.
TransferPlan PairByName(const FieldList& source, const FieldList& target);
// Copying into a target created with the source's field list.
TransferPlan PairByPosition(const FieldList& source);

// Builds target records value by value: a text is cut or padded to the
// target length; a number is written with the target's length and decimals;
// a text into an N field or a number into a C field is a data type failure
// (the field stays blank), a number too wide a data width failure (the field
// holds asterisks). Both are reported with default allowed and the transfer
// goes on. A source N field holding only asterisks (an overflowed value)
// fills the target N field with asterisks without a report, so that an
// overflow never arrives as a plausible 0.
class RecordConverter final {
 public:
  RecordConverter(const FieldList& source, const FieldList& target, const TransferPlan& plan, Failures& failures);

  // Stores the paired fields of source_record into target_record, which
  // holds a blank record of the target's length (the record just appended),
  // field by field in pair order, and then copies the deletion flag. A quit
  // on a failure leaves the values stored so far in place.
  void Convert(std::string_view source_record, char* target_record);

 private:
  struct Step {
    FieldDesc from;
    FieldDesc to;
    // Numeric pairs: the source shape's text of 0 and the target text it
    // converts to (empty when that does not fit), so that the most common
    // value of a matrix is copied rather than converted.
    std::string zero_from;
    std::string zero_to;
  };
  void ConvertField(const Step& step, std::string_view from, char* to);

  std::vector<Step> steps_;
  Failures& failures_;
};

}  // namespace pm::table
