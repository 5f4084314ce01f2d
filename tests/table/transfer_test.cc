// Structure tables, copying and appending between tables, on real files in a
// scratch directory.
#include "table/transfer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/process_end.h"
#include "tests/process/scripted_reporter.h"
#include "tests/textio/temp_dir.h"

namespace pm::table {
namespace {

using pm::testing::ReadBytes;

// "NAME T length decimals" for each field.
std::vector<std::string> Shapes(const FieldList& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) {
    out.push_back(f.name + " " + f.type + " " + std::to_string(f.length) + " " + std::to_string(f.decimals));
  }
  return out;
}

// The record bytes of a table file (everything between header and end byte).
std::string RecordRegion(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  // The header length is a little-endian 16-bit number in bytes 8 and 9. With two fields it is 98,
  // so the records start at offset 98.
  const auto h = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  // Taking one byte off the end drops the end mark. The file must therefore hold at least a full
  // header and that byte, or the count wraps around.
  return bytes.substr(h, bytes.size() - h - 1);
}

// The members depend on their order: areas is built on failures and failures on reporter, and
// destruction runs in reverse, so the scratch directory outlives the work areas whose files lie in
// it.
class TransferTest : public ::testing::Test {
 protected:
  pm::testing::TempWorkDir dir;
  pm::testing::ScriptedReporter reporter;
  Failures failures{&reporter};
  WorkAreas areas{platform::DefaultEnv(), failures};
  Transfers transfers{areas, failures};

  // Creates a table in the current area and appends rows of values.
  void MakeTable(const std::string& name, const FieldList& fields, const std::vector<std::vector<Value>>& rows) {
    // A failing ASSERT returns from this helper alone, not from the test that called it. On
    // success the table stays open, positioned on the last row appended.
    ASSERT_TRUE(transfers.DBCREATE(name, fields, false));
    for (const auto& row : rows) {
      ASSERT_TRUE(areas.DBAPPEND());
      // Field positions count from 1, so row[0] goes to field 1. A row shorter than the field list
      // leaves the remaining fields blank.
      for (std::size_t i = 0; i < row.size(); ++i) areas.FieldPutAt(static_cast<int>(i) + 1, row[i]);
    }
  }

  // A structure table with rows (name, type, length, decimals); Nil leaves a
  // value unassigned.
  void MakeStructure(const std::string& name, const std::vector<std::vector<Value>>& rows) {
    ASSERT_TRUE(transfers.SYS_DBCREATE(name));
    for (const auto& row : rows) {
      ASSERT_TRUE(areas.DBAPPEND());
      const char* names[] = {"FIELD_NAME", "FIELD_TYPE", "FIELD_LEN", "FIELD_DEC"};
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (!IsNil(row[i])) areas.FieldPut(names[i], row[i]);
      }
    }
    // Callers next open this table by name as a source of field definitions, so it is closed first
    // and the current area is free.
    areas.DBCLOSEAREA();
  }

  // Character values come back padded to the field width, so expectations must include the blanks.
  // A field of another type makes std::get throw.
  std::string Text(const std::string& field) { return std::get<std::string>(areas.FieldGet(field)); }
};

Value T(const char* s) { return Value(std::string(s)); }
Value N(std::int64_t v) { return Value(Number::Int(v)); }
Value F(double v, int decimals) { return Value(Number::Float(v, decimals)); }

TEST_F(TransferTest, EmptyStructureTableIsOpenUnderItsFileName) {
  ASSERT_TRUE(transfers.SYS_DBCREATE("temp"));
  EXPECT_EQ(Shapes(areas.DBSTRUCT()),
            (std::vector<std::string>{"FIELD_NAME C 10 0", "FIELD_TYPE C 1 0", "FIELD_LEN N 3 0", "FIELD_DEC N 3 0"}));
  EXPECT_EQ(areas.RECCOUNT(), 0);
  // Moving to area 2 first gives the alias lookup something to prove: selecting "TEMP" has to
  // bring the selection back to area 1.
  areas.DBSELECTAREA(2);
  areas.DBSELECTAREA("TEMP");
  EXPECT_EQ(areas.SELECT(), 1) << "alias taken from the file name";
  areas.DBCLOSEALL();
  // An empty table is its header plus the end byte: 32 bytes, four descriptors of 32, 2 more
  // bytes, then 1, which makes 163.
  EXPECT_EQ(std::filesystem::file_size("temp.dbf"), 163u);
}

TEST_F(TransferTest, TableFromStructureRows) {
  MakeStructure("temp", {{T("v1"), T("n"), N(15), N(5)},
                         {T("label"), T("c"), N(50), N(0)},
                         {T("wide"), T("c"), N(44), N(1)},
                         {T("nodec"), T("N"), N(9), Value()},
                         {T("nolen"), T("C"), Value(), Value()}});
  ASSERT_TRUE(transfers.SYS_DBCREATE("TEMP2", "temp"));
  // For a C field the decimals column carries the high part of the length: 44 + 1 * 256 = 300. An
  // N field keeps both numbers as they are, hence 15 and 5. Unassigned columns count as 0, and
  // names and types come out in upper case.
  EXPECT_EQ(Shapes(areas.DBSTRUCT()),
            (std::vector<std::string>{"V1 N 15 5", "LABEL C 50 0", "WIDE C 300 0", "NODEC N 9 0", "NOLEN C 0 0"}));
  EXPECT_EQ(areas.SELECT(), 1);

  // The C field of 300 goes back as FIELD_LEN 44 and FIELD_DEC 1.
  ASSERT_TRUE(transfers.SYS_DBCOPYXSTRUCT("back"));
  EXPECT_EQ(areas.SELECT(), 1);
  EXPECT_EQ(areas.FCOUNT(), 5) << "the current table is untouched";
  areas.DBUSEAREA(true, "back");
  ASSERT_EQ(areas.RECCOUNT(), 5);
  areas.DBGOTO(3);
  EXPECT_EQ(Text("FIELD_NAME"), "WIDE      ");
  EXPECT_EQ(Text("FIELD_TYPE"), "C");
  EXPECT_EQ(std::get<Number>(areas.FieldGet("FIELD_LEN")).integer, 44);
  EXPECT_EQ(std::get<Number>(areas.FieldGet("FIELD_DEC")).integer, 1);
  EXPECT_TRUE(reporter.seen.empty());
}

TEST_F(TransferTest, NumericRowLongerThan255IsAnArgumentError) {
  // 300 fits the three-digit FIELD_LEN column, so the row itself is stored without complaint and
  // the failure comes from creating the table out of it.
  MakeStructure("temp", {{T("v1"), T("n"), N(300), N(0)}});
  EXPECT_THROW(transfers.SYS_DBCREATE("TEMP2", "temp"), ProcessQuit) << "only Quit is offered";
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_EQ(reporter.messages[0], "Error DBCMD/1014  Argument error: DBCREATE");
  EXPECT_FALSE(std::filesystem::exists("TEMP2.dbf"));
}

TEST_F(TransferTest, EmptyNameOrNoFieldsGiveFalseSilently) {
  // A name made of blanks counts as empty. The call then returns false without a report and leaves
  // no table open in the current area.
  MakeStructure("temp", {{T("  "), T("n"), N(3), N(0)}});
  EXPECT_FALSE(transfers.SYS_DBCREATE("blank", "temp"));
  EXPECT_FALSE(areas.USED());

  // A structure table without rows still produces an open table, one with no fields. Copying it or
  // its structure is what gives false, and no target file is left behind.
  MakeStructure("none", {});
  ASSERT_TRUE(transfers.SYS_DBCREATE("nofields", "none"));
  EXPECT_EQ(areas.FCOUNT(), 0);
  EXPECT_FALSE(transfers.SYS_DBCOPY("copy"));
  EXPECT_FALSE(std::filesystem::exists("copy.dbf"));
  EXPECT_FALSE(transfers.SYS_DBCOPYXSTRUCT("struct"));
  EXPECT_FALSE(std::filesystem::exists("struct.dbf"));
  EXPECT_TRUE(reporter.seen.empty());
}

TEST_F(TransferTest, CopyCarriesMarkedRecordsByteForByte) {
  MakeTable("src", {{"NAME", 'C', 4}, {"X", 'N', 6, 2}}, {{T("a"), F(1.5, 2)}, {T("b"), N(2)}, {T("c"), N(3)}});
  areas.DBGOTO(2);
  areas.DBDELETE();
  ASSERT_TRUE(transfers.SYS_DBCOPY("dst"));
  EXPECT_TRUE(areas.EOF_()) << "the source is left at its end";
  EXPECT_EQ(areas.SELECT(), 1);
  areas.DBCLOSEALL();
  EXPECT_EQ(RecordRegion("dst.dbf"), RecordRegion("src.dbf"));
  // Each record is 11 bytes: the mark, four for NAME and six for X. The asterisk before b is the
  // deletion mark, so marked records are copied rather than skipped.
  EXPECT_EQ(RecordRegion("dst.dbf"), " a     1.50*b     2.00 c     3.00");
}

TEST_F(TransferTest, AppendNarrowsValueByValue) {
  const FieldList wide = {{"V1", 'N', 15, 5}, {"V2", 'N', 15, 5}, {"V3", 'N', 15, 5}};
  const FieldList narrow = {{"V1", 'N', 9, 0}, {"V2", 'N', 9, 0}, {"V3", 'N', 9, 0}};
  // N(15,5) cannot hold 1234567890 either: the source field holds asterisks
  // (default on its data width error), which must not arrive as 0.
  reporter.answers = {false};
  // N(15,5) leaves nine digits before the point (15 - 5 - 1), one too few for 1234567890. The
  // queued answer is used up here, so a second failure during the append would quit.
  MakeTable("wide", wide, {{F(2.5, 5), F(0.4, 5), N(1234567890)}});
  areas.DBCLOSEAREA();
  ASSERT_EQ(reporter.seen.size(), 1u);
  reporter.messages.clear();
  MakeTable("narrow", narrow, {});
  ASSERT_TRUE(transfers.SYS_DBAPP("wide"));
  ASSERT_EQ(reporter.messages.size(), 0u) << "asterisks in the source arrive as asterisks, silently";
  EXPECT_EQ(areas.RECNO(), 1);
  // V3 starts at offset 31, after the mark byte and two fields of 15.
  EXPECT_EQ(RecordRegion("wide.dbf").substr(31), "***************");
  areas.DBCLOSEALL();
  // Values are rounded to the target's decimals: 2.5 becomes 3 and 0.4 becomes 0.
  EXPECT_EQ(RecordRegion("narrow.dbf"), "         3        0*********");
}

TEST_F(TransferTest, AppendReportsADataWidthErrorAndGoesOn) {
  // Twelve digits hold 1234567890 in the source, so the width error first arises when the value
  // meets the nine-digit target field.
  MakeTable("wide", {{"V1", 'N', 12, 0}, {"V2", 'N', 12, 0}}, {{N(1234567890), N(5)}, {N(7), N(8)}});
  areas.DBCLOSEAREA();
  MakeTable("narrow", {{"V1", 'N', 9, 0}, {"V2", 'N', 9, 0}}, {});
  reporter.answers = {false};
  ASSERT_TRUE(transfers.SYS_DBAPP("wide"));
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_EQ(reporter.messages[0], "Error DBFNTX/1021  Data width error: V1");
  EXPECT_EQ(areas.RECNO(), 2);
  EXPECT_EQ(areas.RECCOUNT(), 2);
  areas.DBCLOSEALL();
  // Default costs just the failing value: V2 of the same record and the whole next record still
  // arrive.
  EXPECT_EQ(RecordRegion("narrow.dbf"), " *********        5         7        8");
}

TEST_F(TransferTest, QuitOnADataWidthErrorKeepsTheRecordBeingMoved) {
  // The integer matrix cannot hold 999999999.6 (it rounds to 1000000000).
  const FieldList wide = {{"V1", 'N', 15, 5}, {"V2", 'N', 15, 5}, {"V3", 'N', 15, 5}};
  // 999999999.6 stored as 999999999.60000 fills N(15,5) exactly, so building the source reports
  // nothing. The nine-digit target is where rounding makes it too long.
  MakeTable("wide", wide, {{N(1), N(2), N(3)}, {N(4), F(999999999.6, 1), N(1)}, {N(5), N(6), N(7)}});
  // Record 2 is marked in the source to show when the mark is carried over: the blank mark byte in
  // the target after the quit means it is set after the values.
  areas.DBGOTO(2);
  areas.DBDELETE();
  areas.DBCLOSEAREA();
  MakeTable("narrow", {{"V1", 'N', 9, 0}, {"V2", 'N', 9, 0}, {"V3", 'N', 9, 0}}, {});
  EXPECT_THROW(transfers.SYS_DBAPP("wide"), ProcessQuit);  // no answer queued: Quit
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_EQ(reporter.messages[0], "Error DBFNTX/1021  Data width error: V2");
  areas.DBCLOSEALL();  // as the end of the process does
  // The record was appended before its values were stored: the first value,
  // the asterisks of the failing one, the rest blank, not yet marked.
  EXPECT_EQ(RecordRegion("narrow.dbf"),
            "         1        2        3"
            "         4*********         ");
}

TEST_F(TransferTest, DefaultOnADataWidthErrorFinishesTheRecordAndGoesOn) {
  const FieldList wide = {{"V1", 'N', 15, 5}, {"V2", 'N', 15, 5}, {"V3", 'N', 15, 5}};
  MakeTable("wide", wide, {{N(4), F(999999999.6, 1), N(1)}, {N(5), N(6), N(7)}});
  areas.DBGOTO(1);
  areas.DBDELETE();
  areas.DBCLOSEAREA();
  MakeTable("narrow", {{"V1", 'N', 9, 0}, {"V2", 'N', 9, 0}, {"V3", 'N', 9, 0}}, {});
  // One answer is queued for one expected failure. With the queue empty again, another failure
  // would quit and break the test.
  reporter.answers = {false};
  ASSERT_TRUE(transfers.SYS_DBAPP("wide"));
  ASSERT_EQ(reporter.messages.size(), 1u);
  areas.DBCLOSEALL();
  // Unlike after a quit, the failing record is completed: V3 is stored behind the asterisks and
  // the source's deletion mark is carried over.
  EXPECT_EQ(RecordRegion("narrow.dbf"),
            "*        4*********        1"
            "         5        6        7");
}

TEST_F(TransferTest, AppendPairsByNameAndLeavesOtherFieldsBlank) {
  MakeTable("div_temp", {{"DIV", 'N', 8, 3}, {"SUM", 'N', 5, 0}, {"EXTRA", 'C', 2}},
            {{F(0.25, 3), N(12), T("zz")}, {F(1, 3), N(7), T("yy")}});
  areas.DBGOTO(2);
  areas.DBDELETE();
  areas.DBCLOSEAREA();
  MakeTable("plurimet", {{"LABEL", 'C', 3}, {"sum", 'N', 6, 1}, {"DIV", 'N', 8, 3}, {"VERTEXNR", 'N', 2, 0}},
            {{T("old"), N(1), N(1), N(1)}});
  // Pairing ignores case and position: SUM fills "sum" and DIV is found one place further on.
  // EXTRA has no partner and is dropped. The source may be named with its extension.
  ASSERT_TRUE(transfers.SYS_DBAPP("div_temp.dbf"));
  EXPECT_EQ(areas.RECNO(), 3);
  areas.DBCLOSEALL();
  EXPECT_EQ(RecordRegion("plurimet.dbf"),
            " old   1.0   1.000 1"
            "      12.0   0.250  "
            "*      7.0   1.000  ");
  EXPECT_TRUE(reporter.seen.empty());
}

TEST_F(TransferTest, NothingInCommonOrMissingSource) {
  MakeTable("a", {{"X", 'N', 3}}, {{N(1)}});
  areas.DBCLOSEAREA();
  MakeTable("b", {{"Y", 'N', 3}}, {});
  // Without a shared field name the append returns false before adding anything; otherwise the
  // target would gain blank records.
  EXPECT_FALSE(transfers.SYS_DBAPP("a"));
  EXPECT_EQ(areas.RECCOUNT(), 0);
  EXPECT_TRUE(reporter.seen.empty());

  reporter.answers = {false};
  // After the default answer the call gives up with false, and the target must still be the
  // selected table, with no record added.
  EXPECT_FALSE(transfers.SYS_DBAPP("missing"));
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_EQ(reporter.messages[0], "Error DBFNTX/1001  Open error: missing.dbf");
  EXPECT_EQ(areas.SELECT(), 1);
  EXPECT_EQ(areas.RECCOUNT(), 0);
}

TEST_F(TransferTest, NoTableInTheCurrentArea) {
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {[&] { transfers.SYS_DBCOPY("x"); }, "Error DBCMD/2001  Workarea not in use: COPY TO"},
      {[&] { transfers.SYS_DBAPP("x"); }, "Error DBCMD/2001  Workarea not in use: APPEND FROM"},
  };
  for (const auto& c : cases) {
    // Each case expects exactly one message, so those of the previous case have to go first.
    reporter.messages.clear();
    EXPECT_THROW(c.call(), ProcessQuit);
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0], c.message);
  }
}

TEST_F(TransferTest, CopyXStructLeavesTheCurrentAreaAlone) {
  MakeTable("mtrx", {{"V1", 'N', 9, 0}, {"LABEL", 'C', 50}}, {{N(4), T("x")}});
  areas.DBGOTO(1);
  ASSERT_TRUE(transfers.SYS_DBCOPYXSTRUCT("temp"));
  EXPECT_EQ(areas.SELECT(), 1);
  EXPECT_EQ(areas.RECNO(), 1);
  // Any area used to write the structure table must be released again, so area 2 is expected to be
  // free.
  EXPECT_FALSE(areas.AreaUsed(2));
  areas.DBCLOSEALL();
  // The target holds one row per source field, not the source's data. A row is 18 bytes: the mark,
  // then 10, 1, 3 and 3.
  EXPECT_EQ(RecordRegion("temp.dbf"), " V1        N  9  0 LABEL     C 50  0");
}

// A terminate request is looked at every few thousand records of a long
// transfer; the transfer then stops between two whole records.
TEST_F(TransferTest, LongTransfersStopAtTheStopCheck) {
  // Three intervals of records, stopped at the second check, leave a third unmoved, so a transfer
  // that ignored the stop would be noticed.
  constexpr int kRecords = 3 * StopCheck::kRecordsPerCheck;
  std::vector<std::vector<Value>> rows(kRecords, std::vector<Value>{N(1)});
  MakeTable("src", {{"V1", 'N', 4, 0}}, rows);
  areas.DBCLOSEAREA();

  struct Case {
    const char* name;
    std::function<void()> transfer;
    const char* target;
  };
  struct Sink : RecordSink {
    int put = 0;
    // Counts the record and accepts it in one expression; the result is true for each call made
    // here.
    bool Put(std::string_view, bool) override { return ++put > 0; }
  } sink;
  struct Source : RecordSource {
    bool Next(std::string& record) override {
      // Four characters, the width of the one N(4,0) field of the target, without a deletion mark.
      record = "   7";
      return true;  // endless: only the check stops it
    }
  } source;
  const Case cases[] = {
      {"copy", [&] { areas.DBUSEAREA(false, "src"); transfers.SYS_DBCOPY("copied"); }, "copied.dbf"},
      {"append value by value",
       [&] {
         MakeTable("narrow", {{"V1", 'N', 2, 0}}, {});
         transfers.SYS_DBAPP("src");
       },
       "narrow.dbf"},
      {"import",
       [&] {
         MakeTable("imported", {{"V1", 'N', 4, 0}}, {});
         transfers.ImportIntoCurrent(source);
       },
       "imported.dbf"},
      {"export", [&] { areas.DBUSEAREA(false, "src"); transfers.ExportCurrent(sink); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int checks = 0;
    // The first check passes and the second throws, which ends the transfer after two full
    // intervals.
    failures.stop_check().Install([&] {
      if (++checks == 2) throw ProcessQuit{1};
    });
    EXPECT_THROW(c.transfer(), ProcessQuit);
    // The callback refers to the local checks, so it must be gone before this iteration ends.
    // Removing it before the close also keeps the close from being interrupted.
    failures.stop_check().Remove();
    // Closing completes the target file for the size test below and frees the area for the next
    // case.
    areas.DBCLOSEALL();
    EXPECT_EQ(checks, 2);
    const int moved = 2 * StopCheck::kRecordsPerCheck;
    if (c.target == nullptr) {
      EXPECT_EQ(sink.put, moved);
      continue;
    }
    const std::string bytes = ReadBytes(c.target);
    const auto h = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    const auto r = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
    // Only the low two bytes of the record count are read, which is enough while moved stays below
    // 65536.
    const auto n = static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8;
    EXPECT_EQ(n, moved);
    // Header, whole records and one end byte must account for the entire size, so a partly written
    // record would show up here.
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(h + r * moved + 1)) << "closed complete";
  }
}

}  // namespace
}  // namespace pm::table
