// The table store against a trivial in-memory model, against damaged and
// truncated files, and against failing writes.
#include <random>
#include <string>
#include <vector>

#include "core/process_end.h"
#include "platform/testing/fault_env.h"
#include "table/number_text.h"
#include "tests/table/table_fixture.h"

namespace pm::table::testing {
namespace {

// --- model comparison ------------------------------------------------------

// What a table of fields A C(3), V N(5,1) should hold: records as bytes, the
// position, and the end flag.
struct Model {
  std::vector<std::string> records;
  std::int64_t recno = 1;

  bool eof() const { return recno > static_cast<std::int64_t>(records.size()); }
  std::string* current() { return eof() ? nullptr : &records[static_cast<std::size_t>(recno - 1)]; }
  void GoTo(std::int64_t k) { recno = (k >= 1 && k <= static_cast<std::int64_t>(records.size())) ? k : records.size() + 1; }
};

class ModelTest : public TableTest {};

TEST_F(ModelTest, RandomOperationsMatchTheModel) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 40; ++round) {
    const std::string name = "m" + std::to_string(round);
    Create(name, {C("A", 3), N("V", 5, 1)});
    Model model;
    for (int step = 0; step < 60; ++step) {
      const int op = static_cast<int>(rng() % 9);
      const std::int64_t n = static_cast<std::int64_t>(model.records.size());
      switch (op) {
        case 0:
        case 1:
          ASSERT_TRUE(areas.DBAPPEND());
          model.records.push_back(std::string(9, ' '));
          model.recno = static_cast<std::int64_t>(model.records.size());
          break;
        case 2: {
          const std::int64_t k = static_cast<std::int64_t>(rng() % static_cast<unsigned>(n + 3)) - 1;
          areas.DBGOTO(k);
          model.GoTo(k);
          break;
        }
        case 3:
          areas.DBSKIP(1);
          if (!model.eof()) model.GoTo(model.recno + 1);
          break;
        case 4: {
          std::string text(1 + rng() % 4, static_cast<char>('a' + rng() % 26));
          areas.FieldPut("a", text);
          if (std::string* r = model.current()) r->replace(1, 3, TextToFieldText(text, 3));
          break;
        }
        case 5: {
          const Number v = Number::Float(static_cast<double>(static_cast<int>(rng() % 2000) - 1000) / 10.0, 1);
          areas.FieldPut("V", v);
          if (std::string* r = model.current()) r->replace(4, 5, *NumberToFieldText(v, 5, 1));
          break;
        }
        case 6:
          areas.DBDELETE();
          if (std::string* r = model.current()) (*r)[0] = '*';
          break;
        case 7: {
          areas.SYS_DBPACK();
          std::vector<std::string> kept;
          for (const std::string& r : model.records) {
            if (r[0] != '*') kept.push_back(r);
          }
          model.records = kept;
          model.GoTo(1);
          break;
        }
        case 8:
          areas.DBCLOSEAREA();
          ASSERT_TRUE(areas.DBUSEAREA(false, name));
          model.GoTo(1);
          break;
      }
      ASSERT_EQ(areas.RECCOUNT(), static_cast<std::int64_t>(model.records.size())) << "round " << round;
      ASSERT_EQ(areas.RECNO(), model.recno);
      ASSERT_EQ(areas.EOF_(), model.eof());
      const std::string expected = model.eof() ? std::string(9, ' ') : *model.current();
      ASSERT_EQ(areas.RecordBytes(), expected) << "round " << round << " step " << step << " op " << op;
    }
    areas.DBCLOSEAREA();
    const std::string b = Bytes(name + ".dbf");
    std::string records;
    for (const std::string& r : model.records) records += r;
    ASSERT_EQ(b.size(), 98 + records.size() + 1);
    EXPECT_EQ(b.substr(98), records + "\x1A");
    EXPECT_EQ(static_cast<unsigned char>(b[4]) | (static_cast<unsigned char>(b[5]) << 8), model.records.size());
  }
  EXPECT_TRUE(reporter.seen.empty());
}

// --- damaged and truncated files -------------------------------------------

// Opens path with every failure answered "default" where allowed, reads
// every field of every record, closes, and returns the failures seen. Any
// exception other than the quit/unrecoverable ones fails the test.
class DamageTest : public TableTest {
 protected:
  void SetUp() override {
    reporter.during = [this](ErrorRecord& r) {
      if (r.candefault) reporter.answers.emplace_back(std::in_place_type<bool>, false);
    };
  }
  void OpenAndReadAll(const std::string& name) {
    try {
      if (areas.DBUSEAREA(false, name)) {
        for (areas.DBGOTOP(); !areas.EOF_(); areas.DBSKIP(1)) {
          for (int i = 1; i <= areas.FCOUNT(); ++i) areas.FieldGetAt(i);
        }
      }
      areas.DBCLOSEALL();
    } catch (const ProcessQuit&) {
      areas.DBCLOSEALL();
    } catch (const UnrecoverableFailure&) {
      areas.DBCLOSEALL();
    }
  }
  // Every failure seen must be one the file format defines for opening and
  // reading.
  void ExpectOnlyFormatFailures(const std::string& what) {
    for (const ErrorRecord& r : reporter.seen) {
      EXPECT_EQ(r.subsystem, "DBFNTX") << what;
      EXPECT_TRUE((r.gencode == kGenRead && r.subcode == 1010) || (r.gencode == kGenCorruption && r.subcode == 1012))
          << what << ": " << ERRORMESSAGE(r);
    }
    reporter.seen.clear();
    reporter.messages.clear();
    reporter.answers.clear();
  }
};

std::string WellFormed() {
  RawTable raw;
  raw.fields = {{"LABEL", 'C', 4, 0}, {"V", 'N', 6, 2}, {"F", 'L', 1, 0}};
  raw.records = {" abcd  1.50T", "*efgh -2.25F", " ijkl 99.99?"};
  return raw.Build();
}

TEST_F(DamageTest, FlippedBytesAtNamedOffsets) {
  const std::string good = WellFormed();
  struct Damage {
    const char* what;
    std::size_t offset;
    char value;
    bool opens;
  };
  const Damage cases[] = {
      {"version", 0, '\x04', false},
      {"version 0x8B", 0, '\x8B', false},
      {"record count", 4, '\x7F', true},           // the file size decides
      {"header length low byte up", 8, '\x83', true},  // descriptors end at the 0x0D slot
      {"header length low byte down", 8, '\x20', true},  // no descriptor slots at all
      {"header length high byte", 9, '\x7F', false},  // slots claimed past the end of the file
      {"record length", 10, '\x01', true},         // not used
      {"first name byte", 32, '\0', false},        // empty name
      {"first type", 32 + 11, 'X', false},
      {"second type", 64 + 11, '\x01', false},
      {"first length", 32 + 16, '\xFF', true},     // records shift, still readable
      {"second decimals", 64 + 17, '\x09', true},
      {"terminator", 128, 'Z', true},              // H still says where records start
  };
  for (const Damage& d : cases) {
    std::string bad = good;
    bad[d.offset] = d.value;
    Put("dmg.dbf", bad);
    OpenAndReadAll("dmg");
    const bool opened = reporter.seen.empty();
    EXPECT_EQ(opened, d.opens) << d.what;
    ExpectOnlyFormatFailures(d.what);
    EXPECT_EQ(Bytes("dmg.dbf"), bad) << d.what << ": reading must not write";
  }
}

TEST_F(DamageTest, EveryByteFlippedAndEveryTruncation) {
  const std::string good = WellFormed();
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (const char flip : {'\xFF', '\x0D', '\x00', '\x80'}) {
      std::string bad = good;
      bad[at] = static_cast<char>(bad[at] ^ flip);
      Put("dmg.dbf", bad);
      OpenAndReadAll("dmg");
      ExpectOnlyFormatFailures("byte " + std::to_string(at));
      ASSERT_EQ(Bytes("dmg.dbf"), bad);
    }
  }
  for (std::size_t size = 0; size < good.size(); ++size) {
    Put("dmg.dbf", good.substr(0, size));
    OpenAndReadAll("dmg");
    ExpectOnlyFormatFailures("size " + std::to_string(size));
  }
}

// --- failing writes --------------------------------------------------------

// Creates a table, appends, changes, marks and packs, then closes: every
// table-file write path. Returns normally or by a quit.
void Scenario(WorkAreas& areas) {
  areas.CreateInCurrentArea("faulty", {C("A", 3), N("V", 4, 0)});
  for (int i = 1; i <= 4; ++i) {
    areas.DBAPPEND();
    areas.FieldPut("A", "r" + std::to_string(i));
    areas.FieldPut("V", Number::Int(i));
  }
  areas.DBGOTO(2);
  areas.DBDELETE();
  areas.DBGOTO(3);
  areas.FieldPut("A", std::string("new"));
  areas.SYS_DBPACK();
  areas.DBAPPEND();
  areas.FieldPut("A", std::string("end"));
  areas.DBCLOSEALL();
}

// The file after a complete scenario.
const char kFinalRecords[] = " r1    1 new   3 r4    4 end    \x1A";

class FaultTest : public ::testing::Test {
 protected:
  platform::MemEnv mem;
  pm::testing::ScriptedReporter reporter;  // answers nothing: every failure is a quit
  Failures failures{&reporter};
};

TEST_F(FaultTest, EveryFailingWriteIsReportedAndTheEndCloseCompletesTheFile) {
  int writes = 0;
  int truncates = 0;
  {
    platform::FaultEnv env(mem);
    WorkAreas areas(env, failures);
    Scenario(areas);
    writes = env.calls(platform::FaultOp::kWrite);
    truncates = env.calls(platform::FaultOp::kTruncate);
  }
  std::string complete;
  ASSERT_EQ(platform::ReadFileToString(mem, "faulty.dbf", &complete), 0);
  ASSERT_EQ(complete.substr(98), kFinalRecords);
  ASSERT_GT(writes, 10);

  int removed = 0;
  int completed = 0;
  for (const platform::FaultOp op : {platform::FaultOp::kWrite, platform::FaultOp::kTruncate}) {
    const int calls = op == platform::FaultOp::kWrite ? writes : truncates;
    for (int n = 1; n <= calls; ++n) {
      mem.Remove("faulty.dbf");
      reporter.seen.clear();
      reporter.messages.clear();
      platform::FaultEnv env(mem);
      env.SetPartialWrites(true);
      env.FailNth(op, n, 112);
      WorkAreas areas(env, failures);
      bool quit = false;
      try {
        Scenario(areas);
      } catch (const ProcessQuit&) {
        quit = true;
      }
      const std::string where = (op == platform::FaultOp::kWrite ? "write " : "truncate ") + std::to_string(n);
      ASSERT_TRUE(quit) << where;
      ASSERT_EQ(reporter.seen.size(), 1u) << where;
      const ErrorRecord& r = reporter.seen[0];
      // Cutting a file that was just created is part of creating it.
      const bool create = r.gencode == kGenCreate && r.subcode == 1004;
      EXPECT_TRUE((r.gencode == kGenWrite && r.subcode == 1011) || create) << where << ": " << reporter.messages[0];
      EXPECT_EQ(r.oscode, 112) << where;
      if (create) continue;

      // The end of the process closes every table; the fault is gone by then
      // and the close writes what the quit left unwritten.
      areas.DBCLOSEALL();
      std::string after;
      if (platform::ReadFileToString(mem, "faulty.dbf", &after) != 0) {
        // The fault hit the creation: the half-made file was removed.
        EXPECT_EQ(reporter.seen.size(), 1u);
        ++removed;
        continue;
      }
      ++completed;
      ASSERT_GE(after.size(), 99u) << where;
      const std::uint32_t n_header = static_cast<unsigned char>(after[4]);
      EXPECT_EQ(after.size(), 98u + 8u * n_header + 1) << where;
      EXPECT_EQ(after.back(), '\x1A') << where;
      // What was written before the quit is whole: a prefix of the steps.
      EXPECT_EQ(after.substr(0, 12), complete.substr(0, 4) + after.substr(4, 4) + complete.substr(8, 4)) << where;

      // The file opens again cleanly.
      WorkAreas check(mem, failures);
      EXPECT_TRUE(check.DBUSEAREA(false, "faulty")) << where;
      EXPECT_EQ(check.RECCOUNT(), n_header) << where;
      EXPECT_EQ(reporter.seen.size(), 1u) << where;
    }
  }
  EXPECT_GT(removed, 0);
  EXPECT_GT(completed, writes / 2);
}

// Records of about a kilobyte, so that a few hundred of them span several of
// the blocks in which appended records are written and records read ahead.
void FillWide(WorkAreas& areas, int count) {
  areas.CreateInCurrentArea("wide", {C("A", 500), C("B", 500), N("V", 5, 0)});
  for (int i = 1; i <= count; ++i) {
    areas.DBAPPEND();
    areas.FieldPut("A", "a" + std::to_string(i));
    areas.FieldPut("V", Number::Int(i));
  }
  areas.DBCLOSEALL();
}

TEST_F(FaultTest, RecordsSpanningManyBlocksReadBackAndAFailedBlockEndsTheFileAfterWholeRecords) {
  constexpr int kCount = 700;
  constexpr std::size_t kHeader = 32 * 3 + 32 + 2;  // three descriptors
  constexpr std::size_t kRecord = 1 + 500 + 500 + 5;
  std::string filled;
  {
    WorkAreas areas(mem, failures);
    FillWide(areas, kCount);
    ASSERT_EQ(platform::ReadFileToString(mem, "wide.dbf", &filled), 0);
    ASSERT_TRUE(areas.DBUSEAREA(false, "wide"));
    ASSERT_EQ(areas.RECCOUNT(), kCount);
    for (int i = 1; i <= kCount; ++i) {
      ASSERT_EQ(std::get<Number>(areas.FieldGet("V")).integer, i);
      if (i == 300) areas.FieldPut("B", std::string("changed"));  // in the middle of a read-ahead block
      areas.DBSKIP(1);
    }
    areas.DBGOTO(300);
    EXPECT_EQ(std::get<std::string>(areas.FieldGet("B")).substr(0, 7), "changed");
    areas.DBCLOSEALL();
  }
  std::string changed;
  ASSERT_EQ(platform::ReadFileToString(mem, "wide.dbf", &changed), 0);
  ASSERT_EQ(filled.size(), kHeader + kRecord * kCount + 1);
  ASSERT_EQ(changed.size(), filled.size());
  const std::size_t at = kHeader + kRecord * 299 + 1 + 500;  // field B of record 300
  EXPECT_EQ(changed.substr(at, 7), "changed");
  EXPECT_TRUE(changed.substr(0, at) == filled.substr(0, at) && changed.substr(at + 7) == filled.substr(at + 7));

  // A write that fails half-way through a block of appended records: the
  // quit leaves the count at the records written whole, and the end close
  // ends the file after them.
  int writes = 0;
  {
    platform::FaultEnv env(mem);
    WorkAreas areas(env, failures);
    FillWide(areas, kCount);
    writes = env.calls(platform::FaultOp::kWrite);
  }
  for (const int n : {3, writes / 2, writes - 3}) {
    mem.Remove("wide.dbf");
    reporter.seen.clear();
    platform::FaultEnv env(mem);
    env.SetPartialWrites(true);
    env.FailNth(platform::FaultOp::kWrite, n, 112);
    WorkAreas areas(env, failures);
    bool quit = false;
    try {
      FillWide(areas, kCount);
    } catch (const ProcessQuit&) {
      quit = true;
    }
    ASSERT_TRUE(quit) << n;
    areas.DBCLOSEALL();
    std::string after;
    if (platform::ReadFileToString(mem, "wide.dbf", &after) != 0) continue;  // the creation itself failed
    ASSERT_GE(after.size(), kHeader + 1) << n;
    const std::size_t records = (after.size() - kHeader - 1) / kRecord;
    EXPECT_EQ(after.size(), kHeader + kRecord * records + 1) << n;
    EXPECT_LT(records, static_cast<std::size_t>(kCount)) << n;
    EXPECT_EQ(static_cast<unsigned char>(after[4]) + 256u * static_cast<unsigned char>(after[5]), records) << n;
    EXPECT_TRUE(after.substr(kHeader, kRecord * records) == filled.substr(kHeader, kRecord * records)) << n;
    EXPECT_EQ(after.back(), '\x1A') << n;
  }
}

}  // namespace
}  // namespace pm::table::testing
