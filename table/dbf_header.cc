/*
 * Converts the first 12 bytes of a table header to and from a DbfHeader, and decides from the
 * version byte whether a table is accepted.
 */
#include "table/dbf_header.h"

#include "table/coding.h"

namespace pm::table {

void EncodeHeader(const DbfHeader& header, HeaderBytes& out) {
  out[0] = header.version;
  // One byte holds the year: 2024 is stored as 124, while 2156 wraps to 0, which DecodeHeader
  // reads back as 1900.
  out[1] = static_cast<unsigned char>((header.date.year - 1900) & 0xFF);
  out[2] = static_cast<unsigned char>(header.date.month);
  out[3] = static_cast<unsigned char>(header.date.day);
  EncodeU32(&out[4], header.record_count);
  EncodeU16(&out[8], header.header_length);
  EncodeU16(&out[10], header.record_length);
}

DbfHeader DecodeHeader(const HeaderBytes& in) {
  DbfHeader h;
  h.version = in[0];
  // The stored byte is unsigned, so decoded years run from 1900 to 2155.
  h.date = {1900 + in[1], in[2], in[3]};
  h.record_count = DecodeU32(&in[4]);
  h.header_length = DecodeU16(&in[8]);
  h.record_length = DecodeU16(&in[10]);
  return h;
}

bool IsAcceptedVersion(unsigned char version) {
  switch (version) {
    case 0x03: case 0x07:                          // plain
    case 0x83: case 0x87:                          // with a .dbt memo file
    case 0xF5: case 0xE5:                          // with a .fpt / .smt memo file
    case 0x30: case 0x31: case 0x32:               // FoxPro family layout
    case 0x06: case 0x86: case 0xE6: case 0xF6:    // encrypted variants
      return true;
    default:
      return false;
  }
}

}  // namespace pm::table
