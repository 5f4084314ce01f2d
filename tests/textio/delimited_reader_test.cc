// The delimited reader against tables of input lines and the fields they
// give, in both quote forms side by side.
#include "textio/delimited_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/number_text.h"
#include "tests/textio/byte_streams.h"

namespace pm::textio {
namespace {

using testing::GeneratedSource;
using testing::StringSource;

table::FieldList Fields(std::initializer_list<table::FieldDesc> list) {
  table::FieldList fields(list);
  int offset = 1;
  for (auto& f : fields) {
    f.offset = offset;
    offset += f.length;
  }
  return fields;
}

table::FieldList ThreeNumbers() {
  return Fields({{"V1", 'N', 15, 5}, {"V2", 'N', 15, 5}, {"V3", 'N', 15, 5}});
}

// Each field's stored text, leading blanks cut ("" for a blank field).
std::vector<std::string> Split(const std::string& record, const table::FieldList& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) {
    std::string text = record.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.length));
    const auto first = text.find_first_not_of(' ');
    out.push_back(first == std::string::npos ? "" : text.substr(first));
  }
  return out;
}

// All records of a text.
std::vector<std::vector<std::string>> ReadAll(const std::string& bytes, const table::FieldList& fields,
                                              char quote) {
  StringSource source(bytes);
  DelimitedReader reader(source, fields, quote);
  std::vector<std::vector<std::string>> records;
  std::string record;
  while (reader.Next(record)) {
    EXPECT_EQ(record[0], ' ') << "imported records are never marked";
    records.push_back(Split(record, fields));
  }
  return records;
}

using Row = std::vector<std::string>;

struct LineCase {
  const char* line;  // without its CR LF
  Row double_quote;  // read without a delimiter argument
  Row comma;         // read with the delimiter argument ","
};

TEST(DelimitedReader, LinesIntoThreeNumericFieldsInBothQuoteForms) {
  const std::vector<LineCase> cases = {
      {"1,2,3", {"1.00000", "2.00000", "3.00000"}, {"1.00000", "2.00000", "3.00000"}},
      {"1,,3", {"1.00000", "0.00000", "3.00000"}, {"1.00000", "3.00000", ""}},
      {"\"2.5\",3", {"2.50000", "3.00000", ""}, {"0.00000", "3.00000", ""}},
      {"1, 2 ,3", {"1.00000", "2.00000", "3.00000"}, {"1.00000", "2.00000", "3.00000"}},
      {"1,,,4", {"1.00000", "0.00000", "0.00000"}, {"1.00000", "0.00000", "4.00000"}},
      {",2,3", {"0.00000", "2.00000", "3.00000"}, {"2.00000", "3.00000", ""}},
      {"1, ,3", {"1.00000", "0.00000", "3.00000"}, {"1.00000", "3.00000", ""}},
      {"1,2,3,4,5", {"1.00000", "2.00000", "3.00000"}, {"1.00000", "2.00000", "3.00000"}},
      {"7", {"7.00000", "", ""}, {"7.00000", "", ""}},
      {"1,2,", {"1.00000", "2.00000", "0.00000"}, {"1.00000", "2.00000", "0.00000"}},
      {"", {"0.00000", "", ""}, {"0.00000", "", ""}},
      {"1.5E-3,12abc,abc", {"1.50000", "12.00000", "0.00000"}, {"1.50000", "12.00000", "0.00000"}},
      {"-.5,+4,0.123456", {"-0.50000", "4.00000", "0.12346"}, {"-0.50000", "4.00000", "0.12346"}},
      {"1234567890,12345678901234567,-1", {"***************", "***************", "-1.00000"},
       {"***************", "***************", "-1.00000"}},
      {"\"1\"\"2\",3", {"1.00000", "3.00000", ""}, {"0.00000", "3.00000", ""}},
      {"1\r2,3", {"1.00000", "3.00000", ""}, {"1.00000", "3.00000", ""}},  // a CR alone is data
  };
  for (const auto& c : cases) {
    const std::string text = std::string(c.line) + "\r\n";
    const auto plain = ReadAll(text, ThreeNumbers(), '"');
    const auto comma = ReadAll(text, ThreeNumbers(), ',');
    ASSERT_EQ(plain.size(), 1u) << c.line;
    ASSERT_EQ(comma.size(), 1u) << c.line;
    EXPECT_EQ(plain[0], c.double_quote) << "double quote form: " << c.line;
    EXPECT_EQ(comma[0], c.comma) << "comma form: " << c.line;
  }
}

struct FileCase {
  std::string bytes;
  std::vector<Row> records;
};

TEST(DelimitedReader, LineEndsEndByteAndEmptyLinesDecideTheRecords) {
  const Row one = {"1.00000", "", ""};
  const Row two = {"2.00000", "", ""};
  const Row empty = {"0.00000", "", ""};
  const std::vector<FileCase> cases = {
      {"", {}},
      {"\x1A", {}},
      {"1", {one}},
      {"1\r\n", {one}},
      {"1\r\n\x1A", {one}},
      {"1\x1A", {one}},
      {"1\r\n\r\n", {one, empty}},
      {"1\r\n\r\n2\r\n", {one, empty, two}},
      {"\r\n", {empty}},
      // A LF alone ends a line as CR LF does (files from Linux and macOS).
      {"1,2\n3,4\n", {{"1.00000", "2.00000", ""}, {"3.00000", "4.00000", ""}}},
      {"1\n2", {one, two}},
      {"1\r\n2\n", {one, two}},
      {"1\n\n2\n\x1A", {one, empty, two}},
      {"1\r2,3\n4", {{"1.00000", "3.00000", ""}, {"4.00000", "", ""}}},
      {"1\r\n\x1A\x1A", {one, {"0.00000", "", ""}}},  // only the very last 0x1A is no data
      {"1\r", {one}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes, ThreeNumbers(), '"'), c.records) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(ReadAll(c.bytes, ThreeNumbers(), ','), c.records) << ::testing::PrintToString(c.bytes);
  }
}

TEST(DelimitedReader, CharacterLogicalDateAndMemoFields) {
  const auto fields = Fields({{"NAME", 'C', 5, 0}, {"OK", 'L', 1, 0}, {"DAY", 'D', 8, 0}, {"NOTE", 'M', 10, 0},
                              {"X", 'N', 5, 1}});
  struct Case {
    std::string line;
    Row fields;
  };
  const std::vector<Case> cases = {
      {"\"hello world\",T,20240229,1.5", {"hello", "T", "20240229", "", "1.5"}},
      {"\"a,b\",y,20230229,x", {"a,b  ", "T", "", "", "0.0"}},
      {"  ab ,n,2024022,", {"ab   ", "F", "", "", "0.0"}},
      {"\"\",,202412311,7", {"", "F", "20241231", "", "7.0"}},
      {"x\"y,Yes,19000101junk", {"x\"y  ", "T", "19000101", "", ""}},
      // Two quotes inside a quoted field are one quote of the text: a label
      // written with its quote doubled reads back whole.
      {"\"x\"\",5\",T,,2", {"x\",5 ", "T", "", "", "2.0"}},
      {"\"\"\"\",F", {"\"    ", "F", "", "", ""}},
      {std::string("a\0b\x1A" "c,t", 7), {std::string("a\0b\x1A" "c", 5), "T", "", "", ""}},
  };
  for (const auto& c : cases) {
    const auto records = ReadAll(c.line + "\r\n", fields, '"');
    ASSERT_EQ(records.size(), 1u) << c.line;
    EXPECT_EQ(records[0], c.fields) << ::testing::PrintToString(c.line);
  }
}

TEST(DelimitedReader, CountsAreStoredAsTheNumberConversionWritesThem) {
  // Small counts take a precomputed path; every shape and every count on
  // both sides of its limit must give what the general conversion gives for
  // the whole text ("0014" in N(3,0) is 14, however narrow the field).
  const auto fields = Fields({{"A", 'N', 15, 5}, {"B", 'N', 9, 0}, {"C", 'N', 3, 0}, {"D", 'N', 4, 3},
                              {"E", 'N', 6, 1}, {"F", 'F', 70, 2}});
  const auto Count = [](int v) { return std::string(v % 7 == 0 ? "00" : "") + std::to_string(v); };
  std::string text;
  for (int v = 0; v < 1100; ++v) {
    std::string line;
    for (int i = 0; i < 6; ++i) line += (i ? "," : "") + Count(v);
    text += line + "\r\n";
  }
  StringSource source(text);
  DelimitedReader reader(source, fields, '"');
  std::string record;
  for (int v = 0; v < 1100; ++v) {
    ASSERT_TRUE(reader.Next(record));
    for (const auto& f : fields) {
      const auto expected = table::NumberToFieldText(table::FieldTextToNumber(Count(v), 0), f.length, f.decimals);
      EXPECT_EQ(record.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.length)),
                expected.value_or(std::string(static_cast<std::size_t>(f.length), '*')))
          << f.name << " " << v;
    }
  }
  EXPECT_FALSE(reader.Next(record));
}

TEST(DelimitedReader, ANumberTextLongerThanItsFieldIsReadWhole) {
  // The value is the number of the whole text: asterisks when that number
  // does not fit, the number itself when it does (leading zeros, trailing
  // blanks); never the number of its first n characters.
  const auto fields = Fields({{"M", 'N', 15, 5}, {"SUM", 'N', 8, 0}, {"S", 'N', 3, 0}});
  const std::string zeros300(300, '0');
  struct Case {
    std::string line;
    Row plain;  // without a delimiter argument
    Row comma;  // with the delimiter argument ","
  };
  const std::vector<Case> cases = {
      {"0000000000000123456,2000000001,0042", {"123456.00000", "********", "42"}, {"123456.00000", "********", "42"}},
      {"1,00000002000000,7      ", {"1.00000", "2000000", "7"}, {"1.00000", "2000000", "7"}},
      {"12345678901234567890,-0000000000012,-1.0000000", {"***************", "-12", "-1"},
       {"***************", "-12", "-1"}},
      {"\"00000000000000000002.5\",3,4", {"2.50000", "3", "4"}, {"0.00000", "3", "4"}},
      {"\"123456789012345678,9\",3,4", {"***************", "3", "4"}, {"0.00000", "9", "3"}},
      // Longer than the reader keeps as text: read on as a number.
      {zeros300 + "5," + zeros300 + "12abc" + std::string(400, '9') + ",1" + zeros300,
       {"5.00000", "12", "***"}, {"5.00000", "12", "***"}},
      {"0." + zeros300 + "6,1" + zeros300 + ",2", {"0.00000", "********", "2"}, {"0.00000", "********", "2"}},
  };
  for (const auto& c : cases) {
    const std::string text = c.line + "\r\n";
    const auto plain = ReadAll(text, fields, '"');
    const auto comma = ReadAll(text, fields, ',');
    ASSERT_EQ(plain.size(), 1u) << c.line;
    ASSERT_EQ(comma.size(), 1u) << c.line;
    EXPECT_EQ(plain[0], c.plain) << "double quote form: " << c.line;
    EXPECT_EQ(comma[0], c.comma) << "comma form: " << c.line;
  }
}

TEST(DelimitedReader, ANumberOfMegabytesIsReadWholeInBoundedMemory) {
  // 8 MB of leading zeros, then 7, then the next field: the value is 7.
  const std::size_t zeros = 8u << 20;
  const std::string tail = "7,3\r\n";
  GeneratedSource source(zeros + tail.size(), [&](std::size_t i) { return i < zeros ? '0' : tail[i - zeros]; });
  const auto fields = Fields({{"A", 'N', 9, 0}, {"B", 'N', 9, 0}});
  DelimitedReader reader(source, fields, '"');
  std::string record;
  ASSERT_TRUE(reader.Next(record));
  EXPECT_EQ(Split(record, fields), (Row{"7", "3"}));
  EXPECT_FALSE(reader.Next(record));
  EXPECT_LE(source.largest_request, reader.chunk_size());
}

TEST(DelimitedReader, ReadsInChunksOfTheLongestLine) {
  // 3 x (15 + 1) + 2 = 50 bytes; the floor keeps narrow tables from reading
  // a few bytes per call, and a wide table's chunk follows its field list.
  StringSource narrow("1,2,3\r\n");
  DelimitedReader small(narrow, ThreeNumbers(), '"');
  EXPECT_EQ(small.chunk_size(), 4096u);

  table::FieldList wide;
  for (int i = 0; i < 1023; ++i) wide.push_back({"V", 'N', 15, 5});
  StringSource bytes("1\r\n");
  DelimitedReader big(bytes, wide, '"');
  EXPECT_EQ(big.chunk_size(), 1023u * 16 + 2);
  std::string record;
  ASSERT_TRUE(big.Next(record));
  EXPECT_EQ(record.size(), 1u + 1023 * 15);
  EXPECT_LE(bytes.largest_request, big.chunk_size());
}

TEST(DelimitedReader, LinesOfTensOfMegabytesInBoundedMemory) {
  // A C(10) field whose quoted value runs 30 MB, then a number, then a
  // second line: the value is cut to 10 bytes, the line read across chunks.
  const std::size_t value = 30u << 20;
  const std::string head = "\"";
  const std::string tail = "\",5\r\n\"next\",6\r\n";
  const std::size_t size = head.size() + value + tail.size();
  GeneratedSource source(size, [&](std::size_t i) {
    if (i < head.size()) return head[i];
    if (i < head.size() + value) return static_cast<char>('a' + i % 26);
    return tail[i - head.size() - value];
  });
  const auto fields = Fields({{"NAME", 'C', 10, 0}, {"X", 'N', 3, 0}});
  DelimitedReader reader(source, fields, '"');
  std::string record;
  ASSERT_TRUE(reader.Next(record));
  EXPECT_EQ(Split(record, fields), (Row{"bcdefghijk", "5"}));
  ASSERT_TRUE(reader.Next(record));
  EXPECT_EQ(Split(record, fields), (Row{"next      ", "6"}));
  EXPECT_FALSE(reader.Next(record));
  EXPECT_LE(source.largest_request, reader.chunk_size());
}

TEST(DelimitedReader, AFileWithoutLineEndsIsOneRecord) {
  // 20 MB of "1,2,3,..." without any CR LF into three fields.
  const std::string unit = "1,";
  GeneratedSource source(20u << 20, [&](std::size_t i) { return unit[i % 2]; });
  DelimitedReader reader(source, ThreeNumbers(), '"');
  std::string record;
  ASSERT_TRUE(reader.Next(record));
  EXPECT_EQ(Split(record, ThreeNumbers()), (Row{"1.00000", "1.00000", "1.00000"}));
  EXPECT_FALSE(reader.Next(record));
}

}  // namespace
}  // namespace pm::textio
