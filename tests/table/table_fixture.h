// Shared set-up for the table store tests: an in-memory environment with a
// fixed date, a scripted reporter, the failure raiser and the work areas,
// plus helpers to build table files byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/failures.h"
#include "platform/testing/mem_env.h"
#include "platform/whole_file.h"
#include "table/field.h"
#include "table/work_areas.h"
#include "tests/process/scripted_reporter.h"

namespace pm::table::testing {

inline FieldDesc C(std::string name, int length) { return FieldDesc{std::move(name), 'C', length, 0, 0}; }
inline FieldDesc N(std::string name, int length, int decimals) {
  return FieldDesc{std::move(name), 'N', length, decimals, 0};
}

class TableTest : public ::testing::Test {
 protected:
  TableTest() { env.SetNow({platform::LocalDate{2024, 3, 5}, 12, 0, 0}); }

  std::string Bytes(const std::string& path) {
    std::string contents;
    EXPECT_EQ(platform::ReadFileToString(env, path, &contents), 0) << path;
    return contents;
  }
  void Put(const std::string& path, const std::string& contents) {
    ASSERT_EQ(platform::WriteStringToFile(env, path, contents), 0) << path;
  }
  // Writes contents over the start of an existing file without cutting it,
  // as a program that ignores the table's lock can.
  void Overwrite(const std::string& path, const std::string& contents) {
    platform::OpenOptions options;
    options.write = true;
    int code = 0;
    auto file = env.Open(path, options, &code);
    ASSERT_TRUE(file) << path << " " << code;
    ASSERT_EQ(file->WriteAt(0, contents.data(), contents.size()).bytes, contents.size());
  }
  // Creates name in the current area, open there.
  void Create(const std::string& name, const FieldList& fields) {
    ASSERT_TRUE(areas.CreateInCurrentArea(name, fields)) << name;
  }
  // Answers the next failures with these answers (true retry, false default).
  void Answer(std::initializer_list<bool> answers) {
    for (bool a : answers) reporter.answers.emplace_back(std::in_place_type<bool>, a);
  }
  const ErrorRecord& LastFailure() {
    static const ErrorRecord none;
    return reporter.seen.empty() ? none : reporter.seen.back();
  }

  platform::MemEnv env;
  pm::testing::ScriptedReporter reporter;
  Failures failures{&reporter};
  WorkAreas areas{env, failures};
};

// A table file put together byte by byte, for tables "from outside".
struct RawTable {
  unsigned char version = 0x03;
  struct Field {
    std::string name;  // as stored, up to 11 bytes
    unsigned char type;
    unsigned char b16;
    unsigned char b17;
  };
  std::vector<Field> fields;
  std::vector<std::string> records;  // each R bytes
  std::uint32_t claimed_count = 0xFFFFFFFF;  // default: the real count
  bool end_byte = true;
  std::string header_tail = std::string(20, '\0');  // header bytes 12..31

  std::string Build() const {
    const std::size_t f = fields.size();
    const std::size_t h = 32 * f + 34;
    std::size_t r = 1;
    for (const Field& fd : fields) r += fd.type == 'C' ? fd.b16 + 256u * fd.b17 : fd.b16;
    std::string out(32, '\0');
    out[0] = static_cast<char>(version);
    out[1] = 124;
    out[2] = 1;
    out[3] = 2;
    const std::uint32_t n = claimed_count == 0xFFFFFFFF ? static_cast<std::uint32_t>(records.size()) : claimed_count;
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(4 + i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    out[8] = static_cast<char>(h & 0xFF);
    out[9] = static_cast<char>(h >> 8);
    out[10] = static_cast<char>(r & 0xFF);
    out[11] = static_cast<char>(r >> 8);
    out.replace(12, 20, header_tail);
    for (const Field& fd : fields) {
      std::string d(32, '\0');
      d.replace(0, fd.name.size(), fd.name);
      d[11] = static_cast<char>(fd.type);
      d[16] = static_cast<char>(fd.b16);
      d[17] = static_cast<char>(fd.b17);
      out += d;
    }
    out += '\x0D';
    out += '\0';
    for (const std::string& rec : records) out += rec;
    if (end_byte) out += '\x1A';
    return out;
  }
};

}  // namespace pm::table::testing
