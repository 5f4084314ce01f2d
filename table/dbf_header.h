// The 32-byte header at the start of every table file, and the constants of
// the file layout around it:
//
//   offset 0                 header (32 bytes)
//   offset 32                field descriptors, 32 bytes each, in field order
//   offset 32 + 32 * F       0x0D (end of the descriptor array), then 0x00
//   offset H = 34 + 32 * F   records 1 .. n, R bytes each, no gaps
//   offset H + R * n         0x1A, the end byte
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/env.h"

namespace pm::table {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr unsigned char kVersionPlain = 0x03;
inline constexpr unsigned char kDescriptorEnd = 0x0D;
inline constexpr unsigned char kDescriptorPad = 0x00;
inline constexpr unsigned char kEndByte = 0x1A;
inline constexpr char kLiveFlag = ' ';
inline constexpr char kDeletedFlag = '*';

inline constexpr int kMaxFields = 2046;
inline constexpr long kMaxRecordLength = 65535;
inline constexpr int kMaxNumericLength = 255;
inline constexpr int kMaxCharLength = 65535;

// H for F fields: header, descriptors, 0x0D and 0x00.
constexpr long HeaderLength(long field_count) { return static_cast<long>(kHeaderSize + kDescriptorSize * field_count) + 2; }

using HeaderBytes = std::array<unsigned char, kHeaderSize>;

// The fields of the header that the program reads or writes; the other bytes
// (reserved area, index flag, code-page mark) are carried through untouched.
struct DbfHeader {
  unsigned char version = kVersionPlain;
  platform::LocalDate date;        // of the last update
  std::uint32_t record_count = 0;  // written; on opening the file size decides
  std::uint16_t header_length = 0;
  std::uint16_t record_length = 0;
};

// Writes header into bytes 0..11 of out and leaves bytes 12..31 as they are
// (all zero for a new table):
//
//   0      version (0x03)
//   1      year of the last update - 1900, modulo 256
//   2      month 1..12
//   3      day 1..31
//   4..7   record count n      (little-endian)
//   8..9   header length H     (little-endian)
//   10..11 record length R     (little-endian, not used on opening)
//   12..27 zero
//   28     0x00, production-index flag
//   29..31 zero, no code-page mark
void EncodeHeader(const DbfHeader& header, HeaderBytes& out);
DbfHeader DecodeHeader(const HeaderBytes& in);

// The version bytes a table file may carry to be opened: the plain layouts,
// the ones with memo files, the FoxPro family and their encrypted variants.
bool IsAcceptedVersion(unsigned char version);

}  // namespace pm::table
