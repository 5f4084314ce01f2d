// Work areas and record operations: selecting, opening, moving, reading and
// assigning fields, marking, packing, evaluating, and their failures.
#include <algorithm>
#include <string>
#include <vector>

#include "core/operation_name.h"
#include "core/process_end.h"
#include "table/number_text.h"
#include "tests/table/table_fixture.h"

namespace pm::table::testing {
namespace {

// Exercises the work area layer against real table files in a fixture directory. A typical test
// builds a file through MakeNumbered or Create, opens it in a chosen area, drives record
// operations, and then checks both what the areas report and the exact bytes on disk. Failures go
// through a scripted reporter: a queued true retries, a queued false takes the default, and with
// nothing queued the operation ends in ProcessQuit. Order matters throughout, because the
// operations act on the current area and the current record, and changed records reach the file
// late.
class WorkAreasTest : public TableTest {
 protected:
  // A table t.dbf with fields A C(3), N N(3,0) and records "r1".."r<count>",
  // N = record number; closed again.
  void MakeNumbered(const std::string& name, int count) {
    // Create leaves the new table open in the current area, so the appends can follow at once. A
    // table already open in that area would be in the way, so tests call this before they open
    // their own.
    Create(name, {C("A", 3), N("N", 3, 0)});
    for (int i = 1; i <= count; ++i) {
      areas.DBAPPEND();
      areas.FieldPut("A", "r" + std::to_string(i));
      areas.FieldPut("N", Number::Int(i));
    }
    // Closing writes the pending last record and the header, and frees the file so that a test can
    // open it again in the mode it needs.
    areas.DBCLOSEAREA();
  }
  std::string TextOf(std::string_view field) { return std::get<std::string>(areas.FieldGet(field)); }
  // Meant for number fields without decimals. A field with decimals comes back as a floating
  // value, which the integer member does not carry, and a text field makes std::get throw.
  std::int64_t IntOf(std::string_view field) { return std::get<Number>(areas.FieldGet(field)).integer; }
};

TEST_F(WorkAreasTest, SelectsAreasByNumberTextLetterAndAlias) {
  MakeNumbered("one", 0);
  MakeNumbered("two", 0);
  areas.DBSELECTAREA(1);
  ASSERT_TRUE(areas.DBUSEAREA(false, "one"));
  areas.DBSELECTAREA(2);
  ASSERT_TRUE(areas.DBUSEAREA(false, "two"));

  areas.DBSELECTAREA("5");
  EXPECT_EQ(areas.SELECT(), 5);
  // Areas 1 and 2 hold tables, and area 5 was selected but is empty, so it does not count as
  // taken: the lowest free area is 3.
  areas.DBSELECTAREA(0);
  EXPECT_EQ(areas.SELECT(), 3);  // the lowest free area
  // 65535 and 70000 lie past the last area, 65534, which is selected normally below. Area 3 is
  // both the current and the lowest free area here, so the expected 3 does not tell those two
  // outcomes apart.
  areas.DBSELECTAREA(65535);
  EXPECT_EQ(areas.SELECT(), 3);
  areas.DBSELECTAREA(70000);
  EXPECT_EQ(areas.SELECT(), 3);
  areas.DBSELECTAREA(65534);
  EXPECT_EQ(areas.SELECT(), 65534);
  // Leading blanks are skipped and the number ends at the first character that is not a digit, so
  // this text means area 12.
  areas.DBSELECTAREA("  12abc");
  EXPECT_EQ(areas.SELECT(), 12);
  // A single letter names an area by its place in the alphabet: b is 2, and K, with its trailing
  // blanks dropped, is 11.
  areas.DBSELECTAREA("b");
  EXPECT_EQ(areas.SELECT(), 2);
  areas.DBSELECTAREA("K  ");
  EXPECT_EQ(areas.SELECT(), 11);
  // M is not area 13. It takes the lowest free area, 3, which is why the alias rules below refuse
  // M as an alias as well.
  areas.DBSELECTAREA("m");
  EXPECT_EQ(areas.SELECT(), 3);
  areas.DBSELECTAREA(" one ");
  EXPECT_EQ(areas.SELECT(), 1);
  areas.DBSELECTAREA("Two");
  EXPECT_EQ(areas.SELECT(), 2);
  EXPECT_TRUE(reporter.seen.empty());
  // Selecting opens and closes nothing.
  EXPECT_TRUE(areas.AreaUsed(1) && areas.AreaUsed(2));
}

TEST_F(WorkAreasTest, UnknownAliasOffersRetryAndKeepsTheArea) {
  MakeNumbered("late", 0);
  areas.DBSELECTAREA(4);
  // The file late.dbf exists but is not open, and only open tables have aliases. With no answer
  // queued, the failure ends in ProcessQuit.
  EXPECT_THROW(areas.DBSELECTAREA("late"), ProcessQuit);
  ASSERT_EQ(reporter.seen.size(), 1u);
  EXPECT_EQ(reporter.messages[0], "Error BASE/1002  Alias does not exist: late");
  EXPECT_TRUE(reporter.seen[0].canretry);
  EXPECT_FALSE(reporter.seen[0].candefault);
  EXPECT_EQ(areas.SELECT(), 4);

  // A retry looks again: the alias opened meanwhile is found.
  reporter.during = [this](ErrorRecord&) {
    // The hook runs while the failure is being reported. It goes back to area 4 after opening the
    // table in area 7, so the 7 expected below can only come from the repeated lookup.
    areas.DBSELECTAREA(7);
    areas.DBUSEAREA(false, "late");
    areas.DBSELECTAREA(4);
  };
  Answer({true});
  areas.DBSELECTAREA("late");
  EXPECT_EQ(areas.SELECT(), 7);
}

TEST_F(WorkAreasTest, AliasRules) {
  MakeNumbered("a", 0);
  MakeNumbered("data-1", 0);
  MakeNumbered("1data", 0);
  MakeNumbered("ok", 0);
  struct Case {
    const char* file;
    std::optional<std::string> alias;
    const char* message;  // nullptr: opens
  };
  // The cases build on each other and run in areas 1 to 8. Refused opens leave their area empty,
  // while the later successes stay open: _D1 ends up in area 6, and OK is held in area 8 for the
  // check after the loop.
  const Case cases[] = {
      {"a", {}, "Error DBCMD/1011  Alias already in use: A"},
      {"data-1", {}, "Error DBCMD/1010  Illegal characters in alias: DATA-1"},
      {"1data", {}, "Error DBCMD/1010  Illegal characters in alias: 1DATA"},
      {"ok", std::string("m"), "Error DBCMD/1011  Alias already in use: M"},
      {"ok", std::string("x y"), "Error DBCMD/1010  Illegal characters in alias: X Y"},
      {"data-1", std::string("_d1  "), nullptr},
      {"1data", std::string(""), nullptr},  // an empty alias means none
      {"a", std::string("ok"), nullptr},
  };
  int area = 1;
  for (const Case& c : cases) {
    reporter.seen.clear();
    reporter.messages.clear();
    areas.DBSELECTAREA(area++);
    // A false answer is queued for each case, so a refused open returns false instead of ending
    // the process. A case that opens never uses the answer, and it is cleared below so that it
    // cannot leak into a later failure.
    Answer({false});
    const bool opened = areas.DBUSEAREA(false, c.file, c.alias);
    EXPECT_EQ(opened, c.message == nullptr) << c.file;
    if (c.message != nullptr) {
      ASSERT_EQ(reporter.messages.size(), 1u) << c.file;
      EXPECT_EQ(reporter.messages[0], c.message);
      EXPECT_FALSE(reporter.seen[0].canretry);
      EXPECT_TRUE(reporter.seen[0].candefault);
      EXPECT_FALSE(areas.USED());
      // The counter has already moved on, so area - 1 is the area this case selected. A refused
      // open must not change the selection.
      EXPECT_EQ(areas.SELECT(), area - 1);
    } else {
      reporter.answers.clear();
    }
  }
  // Alias "OK" is held by a.dbf now: ok.dbf under its own name is refused,
  // and the file it opened is released again.
  areas.DBSELECTAREA(20);
  Answer({false});
  EXPECT_FALSE(areas.DBUSEAREA(false, "ok"));
  EXPECT_EQ(reporter.messages.back(), "Error DBCMD/1011  Alias already in use: OK");
  EXPECT_TRUE(areas.DBUSEAREA(false, "ok", std::string("ok2")));
  areas.DBSELECTAREA("_D1");
  EXPECT_EQ(areas.SELECT(), 6);
}

TEST_F(WorkAreasTest, SecondOpenOfAHeldTableIsAnOpenErrorWithCode32) {
  MakeNumbered("t", 1);
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  areas.DBSELECTAREA(2);
  Answer({false});
  EXPECT_FALSE(areas.DBUSEAREA(false, "t", std::string("again")));
  ASSERT_EQ(reporter.seen.size(), 1u);
  EXPECT_EQ(reporter.seen[0].gencode, kGenOpen);
  EXPECT_EQ(reporter.seen[0].subcode, 1001);
  // The second open asks for exclusive use of a file that area 1 already holds, and the operating
  // system code 32, a sharing violation, is passed on in the record.
  EXPECT_EQ(reporter.seen[0].oscode, 32);
  EXPECT_EQ(areas.SELECT(), 2);
  EXPECT_FALSE(areas.USED());
  EXPECT_TRUE(areas.EOF_());
  // An area without a table reports record 0, whereas an open but empty table stands on record 1.
  // Queries on the unused area give neutral values without a failure, but an append does fail.
  EXPECT_EQ(areas.RECNO(), 0);
  EXPECT_EQ(areas.RECCOUNT(), 0);
  EXPECT_EQ(areas.FCOUNT(), 0);
  EXPECT_EQ(areas.FIELDNAME(1), "");
  EXPECT_THROW(areas.DBAPPEND(), ProcessQuit);
  EXPECT_EQ(reporter.messages.back(), "Error DBCMD/2001  Workarea not in use: DBAPPEND");
}

TEST_F(WorkAreasTest, OpenInAnAreaClosesItsTableFirstWritingTheHeader) {
  MakeNumbered("old", 0);
  MakeNumbered("new", 0);
  ASSERT_TRUE(areas.DBUSEAREA(false, "old"));
  areas.DBAPPEND();
  areas.FieldPut("A", std::string("xyz"));
  ASSERT_TRUE(areas.DBUSEAREA(false, "new"));
  const std::string b = Bytes("old.dbf");
  // The header takes 32 bytes, plus 32 for each of the two fields, plus 2, which makes 98. A
  // record is 7 bytes: one mark byte and two fields of 3. One end byte, 0x1A, closes the file.
  ASSERT_EQ(b.size(), 98u + 7 + 1);
  // Byte 4 is the low byte of the record count in the header. It must read 1, although the table
  // was never closed explicitly.
  EXPECT_EQ(b[4], 1);
  EXPECT_EQ(b.substr(98), " xyz   \x1A");
  // A failing open leaves the area empty, the old table closed all the same.
  Answer({false});
  EXPECT_FALSE(areas.DBUSEAREA(false, "missing"));
  EXPECT_FALSE(areas.USED());
  EXPECT_TRUE(areas.DBUSEAREA(false, "new"));  // the lock was released
}

TEST_F(WorkAreasTest, UseWithoutFileName) {
  EXPECT_THROW(areas.DBUSEAREA(false, ""), ProcessQuit);
  EXPECT_EQ(reporter.messages.back(), "Error DBCMD/1005  Argument error: DBUSEAREA");
}

TEST_F(WorkAreasTest, NewAreaTakesTheLowestFree) {
  MakeNumbered("x", 0);
  MakeNumbered("y", 0);
  areas.DBSELECTAREA(2);
  ASSERT_TRUE(areas.DBUSEAREA(false, "x"));
  // The true asks for a new area. Area 2 is taken and current, so the table goes into area 1,
  // which also becomes the current one.
  ASSERT_TRUE(areas.DBUSEAREA(true, "y"));
  EXPECT_EQ(areas.SELECT(), 1);
  EXPECT_EQ(areas.LowestFreeArea(), 3);
}

TEST_F(WorkAreasTest, EmptyTableStandsAtTheEnd) {
  MakeNumbered("t", 0);
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  EXPECT_TRUE(areas.EOF_());
  // The end position is one past the last record, so with no records it is 1. Going to the top or
  // skipping forward cannot leave it.
  EXPECT_EQ(areas.RECNO(), 1);
  EXPECT_EQ(areas.RECCOUNT(), 0);
  areas.DBGOTOP();
  EXPECT_TRUE(areas.EOF_());
  EXPECT_EQ(areas.RECNO(), 1);
  areas.DBSKIP(1);
  EXPECT_EQ(areas.RECNO(), 1);
}

TEST_F(WorkAreasTest, MovingAndTheEndPosition) {
  MakeNumbered("t", 5);
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  const std::string before = Bytes("t.dbf");
  EXPECT_EQ(areas.RECNO(), 1);
  EXPECT_EQ(TextOf("a"), "r1 ");
  areas.DBSKIP(1);
  areas.DBSKIP(2);
  EXPECT_EQ(areas.RECNO(), 4);
  EXPECT_EQ(IntOf("n"), 4);
  // Any target outside 1 to 5 lands on the end position, which is the record count plus one:
  // asking for 7 gives 6. Fields read there are blank, or zero for numbers.
  areas.DBGOTO(7);
  EXPECT_TRUE(areas.EOF_());
  EXPECT_EQ(areas.RECNO(), 6);
  EXPECT_EQ(TextOf("A"), "   ");
  EXPECT_EQ(IntOf("N"), 0);
  // Assigning and marking at the end position are ignored without a failure. The byte comparison
  // after the close proves that nothing was written.
  areas.FieldPut("A", std::string("zzz"));
  areas.FieldPut("N", Number::Int(9));
  areas.DBDELETE();
  EXPECT_TRUE(reporter.seen.empty());
  areas.DBSKIP(1);
  EXPECT_EQ(areas.RECNO(), 6);
  areas.DBGOTO(Value(Number::Float(2.0, 0)));
  EXPECT_EQ(areas.RECNO(), 2);
  areas.DBGOTO(0);
  EXPECT_TRUE(areas.EOF_());
  areas.DBGOTO(-3);
  EXPECT_TRUE(areas.EOF_());
  areas.DBGOTOP();
  EXPECT_EQ(areas.RECNO(), 1);
  EXPECT_FALSE(areas.EOF_());
  areas.DBCLOSEAREA();
  EXPECT_EQ(Bytes("t.dbf"), before);
}

TEST_F(WorkAreasTest, GotoArgumentFailures) {
  MakeNumbered("t", 2);
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  // A missing value is an argument error that names the operation, while a value of the wrong type
  // is a data type error from the table driver. The two use different codes.
  EXPECT_THROW(areas.DBGOTO(Value(Nil{})), ProcessQuit);
  EXPECT_EQ(reporter.messages.back(), "Error DBCMD/1003  Argument error: DBGOTO");
  EXPECT_THROW(areas.DBGOTO(Value(std::string("2"))), ProcessQuit);
  EXPECT_EQ(reporter.messages.back(), "Error DBFNTX/1020  Data type error");
}

TEST_F(WorkAreasTest, RecordBufferIsWrittenWhenThePositionMoves) {
  MakeNumbered("t", 3);
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  const std::string before = Bytes("t.dbf");
  areas.FieldPut("A", std::string("new"));
  // The assignment has changed only the record in memory, so the file must still match. Reading
  // the field back already gives the new text.
  EXPECT_EQ(Bytes("t.dbf"), before);
  EXPECT_EQ(TextOf("A"), "new");
  areas.DBSKIP(1);
  std::string expected = before;
  // The first record starts at offset 98 and its first byte is the mark, so field A begins at 99.
  expected.replace(98 + 1, 3, "new");
  EXPECT_EQ(Bytes("t.dbf"), expected);
}

// Records are read ahead in blocks and appended ones written in blocks: a
// record changed, appended or packed away is read back as it now stands, and
// the file holds every appended record once the table is closed.
TEST_F(WorkAreasTest, RecordsReadAndWrittenInBlocksReadBackAsTheyStand) {
  MakeNumbered("t", 5);
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  EXPECT_EQ(TextOf("A"), "r1 ");  // reads ahead past record 3
  areas.DBGOTO(3);
  areas.FieldPut("A", std::string("x3"));
  areas.DBGOTO(1);
  areas.DBGOTO(3);
  EXPECT_EQ(TextOf("A"), "x3 ");
  // Enough records to run past one block. Field A is never assigned here, so these records keep it
  // blank, which the last file check relies on.
  for (int i = 6; i <= 700; ++i) {
    areas.DBAPPEND();
    areas.FieldPut("N", Number::Int(i % 1000));
  }
  areas.DBGOTO(650);
  EXPECT_EQ(IntOf("N"), 650);
  areas.DBDELETE();
  areas.DBGOTO(2);
  areas.DBDELETE();
  areas.SYS_DBPACK();
  EXPECT_EQ(areas.RECCOUNT(), 698);
  areas.DBGOTO(2);
  EXPECT_EQ(TextOf("A"), "x3 ");
  // The pack removed records 2 and 650. Old record 649 moved down by one to 648, and old 651 moved
  // down by two to 649.
  areas.DBGOTO(648);
  EXPECT_EQ(IntOf("N"), 649);
  areas.DBSKIP(1);
  EXPECT_EQ(IntOf("N"), 651);
  areas.DBCLOSEAREA();
  const std::string b = Bytes("t.dbf");
  ASSERT_EQ(b.size(), 98u + 698 * 7 + 1);
  EXPECT_EQ(b.substr(98, 14), " r1   1 x3   3");
  EXPECT_EQ(b.substr(98 + 697 * 7), "    700\x1A");
}

// Records read ahead are read where the file holds them; every change (a
// number or a text assigned, a mark, a record copied onto the end) must land
// on the record changed and on no other, whether its record was read first.
TEST_F(WorkAreasTest, RecordsReadInPlaceChangeOnlyWhereAssigned) {
  MakeNumbered("t", 40);
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  std::vector<std::string> expected;
  // The steps overlap so that changes meet in different mixes. For example, record 30 is even and
  // divisible by 3 and 5: it is read first, then becomes " x  530", while record 9 is renumbered
  // without an earlier read.
  for (int i = 1; i <= 40; ++i) {
    areas.DBGOTO(i);
    std::string flag = " ", a = "r" + std::to_string(i), n = std::to_string(i);
    if (i % 2 == 0) {
      EXPECT_EQ(IntOf("N"), i);  // read before the change, or not
    }
    if (i % 3 == 0) {
      areas.FieldPut("N", Number::Int(500 + i));
      n = std::to_string(500 + i);
    }
    if (i % 5 == 0) {
      areas.FieldPut("A", std::string("x"));
      a = "x";
    }
    if (i % 7 == 0) {
      EXPECT_FALSE(areas.Deleted());
      areas.DBDELETE();
      flag = "*";
    }
    if (i % 3 == 0) {
      EXPECT_EQ(IntOf("N"), 500 + i);
    }
    a.resize(3, ' ');
    n.insert(0, 3 - n.size(), ' ');
    expected.push_back(flag + a + n);
  }
  areas.DBGOTO(14);  // marked and renumbered above, read again from the file
  EXPECT_TRUE(areas.Deleted());
  EXPECT_EQ(IntOf("N"), 14);
  EXPECT_EQ(std::string(areas.RecordBytes()), expected[13]);
  ASSERT_TRUE(areas.AppendRecordBytes(std::string(areas.RecordBytes())));
  expected.push_back(expected[13]);
  areas.DBGOTO(4);
  // The bytes are passed on without the copy made above, so the append must take them in before
  // moving to the new record disturbs them.
  ASSERT_TRUE(areas.AppendRecordBytes(areas.RecordBytes()));  // the bytes of the record it stands on
  expected.push_back(expected[3]);
  areas.DBCLOSEAREA();
  std::string records;
  for (const std::string& r : expected) records += r;
  EXPECT_EQ(Bytes("t.dbf").substr(98), records + "\x1A");
}

TEST_F(WorkAreasTest, MarkAndPack) {
  MakeNumbered("t", 5);
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  areas.DBGOTO(2);
  areas.DBDELETE();
  EXPECT_TRUE(areas.Deleted());
  areas.DBGOTO(4);
  areas.DBDELETE();
  EXPECT_EQ(areas.RECCOUNT(), 5);  // marked records still count
  // The clock is set so that the date in the header can be checked: byte 1 holds the year less
  // 1900, so 2025 gives 125.
  env.SetNow({platform::LocalDate{2025, 2, 3}, 0, 0, 0});
  areas.SYS_DBPACK();
  EXPECT_EQ(areas.RECCOUNT(), 3);
  // A pack that removed records leaves the table on its first record, not on the one that was
  // current before.
  EXPECT_EQ(areas.RECNO(), 1);
  const std::string b = Bytes("t.dbf");
  ASSERT_EQ(b.size(), 98u + 3 * 7 + 1);
  EXPECT_EQ(b.substr(98), " r1   1 r3   3 r5   5\x1A");
  EXPECT_EQ(b[1], 125);
  EXPECT_EQ(b[4], 3);
  EXPECT_EQ(IntOf("N"), 1);
  areas.DBSKIP(1);
  EXPECT_EQ(IntOf("N"), 3);
}

TEST_F(WorkAreasTest, PackMovesRecordsAcrossItsReadBlocks) {
  // Records of 60,004 bytes: the pack reads them 17 at a time.
  FieldList fields;
  // 240 fields of 250 bytes, one of 3 and the mark byte add up to 60,004.
  for (int i = 1; i <= 240; ++i) fields.push_back(C("F" + std::to_string(i), 250));
  fields.push_back(N("N", 3, 0));
  Create("wide", fields);
  constexpr int kRecords = 60;
  for (int i = 1; i <= kRecords; ++i) {
    areas.DBAPPEND();
    areas.FieldPut("F1", "r" + std::to_string(i));
    areas.FieldPut("F240", "e" + std::to_string(i));
    areas.FieldPut("N", Number::Int(i));
  }
  // Marks at the start, on both sides of block ends, a run over one, and the end.
  const std::vector<int> marked = {1, 16, 17, 18, 34, 35, 36, 37, 38, 51, 52, 60};
  for (int k : marked) {
    areas.DBGOTO(k);
    areas.DBDELETE();
  }
  areas.SYS_DBPACK();
  std::vector<std::int64_t> kept;
  for (int k = 1; k <= kRecords; ++k) {
    if (std::find(marked.begin(), marked.end(), k) == marked.end()) kept.push_back(k);
  }
  ASSERT_EQ(areas.RECCOUNT(), static_cast<std::int64_t>(kept.size()));
  // No move to the top is needed before this loop, since the pack leaves the table on record 1.
  // One skip per kept record must then end exactly at the end position.
  for (std::int64_t k : kept) {
    EXPECT_FALSE(areas.Deleted());
    EXPECT_EQ(IntOf("N"), k);
    EXPECT_EQ(TextOf("F1"), TextToFieldText("r" + std::to_string(k), 250));
    EXPECT_EQ(TextOf("F240"), TextToFieldText("e" + std::to_string(k), 250));
    areas.DBSKIP(1);
  }
  EXPECT_TRUE(areas.EOF_());
  areas.DBCLOSEAREA();
  const std::string b = Bytes("wide.dbf");
  // The header length is stored low byte first in bytes 8 and 9. The casts matter where char is
  // signed, because a byte above 127 would otherwise count as negative.
  const std::size_t header = static_cast<unsigned char>(b[8]) + 256u * static_cast<unsigned char>(b[9]);
  EXPECT_EQ(b.size(), header + kept.size() * 60004u + 1u);
  EXPECT_TRUE(reporter.seen.empty());
}

TEST_F(WorkAreasTest, PackWithoutMarksLeavesTheHeaderAlone) {
  MakeNumbered("t", 3);
  const std::string before = Bytes("t.dbf");
  // The later date would show up in the header if the pack rewrote it, so equal bytes prove that a
  // pack with nothing to remove leaves the file as it was.
  env.SetNow({platform::LocalDate{2030, 1, 1}, 0, 0, 0});
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  areas.SYS_DBPACK();
  areas.DBCLOSEAREA();
  EXPECT_EQ(Bytes("t.dbf"), before);
}

TEST_F(WorkAreasTest, EvaluatingABlockThatMarksEveryRecordThenPacking) {
  MakeNumbered("t", 4);
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  // Evaluation starts from the first record wherever the table stands, so beginning on record 3
  // must not shorten the visit.
  areas.DBGOTO(3);
  std::vector<std::int64_t> visited;
  areas.DBEVAL([&] {
    visited.push_back(areas.RECNO());
    areas.DBDELETE();
  });
  EXPECT_EQ(visited, (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_TRUE(areas.EOF_());
  EXPECT_EQ(areas.RECCOUNT(), 4);
  areas.SYS_DBPACK();
  EXPECT_EQ(areas.RECCOUNT(), 0);
  EXPECT_TRUE(areas.EOF_());
  // Only the 98 header bytes and the end byte are left.
  EXPECT_EQ(Bytes("t.dbf").size(), 99u);
}

TEST_F(WorkAreasTest, EvaluationEndsWhenTheBlockClosesTheTable) {
  MakeNumbered("t", 4);
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  int calls = 0;
  areas.DBEVAL([&] {
    // The table disappears in the middle of the walk. The evaluation has to notice this before it
    // skips on, since a skip without a table would report a failure.
    if (++calls == 2) areas.DBCLOSEAREA();
  });
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(reporter.seen.empty());
}

TEST_F(WorkAreasTest, PackRefusesSharedAndReadOnlyTables) {
  MakeNumbered("t", 2);
  // The last two arguments are the shared and read-only flags. Each open replaces the table
  // already in the area, so the two refusals are tested one after the other.
  ASSERT_TRUE(areas.DBUSEAREA(false, "t", {}, true, false));
  EXPECT_THROW(areas.SYS_DBPACK(), ProcessQuit);
  EXPECT_EQ(reporter.messages.back(), "Error DBFNTX/1023  Exclusive required");
  ASSERT_TRUE(areas.DBUSEAREA(false, "t", {}, false, true));
  EXPECT_THROW(areas.SYS_DBPACK(), ProcessQuit);
  EXPECT_EQ(reporter.messages.back(), "Error DBFNTX/1025  Write not allowed");
  EXPECT_THROW(areas.FieldPut("A", std::string("x")), ProcessQuit);
  EXPECT_EQ(reporter.messages.back(), "Error DBFNTX/1025  Write not allowed");
  EXPECT_THROW(areas.DBAPPEND(), ProcessQuit);
  areas.DBCLOSEAREA();
  EXPECT_EQ(areas.RECCOUNT(), 0);
}

TEST_F(WorkAreasTest, OperationsWithoutATableReportWorkareaNotInUse) {
  struct Op {
    const char* name;
    std::function<void()> call;
  };
  const Op ops[] = {
      {"DBAPPEND", [&] { areas.DBAPPEND(); }},   {"DBDELETE", [&] { areas.DBDELETE(); }},
      {"DBGOTO", [&] { areas.DBGOTO(1); }},      {"DBGOTOP", [&] { areas.DBGOTOP(); }},
      {"DBSKIP", [&] { areas.DBSKIP(1); }},      {"__DBPACK", [&] { areas.SYS_DBPACK(); }},
      {"DBEVAL", [&] { areas.DBEVAL([] {}); }},
  };
  for (const Op& op : ops) {
    std::string innermost;
    // The name is taken while the failure is being reported, because the operation's frame is
    // still on the stack then and is gone once the exception has left the call.
    reporter.during = [&](ErrorRecord&) { innermost = failures.stack().InnermostFirst().at(0).name; };
    EXPECT_THROW(op.call(), ProcessQuit) << op.name;
    const ErrorRecord& r = LastFailure();
    EXPECT_EQ(reporter.messages.back(), std::string("Error DBCMD/2001  Workarea not in use: ") + op.name);
    EXPECT_FALSE(r.canretry || r.candefault);
    EXPECT_EQ(OperationDisplayName(innermost), op.name);
  }
  EXPECT_TRUE(failures.stack().empty());  // every frame was popped on the way out
}

TEST_F(WorkAreasTest, QueriesAndFieldNames) {
  Create("t", {C("LABEL", 4), N("V1", 5, 2)});
  EXPECT_TRUE(areas.USED());
  EXPECT_EQ(areas.FCOUNT(), 2);
  // Field positions count from 1. Position 0 and positions past the last field give an empty name,
  // not a failure.
  EXPECT_EQ(areas.FIELDNAME(0), "");
  EXPECT_EQ(areas.FIELDNAME(1), "LABEL");
  EXPECT_EQ(areas.FIELDNAME(2), "V1");
  EXPECT_EQ(areas.FIELDNAME(3), "");
  const FieldList s = areas.DBSTRUCT();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1].type, 'N');
  EXPECT_EQ(s[1].length, 5);
  EXPECT_EQ(s[1].decimals, 2);
  areas.DBSELECTAREA(9);
  EXPECT_FALSE(areas.USED());
  EXPECT_TRUE(areas.DBSTRUCT().empty());
}

TEST_F(WorkAreasTest, FieldReadByNameAndMissingNames) {
  Create("t", {C("LABEL", 6), N("v", 6, 2), C("label", 2)});
  areas.DBAPPEND();
  areas.FieldPut("Label", std::string("abc"));
  areas.FieldPut("V", Number::Float(1.005, 3));
  EXPECT_EQ(TextOf("label"), "abc   ");  // the first field of the name wins
  const Number v = std::get<Number>(areas.FieldGet("v"));
  EXPECT_FALSE(v.is_integer);
  EXPECT_EQ(v.decimals, 2);
  // The double nearest to 1.005 lies slightly below it, so rounding the binary value would give
  // 1.00. The expected 1.01 requires rounding the value as its three decimals show it.
  EXPECT_EQ(v.floating, 1.01);

  EXPECT_THROW(areas.FieldGet("nolabel"), ProcessQuit);
  EXPECT_EQ(reporter.messages.back(), "Error BASE/1003  Variable does not exist: NOLABEL");
  EXPECT_TRUE(LastFailure().canretry);
  EXPECT_FALSE(LastFailure().candefault);
  EXPECT_THROW(areas.FieldPut("other", Number::Int(1)), ProcessQuit);
  EXPECT_EQ(reporter.messages.back(), "Error BASE/1003  Variable does not exist: OTHER");

  // A retry looks again, in the table current by then.
  reporter.during = [this](ErrorRecord&) { areas.DBSELECTAREA(1); };
  // Area 2 has no table, so the name is not found there. The hook switches to area 1, whose record
  // is still current, and the retry reads the field from it.
  areas.DBSELECTAREA(2);
  Answer({true});
  EXPECT_EQ(TextOf("LABEL"), "abc   ");
}

TEST_F(WorkAreasTest, DataTypeAndWidthFailures) {
  Create("t", {C("A", 3), N("N", 3, 0)});
  areas.DBAPPEND();
  areas.FieldPut("A", std::string("abc"));
  areas.FieldPut("N", Number::Int(12));

  Answer({false});
  // A false answer takes the default: the assignment is dropped, the field keeps its content and
  // the program carries on.
  areas.FieldPut("N", std::string("x"));
  EXPECT_EQ(reporter.messages.back(), "Error DBFNTX/1020  Data type error: N");
  EXPECT_EQ(IntOf("N"), 12);  // keeps its previous text
  Answer({false});
  areas.FieldPut("A", Number::Int(1));
  EXPECT_EQ(reporter.messages.back(), "Error DBFNTX/1020  Data type error: A");
  EXPECT_EQ(TextOf("A"), "abc");

  Answer({false});
  // 1000 needs four digits in a field of three. Unlike a type error, the default here does change
  // the record, filling the field with asterisks.
  areas.FieldPut("N", Number::Int(1000));
  EXPECT_EQ(reporter.messages.back(), "Error DBFNTX/1021  Data width error: N");
  EXPECT_FALSE(LastFailure().canretry);
  EXPECT_TRUE(LastFailure().candefault);
  EXPECT_EQ(areas.RecordBytes(), " abc***");
  areas.DBCLOSEAREA();
  EXPECT_EQ(Bytes("t.dbf").substr(98), " abc***\x1A");
}

TEST_F(WorkAreasTest, CloseAllMakesAreaOneCurrent) {
  MakeNumbered("t", 1);
  areas.DBSELECTAREA(5);
  ASSERT_TRUE(areas.DBUSEAREA(false, "t"));
  areas.DBAPPEND();
  areas.DBCLOSEALL();
  EXPECT_EQ(areas.SELECT(), 1);
  EXPECT_FALSE(areas.AreaUsed(5));
  // The count of 2 is the record from MakeNumbered plus the one appended above, so closing all
  // areas also writes pending appends and the header.
  EXPECT_EQ(Bytes("t.dbf")[4], 2);
}

TEST_F(WorkAreasTest, RawRecordsForTransfers) {
  Create("t", {C("A", 2), N("N", 2, 0)});
  // A table without records still supplies a blank record of full width: the mark byte plus two
  // fields of 2.
  EXPECT_EQ(areas.RecordBytes(), "     ");
  // The raw record carries its own mark byte, so the appended record is already marked as deleted.
  // Its length must match the 5 bytes of a record.
  ASSERT_TRUE(areas.AppendRecordBytes("*ab 7"));
  EXPECT_TRUE(areas.Deleted());
  EXPECT_EQ(std::get<Number>(areas.FieldGetAt(2)).integer, 7);
  areas.FieldPutAt(1, std::string("cd"));
  EXPECT_EQ(areas.RecordBytes(), "*cd 7");
  EXPECT_EQ(areas.FieldPos("n"), 2);
  EXPECT_EQ(areas.FieldPos("none"), 0);
  // Flush brings the changed record and the end byte to the file while the table stays open.
  areas.Flush();
  EXPECT_EQ(Bytes("t.dbf").substr(98), "*cd 7\x1A");
}

TEST_F(WorkAreasTest, DestructorClosesTablesCompletely) {
  {
    // A separate object in its own block, destroyed with the table still open and the record
    // unwritten. The destructor alone has to finish the file, whose header with one field is 34 +
    // 32 = 66 bytes.
    WorkAreas own(env, failures);
    ASSERT_TRUE(own.CreateInCurrentArea("t", {C("A", 1)}));
    own.DBAPPEND();
    own.FieldPut("A", std::string("q"));
  }
  EXPECT_EQ(Bytes("t.dbf").substr(34 + 32), " q\x1A");
}

}  // namespace
}  // namespace pm::table::testing
