// What the delimited reader and writer share: the byte interfaces they work
// on, the separator and quote character of a transfer, and the length of the
// longest line a field list can produce (the size of the reader's chunk and
// of the writer's line buffer).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/env.h"
#include "table/field.h"

namespace pm::textio {

inline constexpr char kSeparator = ',';
inline constexpr char kDefaultQuote = '"';
inline constexpr char kTextEndByte = 0x1A;

// The quote character: the first character of the delimiter argument, or
// the double quote without one (or with an empty one).
char QuoteCharacter(const std::optional<std::string>& delimiter);

// For every field its length plus one, plus two for each C field, plus the
// two bytes of the line end.
std::size_t LongestLine(const table::FieldList& fields);

// Where the reader's bytes come from. Read returns 0 bytes at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual platform::IoResult Read(char* buf, std::size_t n) = 0;
};

// Where the writer's lines go, one call per line.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual platform::IoResult Write(const char* buf, std::size_t n) = 0;
};

// Adapters for an open file (not owned).
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(platform::File& file) : file_(file) {}
  platform::IoResult Read(char* buf, std::size_t n) override { return file_.Read(buf, n); }

 private:
  platform::File& file_;
};

class FileByteSink final : public ByteSink {
 public:
  explicit FileByteSink(platform::File& file) : file_(file) {}
  platform::IoResult Write(const char* buf, std::size_t n) override { return file_.Write(buf, n); }

 private:
  platform::File& file_;
};

}  // namespace pm::textio
