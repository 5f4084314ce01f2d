// The delimited writer: the text of every field type, separators, deleted
// records, the end byte and write failures.
#include "textio/delimited_writer.h"

#include <gtest/gtest.h>

#include "tests/textio/byte_streams.h"

namespace pm::textio {
namespace {

using testing::StringSink;

// A record from the fields' stored texts (deletion flag blank).
std::string Record(std::initializer_list<std::string> texts) {
  // The blank first byte marks a record that is not deleted. Nothing is padded here, so each text
  // must already have the exact width of its field.
  std::string r = " ";
  for (const auto& t : texts) r += t;
  return r;
}

TEST(DelimitedWriter, TextOfEachFieldType) {
  const table::FieldList fields = {{"NAME", 'C', 5}, {"X", 'N', 8, 6}, {"K", 'N', 4, 0}, {"R", 'N', 7, 2},
                                   {"OK", 'L', 1}, {"DAY", 'D', 8}, {"NOTE", 'M', 10}, {"F", 'F', 6, 1}};
  struct Case {
    std::string record;
    std::string line;
  };
  // First case: trailing blanks of the label and leading blanks of the numbers are cut, and the
  // memo leaves no trace. Second: blank numbers become zeros with their field's decimals and a
  // blank logical becomes F. Third: the label keeps its leading blank, and asterisks pass
  // unchanged.
  const std::vector<Case> cases = {
      {Record({"abc  ", "0.500000", "  12", "  -1.50", "T", "20240229", "0000000001", "  -0.5"}),
       "\"abc\",0.500000,12,-1.50,T,20240229,-0.5\r\n"},
      {Record({"     ", "        ", "    ", "       ", " ", "        ", "          ", "      "}),
       "\"\",0.000000,0,0.00,F,,0.0\r\n"},
      {Record({" a\"b ", "********", "****", "   0.00", "f", "        ", "          ", "   1.0"}),
       "\" a\"\"b\",********,****,0.00,F,,1.0\r\n"},  // a quote inside a label doubled
  };
  for (const auto& c : cases) {
    // A new sink for each case starts the byte text and the write count from nothing.
    StringSink sink;
    DelimitedWriter writer(sink, fields, '"');
    ASSERT_TRUE(writer.Put(c.record, false));
    EXPECT_EQ(sink.bytes, c.line);
    EXPECT_EQ(sink.writes, 1) << "one write per line";
  }
}

TEST(DelimitedWriter, SeparatorOnlyAfterSomethingWasWritten) {
  // A blank date first writes nothing, so the next field takes no separator;
  // a memo takes neither text nor separator.
  const table::FieldList fields = {{"NOTE", 'M', 10}, {"DAY", 'D', 8}, {"X", 'N', 3}};
  StringSink sink;
  DelimitedWriter writer(sink, fields, '"');
  // The line is still empty when X is reached, so 5 stands alone. In the next record the date has
  // put text on the line and a comma comes before 5.
  ASSERT_TRUE(writer.Put(Record({"          ", "        ", "  5"}), false));
  ASSERT_TRUE(writer.Put(Record({"          ", "20000101", "  5"}), false));
  EXPECT_EQ(sink.bytes, "5\r\n20000101,5\r\n");
}

TEST(DelimitedWriter, DeletedRecordsAndTheEndByte) {
  const table::FieldList fields = {{"X", 'N', 3}};
  struct Case {
    std::vector<bool> deleted;
    std::string file;
  };
  // Finish adds 0x1A when at least one line was written, so a table of deleted records gives the
  // same empty file as a table without records.
  const std::vector<Case> cases = {
      {{}, ""},
      {{true, true}, ""},
      {{false, false, false}, "1\r\n2\r\n3\r\n\x1A"},
      {{false, true, false}, "1\r\n3\r\n\x1A"},
  };
  for (const auto& c : cases) {
    StringSink sink;
    DelimitedWriter writer(sink, fields, '"');
    for (std::size_t i = 0; i < c.deleted.size(); ++i) {
      std::string record = Record({"  " + std::to_string(i + 1)});
      // The flag byte is set along with the argument passed to Put, so the two agree about the
      // deletion.
      if (c.deleted[i]) record[0] = '*';
      ASSERT_TRUE(writer.Put(record, c.deleted[i]));
    }
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(sink.bytes, c.file);
  }
}

TEST(DelimitedWriter, AShortWriteFailsTheLineWithItsCode) {
  const table::FieldList fields = {{"X", 'N', 3}};
  StringSink sink;
  // The first line, 1 CR LF, takes 3 of the 5 bytes. The second would reach 6, so the sink takes 2
  // bytes and returns code 112. Put then fails, and the partly written line is not counted.
  sink.fail_after_bytes = 5;
  DelimitedWriter writer(sink, fields, '"');
  ASSERT_TRUE(writer.Put(Record({"  1"}), false));
  EXPECT_FALSE(writer.Put(Record({"  2"}), false));
  EXPECT_EQ(writer.os_code(), 112);
  EXPECT_EQ(writer.lines_written(), 1u);
}

}  // namespace
}  // namespace pm::textio
