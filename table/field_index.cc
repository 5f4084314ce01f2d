/*
 * Looks up field positions by name through a hash table, with a shortcut for names asked for in
 * field order. The constructor fills the table and the per-position arrays together. A name that
 * fails the inline test in Find gets a case-insensitive try at the same position, then a hash
 * probe. Successful lookups move the shared cursor next_ even though they are const, so concurrent
 * lookups on one index need outside locking.
 */
#include "table/field_index.h"

#include <cstdint>
#include <cstring>

namespace pm::table {

namespace {

unsigned char AsciiUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Hashes the upper-cased bytes, so names that SameName treats as equal start probing at the same
// slot.
std::uint64_t HashName(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (char c : name) {
    h ^= AsciiUpper(static_cast<unsigned char>(c));
    h *= 1099511628211ull;
  }
  return h;
}

bool SameName(std::string_view stored, std::string_view wanted) {
  if (stored.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto a = static_cast<unsigned char>(stored[i]);
    const auto b = static_cast<unsigned char>(wanted[i]);
    if (a != b && AsciiUpper(a) != AsciiUpper(b)) return false;
  }
  return true;
}

}  // namespace

FieldIndex::FieldIndex(const FieldList& fields) {
  // At least half the slots stay empty, so every probe run ends; 5 fields give 16 slots.
  std::size_t capacity = 8;
  while (capacity < fields.size() * 2) capacity *= 2;
  slots_.resize(capacity);
  in_order_.clear();
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t at = HashName(fields[i].name) & mask;
    bool duplicate = false;
    while (slots_[at].position >= 0) {
      if (SameName(slots_[at].name, fields[i].name)) {
        duplicate = true;  // the first field of that name keeps the slot
        break;
      }
      at = (at + 1) & mask;
    }
    if (!duplicate) slots_[at] = {fields[i].name, static_cast<int>(i)};
    names_.push_back(fields[i].name);
    first_of_name_.push_back(duplicate ? 0 : 1);
    InOrderName entry{};
    const std::string& name = fields[i].name;
    // A longer name does not fit entry.bytes and is matched through names_ instead.
    entry.size = !duplicate && name.size() <= sizeof entry.bytes ? name.size() : kNever;
    if (entry.size != kNever) std::memcpy(entry.bytes, name.data(), name.size());
    in_order_.push_back(entry);
  }
  in_order_.push_back(InOrderName{{}, kNever});
}

int FieldIndex::FindOutOfOrder(std::string_view name) const {
  if (next_ < names_.size() && first_of_name_[next_] && SameName(names_[next_], name)) {
    return static_cast<int>(next_++);
  }
  const int position = FindByHash(name);
  // A miss leaves the cursor where it was.
  if (position >= 0) next_ = static_cast<std::size_t>(position) + 1;
  return position;
}

int FieldIndex::FindByHash(std::string_view name) const {
  // A default-constructed index has no slots, and size() - 1 would wrap around.
  if (slots_.empty()) return -1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = HashName(name) & mask; slots_[at].position >= 0; at = (at + 1) & mask) {
    if (SameName(slots_[at].name, name)) return slots_[at].position;
  }
  return -1;
}

}  // namespace pm::table
