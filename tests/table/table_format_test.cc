// The bytes of table files: what creating, appending and closing write, and
// what opening accepts from tables written elsewhere.
#include <string>

#include "core/process_end.h"
#include "tests/table/table_fixture.h"

namespace pm::table::testing {
namespace {

// Rebuilds a little-endian value by taking the highest byte first and shifting it up. The cast to
// unsigned char matters: a plain char of 0x80 or more may be negative, and its sign bits would
// overwrite the bytes already gathered.
std::uint32_t U32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
// Same byte order as U32, for the header length H at byte 8 and the record length R at byte 10. H
// = 32770 is stored as 02 80, so the high byte needs the unsigned cast too.
unsigned U16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

using TableFormatTest = TableTest;

// Pins a new table byte for byte. The date comes from the clock the fixture sets, 5 March 2024, so
// the header bytes are predictable.
TEST_F(TableFormatTest, CreatesHeaderDescriptorsAndEndBytes) {
  Create("t", {C("name", 10), C("flag", 1), N("a", 3, 0), N("B", 3, 0)});
  const std::string b = Bytes("t.dbf");
  // 32 header bytes, 4 descriptors of 32, the two bytes 0x0D 0x00 and the end byte: 32 + 128 + 2 +
  // 1 = 163.
  ASSERT_EQ(b.size(), 163u);
  EXPECT_EQ(b[0], '\x03');
  EXPECT_EQ(b[1], 124);  // 2024 - 1900
  EXPECT_EQ(b[2], 3);
  EXPECT_EQ(b[3], 5);
  EXPECT_EQ(U32(b, 4), 0u);
  EXPECT_EQ(U16(b, 8), 162u);   // H = 32 * 4 + 34
  EXPECT_EQ(U16(b, 10), 18u);   // R = 1 + 10 + 1 + 3 + 3
  EXPECT_EQ(b.substr(12, 20), std::string(20, '\0'));
  const std::string name_desc = b.substr(32, 32);
  // The length is passed explicitly because a literal with embedded zero bytes would otherwise end
  // at the first one. The name was given in lower case and is stored in upper case.
  EXPECT_EQ(name_desc.substr(0, 11), std::string("NAME\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(name_desc[11], 'C');
  EXPECT_EQ(name_desc.substr(12, 4), std::string(4, '\0'));
  EXPECT_EQ(name_desc[16], 10);
  EXPECT_EQ(name_desc[17], 0);
  EXPECT_EQ(name_desc.substr(18), std::string(14, '\0'));
  // Descriptor i, counted from 0, starts at 32 + 32 * i, so 96 is the third field, a.
  EXPECT_EQ(b.substr(96, 11), std::string("A\0\0\0\0\0\0\0\0\0\0", 11));
  EXPECT_EQ(b[96 + 11], 'N');
  EXPECT_EQ(b[96 + 16], 3);
  EXPECT_EQ(b.substr(160), std::string("\x0D\x00\x1A", 3));
}

// Byte 17 of a descriptor has two meanings: for a C field it is the high byte of the length, for
// an N field the number of decimals.
TEST_F(TableFormatTest, CharacterLengthsAboveByteSizeAndLongNames) {
  Create("t", {C("abcdefghijkl", 300), N("n", 15, 5)});
  const std::string b = Bytes("t.dbf");
  EXPECT_EQ(b.substr(32, 11), std::string("ABCDEFGHIJ\0", 11));  // only 10 reach the file
  EXPECT_EQ(static_cast<unsigned char>(b[32 + 16]), 44);       // 300 = 44 + 256 * 1
  EXPECT_EQ(b[32 + 17], 1);
  EXPECT_EQ(b[64 + 16], 15);
  EXPECT_EQ(b[64 + 17], 5);
  EXPECT_EQ(areas.FIELDNAME(1), "ABCDEFGHIJ");
  EXPECT_EQ(areas.FieldPos("abcdefghijkl"), 1);  // the longer name lives on in memory
  // Closing drops the names held in memory; after reopening, the field is known by the ten
  // characters in the file, and its length is put together again from the two bytes.
  areas.DBCLOSEAREA();
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  EXPECT_EQ(areas.FieldPos("ABCDEFGHIJ"), 1);
  EXPECT_EQ(areas.DBSTRUCT()[0].length, 300);
}

// H = 32 * 1023 + 34 = 32770 lies above 32767, so this fails if H is ever handled as a signed
// 16-bit value. R = 1 + 1023 * 15 = 15346.
TEST_F(TableFormatTest, LayoutOfTheWidestTableOfTheRun) {
  FieldList fields;
  for (int i = 1; i <= 1023; ++i) fields.push_back(N("V" + std::to_string(i), 15, 5));
  Create("wide", fields);
  const std::string b = Bytes("wide.dbf");
  EXPECT_EQ(U16(b, 8), 32770u);
  EXPECT_EQ(U16(b, 10), 15346u);
  EXPECT_EQ(b.size(), 32771u);
}

// With no fields H is 34 (0x22) and R is 1, the deletion mark alone. The file has 35 bytes, so (35
// - 34) / 1 counts one record although the header says 0.
TEST_F(TableFormatTest, TableWithoutFieldsCountsItsEndByteAsARecord) {
  Create("empty", {});
  // The literal is split around the zero bytes, which would end a C string. The 21 zeros after R's
  // low byte are its high byte and header bytes 12 to 31.
  EXPECT_EQ(Bytes("empty.dbf"), std::string("\x03\x7C\x03\x05", 4) + std::string(4, '\0') + "\x22" +
                                    std::string(1, '\0') + "\x01" + std::string(21, '\0') + "\x0D" +
                                    std::string(1, '\0') + "\x1A");
  EXPECT_EQ(areas.RECCOUNT(), 1);  // R = 1: n comes from the file size
}

// Both limits come from two-byte header fields. H for 2047 fields would be 65538, which does not
// fit, while 2046 fields give 65506.
TEST_F(TableFormatTest, CreateLimits) {
  FieldList too_many(2047, N("X", 1, 0));
  EXPECT_THROW(areas.CreateInCurrentArea("big", too_many), ProcessQuit);  // Quit is the only choice
  ASSERT_EQ(reporter.seen.size(), 1u);
  EXPECT_EQ(reporter.messages[0], "Error DBFNTX/1021  Create error: big.dbf");
  EXPECT_FALSE(reporter.seen[0].canretry);
  EXPECT_FALSE(env.FileExists("big.dbf"));

  // A record longer than 65535 bytes fails without a message.
  EXPECT_FALSE(areas.CreateInCurrentArea("long", {C("A", 65535), C("B", 1)}));
  // Still only the failure from the first table: the record of 1 + 65535 + 1 bytes was refused
  // without asking the reporter.
  EXPECT_EQ(reporter.seen.size(), 1u);
  EXPECT_FALSE(areas.USED());

  FieldList most(2046, N("X", 1, 0));
  EXPECT_TRUE(areas.CreateInCurrentArea("most", most));
}

// The first answer retries, the second takes the default, which makes the create return false.
// Both attempts fail because the directory does not exist.
TEST_F(TableFormatTest, CreateErrorOffersRetryAndDefault) {
  Answer({true, false});
  EXPECT_FALSE(areas.CreateInCurrentArea("nodir/t", {C("A", 1)}));
  ASSERT_EQ(reporter.seen.size(), 2u);
  EXPECT_EQ(reporter.messages[0], "Error DBFNTX/1004  Create error: nodir/t.dbf");
  // 3 is the system code for a path not found, as opposed to 2 for a missing file.
  EXPECT_EQ(reporter.seen[0].oscode, 3);
  EXPECT_TRUE(reporter.seen[0].canretry && reporter.seen[0].candefault);
  EXPECT_EQ(reporter.seen[1].tries, 2);  // the retry reports the same record again

  // Retry succeeds once the directory exists.
  reporter.during = [this](ErrorRecord&) { env.CreateDir("nodir"); };
  // The answer is still needed: the first attempt fails before the hook makes the directory, and
  // only the retry finds it.
  Answer({true});
  EXPECT_TRUE(areas.CreateInCurrentArea("nodir/t", {C("A", 1)}));
}

// Follows two records from append to close. Each takes R = 1 + 2 + 4 = 7 bytes, with the deletion
// mark first.
TEST_F(TableFormatTest, AppendAndCloseWriteEndByteCountAndDate) {
  Create("t", {C("A", 2), N("B", 4, 1)});
  ASSERT_TRUE(areas.DBAPPEND());
  areas.FieldPut("a", std::string("xy"));
  areas.FieldPut("b", Number::Float(2.25, 2));
  ASSERT_TRUE(areas.DBAPPEND());
  areas.FieldPut("A", std::string("z"));
  // The clock moves on after the appends, so the date checked below can only have been taken at
  // the close, not at creation.
  env.SetNow({platform::LocalDate{2026, 12, 31}, 0, 0, 0});
  areas.DBCLOSEAREA();
  const std::string b = Bytes("t.dbf");
  const std::size_t h = 32 * 2 + 34;
  ASSERT_EQ(b.size(), h + 2 * 7 + 1);
  // 2.25 rounds half away from zero to 2.3 in N(4,1). The second record never sets B, and its four
  // bytes stay blank.
  EXPECT_EQ(b.substr(h), " xy 2.3 z     \x1A");
  EXPECT_EQ(b[1], 126);  // 2026 - 1900
  EXPECT_EQ(b[2], 12);
  EXPECT_EQ(b[3], 31);
  EXPECT_EQ(U32(b, 4), 2u);
}

// Replacing a field value without appending must leave the header alone. The later clock would
// show up in the date bytes if the close rewrote them, and comparing the whole file also covers
// the count and the end byte.
TEST_F(TableFormatTest, ChangedRecordsKeepHeaderDateAndEnd) {
  Create("t", {C("A", 2)});
  areas.DBAPPEND();
  areas.FieldPut("A", std::string("ab"));
  areas.DBCLOSEAREA();
  const std::string before = Bytes("t.dbf");

  env.SetNow({platform::LocalDate{2030, 6, 7}, 0, 0, 0});
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  areas.FieldPut("A", std::string("cd"));
  areas.DBCLOSEAREA();
  std::string expected = before;
  // H is 32 + 34 = 66 for one field, and one more byte steps over the deletion mark.
  expected.replace(32 + 34 + 1, 2, "cd");
  EXPECT_EQ(Bytes("t.dbf"), expected);
}

// Appending forces the header to be written again with a new count. Bytes the table code has no
// use for must come from the header that was read, not from a fresh zeroed one.
TEST_F(TableFormatTest, HeaderRewriteKeepsForeignHeaderBytes) {
  RawTable raw;
  raw.fields = {{"LABEL", 'C', 3, 0}};
  raw.records = {" abc"};
  raw.header_tail = std::string(20, '\0');
  // header_tail starts at header byte 12, hence the subtraction.
  raw.header_tail[28 - 12] = 0x01;  // production-index flag
  raw.header_tail[29 - 12] = 0x57;  // code-page mark
  Put("l.dbf", raw.Build());
  ASSERT_TRUE(areas.DBUSEAREA(false, "l"));
  areas.DBAPPEND();
  areas.DBCLOSEAREA();
  const std::string b = Bytes("l.dbf");
  EXPECT_EQ(b[28], 0x01);
  EXPECT_EQ(b[29], 0x57);
  EXPECT_EQ(U32(b, 4), 2u);
}

// Fields that are not read as values must still count towards the offsets of those behind them:
// label starts at 1 + 8 + 1 + 10 = 20. A wrong width for D, L or M would shift every later value.
TEST_F(TableFormatTest, OpensForeignTablesSteppingOverOtherFieldTypes) {
  RawTable raw;
  raw.version = 0x83;
  // The blank and tab before the name are skipped when it is read, giving DATE. The length of big
  // is 0x2C + 256 * 1 = 300.
  raw.fields = {{" \tdate", 'D', 8, 0}, {"ok", 'L', 1, 0}, {"memo", 'M', 10, 0},
                {"label", 'C', 5, 0},   {"amt", 'N', 6, 2}, {"big", 'C', 0x2C, 1}};
  std::string rec1 = std::string(" 20240101T") + "         1" + "first" + "  1.50" + std::string(300, 'x');
  std::string rec2 = std::string("*19991231F") + "         2" + "secnd" + " -2.25" + std::string(300, 'y');
  raw.records = {rec1, rec2};
  Put("labels.dbf", raw.Build());
  ASSERT_TRUE(areas.DBUSEAREA(false, "labels"));
  EXPECT_EQ(areas.FCOUNT(), 6);
  EXPECT_EQ(areas.FIELDNAME(1), "DATE");
  EXPECT_EQ(areas.RECCOUNT(), 2);
  EXPECT_EQ(std::get<std::string>(areas.FieldGet("label")), "first");
  EXPECT_EQ(std::get<Number>(areas.FieldGet("AMT")).floating, 1.5);
  EXPECT_EQ(std::get<std::string>(areas.FieldGet("big")), std::string(300, 'x'));
  EXPECT_EQ(std::get<bool>(areas.FieldGet("ok")), true);
  // Dates and memos are stepped over, not read as text.
  EXPECT_TRUE(IsNil(areas.FieldGet("date")));
  EXPECT_TRUE(IsNil(areas.FieldGet("memo")));
  // The second record begins with an asterisk, the deletion mark. Skipping still lands on it, and
  // its fields stay readable.
  areas.DBSKIP();
  EXPECT_TRUE(areas.Deleted());
  EXPECT_EQ(std::get<std::string>(areas.FieldGet("Label")), "secnd");
  EXPECT_EQ(std::get<Number>(areas.FieldGet("amt")).floating, -2.25);
  EXPECT_TRUE(reporter.seen.empty());
}

// Tries all 256 values, so accepting or dropping a version byte in the table code must be matched
// in the list here.
TEST_F(TableFormatTest, AcceptsTheListedVersionBytesOnly) {
  for (int v = 0; v < 256; ++v) {
    RawTable raw;
    raw.version = static_cast<unsigned char>(v);
    raw.fields = {{"A", 'C', 1, 0}};
    Put("v.dbf", raw.Build());
    // Cleared for each version so that index 0 below is the failure of this one.
    reporter.seen.clear();
    reporter.messages.clear();
    Answer({false});
    const bool opened = areas.DBUSEAREA(false, "v");
    const bool listed = v == 0x03 || v == 0x07 || v == 0x83 || v == 0x87 || v == 0xF5 || v == 0xE5 || v == 0x30 ||
                        v == 0x31 || v == 0x32 || v == 0x06 || v == 0x86 || v == 0xE6 || v == 0xF6;
    EXPECT_EQ(opened, listed) << std::hex << v;
    if (!listed) {
      ASSERT_EQ(reporter.messages.size(), 1u);
      EXPECT_EQ(reporter.messages[0], "Error DBFNTX/1012  Corruption detected: v.dbf");
      EXPECT_TRUE(reporter.seen[0].canretry && reporter.seen[0].candefault);
      EXPECT_FALSE(areas.USED());
    } else {
      // An accepted version raises no failure and leaves its answer unused; without this the
      // answers would pile up in the queue.
      reporter.answers.clear();
      areas.DBCLOSEAREA();  // an open table's file cannot be replaced
    }
  }
}

// The header claims 100 records, but behind H = 66 there are 98 * 5 + 3 = 493 bytes. Dividing by R
// = 5 gives 98, and the three bytes left over are ignored.
TEST_F(TableFormatTest, CountsRecordsFromTheFileSize) {
  RawTable raw;
  raw.fields = {{"A", 'C', 4, 0}};
  for (int i = 0; i < 98; ++i) raw.records.push_back(" abcd");
  raw.claimed_count = 100;
  raw.end_byte = false;
  Put("t.dbf", raw.Build() + " ab");  // and a partial record
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  EXPECT_EQ(areas.RECCOUNT(), 98);
}

// A complete descriptor with bad contents offers no retry, unlike an unlisted version byte or a
// descriptor array that was cut short.
TEST_F(TableFormatTest, RejectsBadDescriptorsWithDefaultOnly) {
  struct Bad {
    const char* what;
    RawTable::Field field;
  };
  const Bad cases[] = {
      {"unknown type", {"A", 'X', 1, 0}},
      {"type byte zero", {"A", 0, 1, 0}},
      {"empty name", {"", 'C', 1, 0}},
      {"blank name", {"   ", 'C', 1, 0}},
  };
  for (const Bad& c : cases) {
    RawTable raw;
    // A good field comes first, so the check has to go beyond the first descriptor.
    raw.fields = {{"OK", 'C', 1, 0}, c.field};
    Put("t.dbf", raw.Build());
    reporter.seen.clear();
    Answer({false});
    EXPECT_FALSE(areas.DBUSEAREA(false, "t")) << c.what;
    ASSERT_EQ(reporter.seen.size(), 1u) << c.what;
    EXPECT_EQ(reporter.seen[0].subcode, 1012);
    EXPECT_EQ(reporter.seen[0].gencode, kGenCorruption);
    EXPECT_FALSE(reporter.seen[0].canretry);
    EXPECT_TRUE(reporter.seen[0].candefault);
  }
}

TEST_F(TableFormatTest, ShortHeadersAndDescriptorArrays) {
  RawTable raw;
  raw.fields = {{"A", 'C', 1, 0}, {"B", 'C', 1, 0}};
  const std::string whole = raw.Build();

  // One byte less than the fixed 32-byte header: this is a read error, 1010, while a short
  // descriptor array below counts as corruption, 1012.
  Put("t.dbf", whole.substr(0, 31));
  Answer({false});
  EXPECT_FALSE(areas.DBUSEAREA(false, "t"));
  EXPECT_EQ(reporter.messages.back(), "Error DBFNTX/1010  Read error: t.dbf");
  EXPECT_TRUE(LastFailure().canretry && LastFailure().candefault);

  Put("t.dbf", whole.substr(0, 32 + 40));  // the second descriptor cut
  Answer({false});
  EXPECT_FALSE(areas.DBUSEAREA(false, "t"));
  EXPECT_EQ(reporter.messages.back(), "Error DBFNTX/1012  Corruption detected: t.dbf");
  EXPECT_TRUE(LastFailure().canretry && LastFailure().candefault);

  // A label table whose header claims four descriptor slots while the file
  // holds one descriptor, the 0x0D and a record: the 0x0D comes early among
  // the bytes that are there, but the slots were read short.
  RawTable one;
  one.fields = {{"LABEL", 'C', 2, 0}};
  one.records = {" hi"};
  std::string claims_more = one.Build();
  // Only the low byte changes, as H = 32 * 4 + 34 = 162 is below 256. Four slots need 128 bytes
  // after the header, and the file has just 38.
  claims_more[8] = static_cast<char>(162);  // H for four fields
  Put("labels.dbf", claims_more);
  Answer({false});
  EXPECT_FALSE(areas.DBUSEAREA(false, "labels"));
  EXPECT_EQ(reporter.messages.back(), "Error DBFNTX/1012  Corruption detected: labels.dbf");
  EXPECT_TRUE(LastFailure().canretry && LastFailure().candefault);
  EXPECT_FALSE(areas.USED());

  // A retry reads the header again: repaired in between (in place: the file
  // is held by the open that waits for the answer), the open succeeds.
  reporter.during = [&](ErrorRecord&) { Overwrite("t.dbf", whole); };
  Answer({true});
  EXPECT_TRUE(areas.DBUSEAREA(false, "t"));
  // The cut file held one whole descriptor, so two fields show that the retry read the array
  // afresh.
  EXPECT_EQ(areas.FCOUNT(), 2);
}

// The terminator, not H, decides how many fields there are, while H alone decides where the
// records begin.
TEST_F(TableFormatTest, DescriptorArrayEndsAtTheFirstTerminator) {
  RawTable raw;
  raw.fields = {{"A", 'C', 2, 0}};
  raw.records = {" hi"};
  std::string b = raw.Build();
  // Claim a longer header (with one more slot) whose first byte is 0x0D:
  // records still start at H.
  std::string longer = b.substr(0, 64) + "\x0D" + std::string(31, ' ') + "\x0D" + std::string(1, '\0') + " hi\x1A";
  // H = 98 is the room for two slots, 32 * 2 + 34. The 0x0D at byte 64 ends the array after one
  // field, and the record is read at 98, not right behind that 0x0D.
  longer[8] = static_cast<char>(98);
  Put("t.dbf", longer);
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  EXPECT_EQ(areas.FCOUNT(), 1);
  EXPECT_EQ(areas.RECCOUNT(), 1);
  EXPECT_EQ(std::get<std::string>(areas.FieldGet("A")), "hi");
}

// A missing file is reported with system code 2, file not found, and the default answer makes the
// open return false.
TEST_F(TableFormatTest, OpenErrorCarriesTheOsCode) {
  Answer({false});
  EXPECT_FALSE(areas.DBUSEAREA(false, "missing"));
  ASSERT_EQ(reporter.seen.size(), 1u);
  EXPECT_EQ(reporter.messages[0], "Error DBFNTX/1001  Open error: missing.dbf");
  EXPECT_EQ(reporter.seen[0].oscode, 2);
  EXPECT_TRUE(reporter.seen[0].canretry && reporter.seen[0].candefault);
}

}  // namespace
}  // namespace pm::table::testing
