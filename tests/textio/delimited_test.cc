// SYS_DBDELIM end to end: real files, the table store, the failures.
#include "textio/delimited.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/process_end.h"
#include "tests/process/scripted_reporter.h"
#include "tests/textio/temp_dir.h"

namespace pm::textio {
namespace {

using pm::testing::ReadBytes;
using pm::testing::WriteBytes;

// Each member is built from ones declared above it, so the declaration order is also the
// construction order and has to stay. The scratch directory comes first and is therefore destroyed
// last, after the work areas whose files lie in it. Relative names in the tests resolve inside
// that directory.
class DelimitedTest : public ::testing::Test {
 protected:
  pm::testing::TempWorkDir dir;
  pm::testing::ScriptedReporter reporter;
  Failures failures{&reporter};
  platform::Env& env = platform::DefaultEnv();
  table::WorkAreas areas{env, failures};
  table::Transfers transfers{areas, failures};
  Delimited delimited{env, areas, transfers, failures};

  // A fatal assertion here leaves this helper and not the calling test, which would go on without
  // its table. On success the new table is the current one, which the calls that follow act on.
  void Create(const std::string& name, const table::FieldList& fields) {
    ASSERT_TRUE(transfers.DBCREATE(name, fields, false));
  }
  // Gives the stored text with its padding, so 3 in N(15,5) is eight blanks and 3.00000. Positions
  // count from 1. The offset comes from DBSTRUCT because the field lists given to Create carry
  // none. The given record stays current afterwards, so a check of RECNO has to come before this
  // call.
  std::string Field(int record, int position) {
    areas.DBGOTO(record);
    const auto fields = areas.DBSTRUCT();
    const auto& f = fields[static_cast<std::size_t>(position - 1)];
    return std::string(areas.RecordBytes().substr(static_cast<std::size_t>(f.offset),
                                                  static_cast<std::size_t>(f.length)));
  }
};

TEST_F(DelimitedTest, ImportAppendsOneRecordPerLine) {
  Create("TEMP2", {{"V1", 'N', 15, 5}, {"V2", 'N', 15, 5}, {"V3", 'N', 15, 5}});
  // With the comma as delimiter argument, the two commas in 4,,6 do not enclose an empty second
  // field: 6 lands in V2 and V3 stays blank. The closing 0x1A adds no third record.
  WriteBytes("matrix.txt", "1,2,3\r\n4,,6\r\n\x1A");
  EXPECT_TRUE(delimited.SYS_DBDELIM(false, "matrix", std::string(",")));
  EXPECT_EQ(areas.RECCOUNT(), 2);
  EXPECT_EQ(areas.RECNO(), 2) << "the last appended record is current";
  EXPECT_EQ(Field(1, 3), "        3.00000");
  EXPECT_EQ(Field(2, 2), "        6.00000");
  EXPECT_EQ(Field(2, 3), "               ");
  EXPECT_FALSE(areas.Deleted());
  EXPECT_TRUE(reporter.seen.empty());
}

TEST_F(DelimitedTest, ExportWritesLinesThenTheEndByte) {
  Create("result", {{"LABEL", 'C', 10}, {"X", 'N', 8, 6}, {"K", 'N', 3, 0}});
  const std::vector<std::vector<Value>> rows = {{Value(std::string("abc")), Value(Number::Float(0.5, 6)), Value()},
                                                {Value(std::string("gone")), Value(), Value()},
                                                {Value(std::string("say \"hi\"")), Value(), Value(Number::Int(-7))}};
  for (const auto& row : rows) {
    ASSERT_TRUE(areas.DBAPPEND());
    for (std::size_t i = 0; i < row.size(); ++i) {
      // A nil value leaves the field as DBAPPEND made it, so the export has to supply the zero: K
      // of the first row comes out as 0 and X of the third as 0.000000.
      if (!IsNil(row[i])) areas.FieldPutAt(static_cast<int>(i) + 1, row[i]);
    }
  }
  areas.DBGOTO(2);
  areas.DBDELETE();
  // The old content is far longer than the export, so x bytes would follow the end byte if the
  // file were not emptied first.
  WriteBytes("temp.txt", std::string(1000, 'x'));
  EXPECT_TRUE(delimited.SYS_DBDELIM(true, "temp"));
  EXPECT_TRUE(areas.EOF_()) << "the table is left at its end";
  EXPECT_EQ(ReadBytes("temp.txt"), "\"abc\",0.500000,0\r\n\"say \"\"hi\"\"\",0.000000,-7\r\n\x1A");
}

// The end byte depends on a written line: with no record, or with the one record deleted, the file
// exists but holds zero bytes.
TEST_F(DelimitedTest, ExportOfNoLiveRecordGivesAnEmptyFile) {
  Create("empty", {{"X", 'N', 3, 0}});
  EXPECT_TRUE(delimited.SYS_DBDELIM(true, "none.txt"));
  EXPECT_TRUE(std::filesystem::exists("none.txt"));
  EXPECT_EQ(ReadBytes("none.txt"), "");
  areas.DBAPPEND();
  areas.DBDELETE();
  EXPECT_TRUE(delimited.SYS_DBDELIM(true, "none.txt"));
  EXPECT_EQ(ReadBytes("none.txt"), "");
}

TEST_F(DelimitedTest, ExportThenImportGivesTheSameRecords) {
  const table::FieldList fields = {{"NAME", 'C', 6}, {"V", 'N', 9, 0}, {"W", 'N', 15, 5}};
  Create("a", fields);
  for (int i = 0; i < 50; ++i) {
    areas.DBAPPEND();
    // Every fifth name holds quotes, doubled on the way out and back to one
    // on the way in.
    areas.FieldPutAt(1, Value(i % 5 == 0 ? "\"" + std::to_string(i) + "\",\"" : "n" + std::to_string(i)));
    // Rounding cannot make the two tables differ: whole numbers from -7 to 48993 fit N(9,0), and
    // eighths need at most three of the five decimals of W.
    areas.FieldPutAt(2, Value(Number::Int(i * 1000 - 7)));
    areas.FieldPutAt(3, Value(Number::Float(i / 8.0, 5)));
  }
  ASSERT_TRUE(delimited.SYS_DBDELIM(true, "a.csv"));
  Create("b", fields);
  ASSERT_TRUE(delimited.SYS_DBDELIM(false, "a.csv"));
  // The tables are closed before their files are read as raw bytes, so the comparison sees what
  // the store leaves on disk.
  areas.DBCLOSEALL();
  const std::string a = ReadBytes("a.dbf");
  const std::string b = ReadBytes("b.dbf");
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.substr(32), b.substr(32)) << "everything after the header's date and count";
}

TEST_F(DelimitedTest, OpenAndCreateFailures) {
  Create("t", {{"X", 'N', 3, 0}});
  // Each reported error takes the next scripted answer: false gives up and makes the call return
  // false, true tries again.
  reporter.answers = {false};
  EXPECT_FALSE(delimited.SYS_DBDELIM(false, "data"));
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_EQ(reporter.messages[0], "Error DELIM/1001  Open error: data.txt");
  EXPECT_EQ(reporter.seen[0].oscode, 2);
  EXPECT_EQ(areas.RECCOUNT(), 0);

  // Retry after the file appeared; TRIES counts the attempts.
  reporter.answers = {true};
  // The hook runs while the error is being reported, before the retry, so the second attempt finds
  // the file.
  reporter.during = [](ErrorRecord&) { WriteBytes("late.txt", "5\r\n"); };
  EXPECT_TRUE(delimited.SYS_DBDELIM(false, "late"));
  EXPECT_EQ(areas.RECCOUNT(), 1);
  reporter.during = nullptr;

  reporter.messages.clear();
  reporter.answers = {true, false};
  EXPECT_FALSE(delimited.SYS_DBDELIM(true, "nodir/f3.txt"));
  ASSERT_EQ(reporter.messages.size(), 2u);
  EXPECT_EQ(reporter.messages[0], "Error DELIM/1004  Create error: nodir/f3.txt");
  // The list of seen errors was not cleared with the messages and still holds those of the earlier
  // steps, so the last entry is the one to check.
  EXPECT_EQ(reporter.seen.back().tries, 2);
}

TEST_F(DelimitedTest, NoTableOrNoFields) {
  // With no answer scripted, the error ends in ProcessQuit instead of a return value.
  reporter.answers = {};
  EXPECT_THROW(delimited.SYS_DBDELIM(false, "data"), ProcessQuit);
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_EQ(reporter.messages[0], "Error DBCMD/2001  Workarea not in use: APPEND FROM");

  // A table without fields makes the call return false before the target is touched, so the
  // existing text survives.
  Create("nofields", {});
  WriteBytes("keep.txt", "untouched");
  EXPECT_FALSE(delimited.SYS_DBDELIM(true, "keep"));
  EXPECT_EQ(ReadBytes("keep.txt"), "untouched");
}

TEST_F(DelimitedTest, EngineInputInTheTemporaryDirectoryReplacesALink) {
  setenv("TMPDIR", dir.path().c_str(), 1);
  WriteBytes("victim", "precious");
  std::filesystem::create_symlink(dir.path() + "/victim", dir.path() + "/f3.txt");
  Create("mtrx_rel", {{"V1", 'N', 9, 0}});
  areas.DBAPPEND();
  areas.FieldPutAt(1, Value(Number::Int(4)));
  // The path follows TMPDIR, so the variable has to be set before this call. The link named f3.txt
  // gives way to a new file; writing through it would have overwritten victim.
  EXPECT_TRUE(delimited.SYS_DBDELIM(true, platform::EngineInputPath(env)));
  unsetenv("TMPDIR");
  EXPECT_EQ(ReadBytes("victim"), "precious");
  EXPECT_EQ(ReadBytes("f3.txt"), "4\r\n\x1A");
}

}  // namespace
}  // namespace pm::textio
