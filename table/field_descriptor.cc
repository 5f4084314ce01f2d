/*
 * Turns a FieldDesc into its 32-byte stored form and back. DecodeDescriptor passes the stored name
 * through CleanFieldName, while EncodeDescriptor copies the name as given and so relies on the
 * caller to have cleaned it. Both directions branch on type 'C', because bytes 16 and 17 have
 * another meaning there.
 */
#include "table/field_descriptor.h"

#include <algorithm>
#include <cstring>

namespace pm::table {

namespace {

bool IsLeadingSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string CleanFieldName(std::string_view name) {
  std::size_t begin = 0;
  while (begin < name.size() && IsLeadingSpace(name[begin])) ++begin;
  // Stopping at begin makes a name of nothing but blanks come out empty, which DecodeDescriptor
  // reports as kEmptyName.
  std::size_t end = name.size();
  while (end > begin && name[end - 1] == ' ') --end;
  std::string out(name.substr(begin, std::min(end - begin, kMaxNameLength)));
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

void EncodeDescriptor(const FieldDesc& field, DescriptorBytes& out) {
  out.fill(0);
  const std::size_t name_len = std::min(field.name.size(), kStoredNameLength);
  std::memcpy(out.data(), field.name.data(), name_len);
  out[11] = static_cast<unsigned char>(field.type);
  if (field.type == 'C') {
    // A length of 300 is stored as 0x2C, 0x01 and decodes as 44 + 256.
    out[16] = static_cast<unsigned char>(field.length & 0xFF);
    out[17] = static_cast<unsigned char>((field.length >> 8) & 0xFF);
  } else {
    out[16] = static_cast<unsigned char>(field.length);
    out[17] = static_cast<unsigned char>(field.decimals);
  }
}

DescriptorStatus DecodeDescriptor(const DescriptorBytes& in, FieldDesc& out) {
  const auto* raw = reinterpret_cast<const char*>(in.data());
  // The scan is bounded because a stored name may fill all 10 bytes without a terminator among
  // them.
  const std::size_t raw_len = strnlen(raw, kStoredNameLength);
  out.name = CleanFieldName(std::string_view(raw, raw_len));
  out.type = static_cast<char>(in[11]);
  if (out.type == 'C') {
    out.length = in[16] | (in[17] << 8);
    out.decimals = 0;
  } else {
    out.length = in[16];
    out.decimals = in[17];
  }
  // By now out is completely filled except for the offset, whatever status follows.
  if (out.name.empty()) return DescriptorStatus::kEmptyName;
  if (!IsAcceptedFieldType(in[11])) return DescriptorStatus::kUnknownType;
  return DescriptorStatus::kOk;
}

bool IsAcceptedFieldType(unsigned char type) {
  static constexpr std::string_view kLetters = "CNFLDMIBTY=^+QVPWG0248";
  if (type == 0x40 || type == 0x1A || type == 0x1B || type == 0x1C) return true;
  return type != 0 && kLetters.find(static_cast<char>(type)) != std::string_view::npos;
}

}  // namespace pm::table
