// One 32-byte field descriptor of a table file, and the cleaning of field
// names that creating and opening share.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "table/dbf_header.h"
#include "table/field.h"

namespace pm::table {

inline constexpr std::size_t kStoredNameLength = 10;  // characters that reach the file
inline constexpr std::size_t kMaxNameLength = 63;     // characters kept in memory

using DescriptorBytes = std::array<unsigned char, kDescriptorSize>;

// Skips leading blanks, tabs, CR and LF, upper-cases ASCII letters, cuts
// trailing blanks and keeps at most kMaxNameLength characters.
std::string CleanFieldName(std::string_view name);

// Writes field into out (every byte of out is set):
//
//   0..10  name, at most 10 characters, the rest 0x00
//   11     type letter
//   12..15 zero
//   16     C: low byte of the length     N: the length
//   17     C: high byte of the length    N: the decimals
//   18     field flags, 0x00
//   19..31 zero
void EncodeDescriptor(const FieldDesc& field, DescriptorBytes& out);

enum class DescriptorStatus { kOk, kEmptyName, kUnknownType };

// Reads name (cleaned, at most 10 characters), type, length and decimals;
// the offset is left to the caller. C fields take bytes 16 and 17 together as
// the length and have no decimals; every other type takes byte 16.
DescriptorStatus DecodeDescriptor(const DescriptorBytes& in, FieldDesc& out);

// The type bytes a descriptor of an opened table may carry.
bool IsAcceptedFieldType(unsigned char type);

}  // namespace pm::table
