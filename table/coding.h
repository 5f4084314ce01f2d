// Little-endian encoding of the unsigned integers in table files. Every
// multi-byte number of the file format goes through these helpers, so the
// byte order is decided in this one place.
#pragma once

#include <cstdint>

namespace pm::table {

inline void EncodeU16(unsigned char* out, std::uint16_t v) {
  out[0] = static_cast<unsigned char>(v & 0xFF);
  out[1] = static_cast<unsigned char>(v >> 8);
}

inline void EncodeU32(unsigned char* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

inline std::uint16_t DecodeU16(const unsigned char* in) {
  return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

inline std::uint32_t DecodeU32(const unsigned char* in) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

}  // namespace pm::table
