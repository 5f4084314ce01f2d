/*
 * Pairs the fields of two tables and rebuilds records of one in the layout of the other. A plan
 * from PairByName or PairByPosition becomes the converter's steps, each with its own offsets and,
 * for numeric pairs, a ready text of zero. Convert runs the steps in order and gives each field to
 * ConvertField, which tries the cheap routes for numbers before converting through a Number. The
 * Failures object is held by reference, so it must outlive the converter.
 */
#include "table/record_transfer.h"

#include <algorithm>
#include <cstring>

#include "table/field_index.h"
#include "table/number_text.h"
#include "table/table_failures.h"

namespace pm::table {
namespace {

bool IsNumeric(char type) { return type == 'N' || type == 'F'; }

bool AllAsterisks(std::string_view text) {
  // The empty check is needed because all_of is true for an empty range.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '*'; });
}

bool SameShape(const FieldDesc& a, const FieldDesc& b) {
  // N and F count as different here although both are numeric, so such a pair is converted field
  // by field.
  return a.type == b.type && a.length == b.length && a.decimals == b.decimals;
}

// Offsets computed here, so that a list whose offsets were never filled in
// is laid out the same way as the record bytes.
std::vector<FieldDesc> WithOffsets(const FieldList& fields) {
  std::vector<FieldDesc> out = fields;
  // Byte 0 of a record holds the deletion flag. Lengths 10, 1 and 3 give offsets 1, 11 and 12.
  int offset = 1;
  for (auto& f : out) {
    f.offset = offset;
    offset += f.length;
  }
  return out;
}

}  // namespace

TransferPlan PairByName(const FieldList& source, const FieldList& target) {
  TransferPlan plan;
  if (std::min(source.size(), target.size()) == 0) return plan;
  const FieldIndex index(target);
  std::vector<bool> taken(target.size(), false);
  for (std::size_t i = 0; i < source.size(); ++i) {
    const int t = index.Find(source[i].name);
    // A target field is filled at most once: a later source field that finds the same target is
    // dropped.
    if (t < 0 || taken[static_cast<std::size_t>(t)]) continue;
    taken[static_cast<std::size_t>(t)] = true;
    plan.pairs.push_back({static_cast<int>(i), t});
  }
  // Pairing every field is not enough: A, B against B, A gives the pairs 0-1 and 1-0, and the
  // positions differ.
  plan.identical = !plan.pairs.empty() && source.size() == target.size() && plan.pairs.size() == source.size() &&
                   std::all_of(plan.pairs.begin(), plan.pairs.end(), [&](const FieldPair& p) {
                     return p.source == p.target && SameShape(source[static_cast<std::size_t>(p.source)],
                                                              target[static_cast<std::size_t>(p.target)]);
                   });
  return plan;
}

TransferPlan PairByPosition(const FieldList& source) {
  TransferPlan plan;
  for (std::size_t i = 0; i < source.size(); ++i) plan.pairs.push_back({static_cast<int>(i), static_cast<int>(i)});
  plan.identical = !plan.pairs.empty();
  return plan;
}

RecordConverter::RecordConverter(const FieldList& source, const FieldList& target, const TransferPlan& plan,
                                 Failures& failures)
    : failures_(failures) {
  const auto from = WithOffsets(source);
  const auto to = WithOffsets(target);
  for (const auto& p : plan.pairs) {
    Step step{from[static_cast<std::size_t>(p.source)], to[static_cast<std::size_t>(p.target)], {}, {}};
    if (IsNumeric(step.from.type) && IsNumeric(step.to.type)) {
      const auto zero = NumberToFieldText(Number::Int(0), step.from.length, step.from.decimals);
      const auto converted =
          zero ? NumberToFieldText(FieldTextToNumber(*zero, step.from.decimals), step.to.length, step.to.decimals)
               : std::nullopt;
      // With N(5,2) to N(3,0), " 0.00" is stored with "  0". If either side cannot hold 0, both
      // texts stay empty and ConvertField skips the shortcut.
      if (converted) {
        step.zero_from = *zero;
        step.zero_to = *converted;
      }
    }
    steps_.push_back(std::move(step));
  }
}

void RecordConverter::Convert(std::string_view source_record, char* target_record) {
  for (const Step& step : steps_) {
    const auto offset = static_cast<std::size_t>(step.from.offset);
    // A record that ends before this field leaves the target field as it was; one that ends inside
    // it gives a shorter text through substr.
    if (offset >= source_record.size()) continue;
    const std::string_view from = source_record.substr(offset, static_cast<std::size_t>(step.from.length));
    ConvertField(step, from, target_record + step.to.offset);
  }
  if (!source_record.empty()) target_record[0] = source_record[0];
}

void RecordConverter::ConvertField(const Step& step, std::string_view from, char* to) {
  const auto length = static_cast<std::size_t>(step.to.length);
  const bool from_number = IsNumeric(step.from.type);
  const bool to_number = IsNumeric(step.to.type);
  if (from_number && to_number) {
    if (!step.zero_from.empty() && SameFieldText(from, step.zero_from)) {
      CopyFieldText(to, step.zero_to.data(), length);
      return;
    }
    // Must come before the conversion, because FieldTextToNumber reads asterisks as 0.
    if (AllAsterisks(from)) {
      std::memset(to, '*', length);
      return;
    }
    // The target text comes from the source's digits where that gives the
    // bytes the conversion through a number gives; otherwise through one.
    DerivedText derived = DeriveFieldText(from, step.from.decimals, step.to.length, step.to.decimals, to);
    if (derived == DerivedText::kNotDerived) {
      const Number value = FieldTextToNumber(from, step.from.decimals);
      derived = NumberToFieldText(value, step.to.length, step.to.decimals, to) ? DerivedText::kWritten
                                                                               : DerivedText::kOverflow;
    }
    // 1234 into N(3,0) ends here with "***" already written.
    if (derived == DerivedText::kOverflow) {
      RaiseTableFailure(failures_, kDataWidth, {step.to.name, {}, 0});  // the asterisks stay
    }
    return;
  }
  if (step.from.type == step.to.type) {
    // A text, or bytes of a type stepped over unread: cut or padded.
    const std::size_t n = std::min(from.size(), length);
    // Nothing is written past n, so the padding is whatever the target already holds: C(4) into
    // C(10) relies on six blanks being there.
    std::memcpy(to, from.data(), n);
    return;
  }
  RaiseTableFailure(failures_, kDataType, {step.to.name, {}, 0});  // the field stays blank
}

}  // namespace pm::table
