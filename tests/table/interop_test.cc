// Interoperability with table readers and writers written elsewhere: GDAL
// (ogrinfo, ogr2ogr) and the Python dbfread module read the tables written
// here with the same names, types, lengths, decimals and values, and a table
// written by GDAL opens here. Skipped when the tools are missing
// (scripts/install-deps.sh test installs them).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/failures.h"
#include "platform/env.h"
#include "table/work_areas.h"
#include "tests/process/scripted_reporter.h"

namespace pm::table {
namespace {

namespace fs = std::filesystem;

constexpr char kPython[] = "/usr/bin/python3";

// Runs command through the shell and collects its standard output until end of file. Standard
// error is included only when the command itself redirects it, and the exit status is dropped, so
// callers judge success by the text or by the files left behind. A pipe that can't be opened gives
// an empty string.
std::string CaptureOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

bool HaveOgr() { return access("/usr/bin/ogrinfo", X_OK) == 0 && access("/usr/bin/ogr2ogr", X_OK) == 0; }
// Python exits with 0 only when the import succeeds, so a missing interpreter and a missing module
// both count as not available.
bool HaveDbfread() { return std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") == 0; }

// Gives each test its own temporary directory, removed afterwards, and a reporter that records the
// failures raised by the table code.
class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // created.
    char pattern[] = "/tmp/table_interop_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A table with C and N fields, values chosen to show rounding, signs,
  // padding and an overflow-free negative fraction.
  std::string WriteSample() {
    // Passed without an extension; the table is created as sample.dbf, the path returned at the
    // end.
    const std::string path = dir_ + "/sample";
    WorkAreas areas(env_, failures_);
    EXPECT_TRUE(areas.CreateInCurrentArea(path, {{"name", 'C', 8, 0, 0},
                                                 {"V1", 'N', 15, 5, 0},
                                                 {"COUNT", 'N', 9, 0, 0},
                                                 {"neg", 'N', 6, 2, 0}}));
    // Rounding cases: 2.123456 in N(15,5) is stored as 2.12346, 2.5 in N(9,0) as 3, and 0.125 in
    // N(6,2) as 0.13. The widest, -1234567.50000, takes 14 of its 15 characters.
    const struct {
      const char* name;
      Number v1;
      Number count;
      Number neg;
    } rows[] = {
        {"alpha", Number::Int(3), Number::Int(1), Number::Float(-0.5, 1)},
        {"beta gam", Number::Float(2.123456, 6), Number::Int(-99), Number::Float(12.0, 0)},
        {"", Number::Float(-1234567.5, 1), Number::Float(2.5, 1), Number::Float(0.125, 3)},
    };
    for (const auto& r : rows) {
      areas.DBAPPEND();
      areas.FieldPut("NAME", std::string(r.name));
      areas.FieldPut("V1", r.v1);
      areas.FieldPut("COUNT", r.count);
      areas.FieldPut("NEG", r.neg);
    }
    // Closed here because another process reads the file next.
    areas.DBCLOSEALL();
    EXPECT_TRUE(reporter_.seen.empty());
    return path + ".dbf";
  }

  platform::Env& env_ = platform::DefaultEnv();
  pm::testing::ScriptedReporter reporter_;
  // Holds a pointer to reporter_, so it must be declared after it.
  Failures failures_{&reporter_};
  std::string dir_;
};

TEST_F(InteropTest, OgrinfoReadsOurTables) {
  if (!HaveOgr()) GTEST_SKIP() << "GDAL (gdal-bin) is not installed";
  const std::string path = WriteSample();
  const std::string out = CaptureOutput("/usr/bin/ogrinfo -ro -al '" + path + "' 2>&1");
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  // Each text is searched for on its own, so neither the order of the records nor which record a
  // value belongs to is checked here.
  for (const char* expected : {"Feature Count: 3", "NAME: String (8.0)", "V1: Real (15.5)", "COUNT: Integer (9.0)",
                               "NEG: Real (6.2)", "NAME (String) = alpha", "V1 (Real) = 3.00000",
                               "COUNT (Integer) = 1", "NEG (Real) = -0.50", "NAME (String) = beta gam",
                               "V1 (Real) = 2.12346", "COUNT (Integer) = -99", "NEG (Real) = 12.00",
                               "V1 (Real) = -1234567.50000", "COUNT (Integer) = 3", "NEG (Real) = 0.13"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << "missing \"" << expected << "\" in\n" << out;
  }
}

TEST_F(InteropTest, DbfreadReadsOurTables) {
  if (!HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  const std::string path = WriteSample();
  // Prints one line of field descriptions, then one line per record. repr keeps the Python type
  // visible: 3.0 is a float, 1 an integer, and text is quoted.
  const std::string script =
      "import dbfread, sys\n"
      "t = dbfread.DBF(sys.argv[1])\n"
      "print(';'.join('%s,%s,%d,%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))\n"
      "for r in t: print(';'.join(repr(v) for v in r.values()))\n";
  const std::string script_path = dir_ + "/read.py";
  // The temporary stream closes at the end of this statement, so the script is fully on disk
  // before Python starts.
  std::ofstream(script_path) << script;
  const std::string out = CaptureOutput(std::string(kPython) + " '" + script_path + "' '" + path + "' 2>&1");
  // An exact match, so a warning or traceback merged in from standard error fails the test too.
  EXPECT_EQ(out,
            "NAME,C,8,0;V1,N,15,5;COUNT,N,9,0;NEG,N,6,2\n"
            "'alpha';3.0;1;-0.5\n"
            "'beta gam';2.12346;-99;12.0\n"
            "'';-1234567.5;3;0.13\n");
}

TEST_F(InteropTest, TablesWrittenByOgr2ogrOpenHere) {
  if (!HaveOgr()) GTEST_SKIP() << "GDAL (gdal-bin) is not installed";
  std::ofstream(dir_ + "/in.csv") << "label,amount,count\nfirst,1.250,7\nsecond,-3.5,12\n";
  // The .csvt file beside the CSV tells GDAL the column types and widths; without it the columns
  // would be read as plain strings by default.
  std::ofstream(dir_ + "/in.csvt") << "\"String(12)\",\"Real(10.3)\",\"Integer(5)\"\n";
  // The output is ignored; a failed conversion shows up as the missing out/in.dbf below.
  CaptureOutput("/usr/bin/ogr2ogr -f 'ESRI Shapefile' '" + dir_ + "/out' '" + dir_ + "/in.csv' 2>&1");
  ASSERT_TRUE(fs::exists(dir_ + "/out/in.dbf"));

  WorkAreas areas(env_, failures_);
  ASSERT_TRUE(areas.DBUSEAREA(false, dir_ + "/out/in.dbf"));
  const FieldList s = areas.DBSTRUCT();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].name, "LABEL");
  EXPECT_EQ(s[0].type, 'C');
  EXPECT_EQ(s[0].length, 12);
  EXPECT_EQ(s[1].name, "AMOUNT");
  EXPECT_EQ(s[1].type, 'N');
  EXPECT_EQ(s[1].length, 10);
  EXPECT_EQ(s[1].decimals, 3);
  EXPECT_EQ(s[2].name, "COUNT");
  EXPECT_EQ(s[2].length, 5);
  EXPECT_EQ(s[2].decimals, 0);
  ASSERT_EQ(areas.RECCOUNT(), 2);
  // Character values come back padded to the field length: "first" plus seven blanks makes 12.
  EXPECT_EQ(std::get<std::string>(areas.FieldGet("label")), "first       ");
  // 1.25 and -3.5 are exact in binary, so comparing with == is sound.
  EXPECT_EQ(std::get<Number>(areas.FieldGet("AMOUNT")).floating, 1.25);
  EXPECT_EQ(std::get<Number>(areas.FieldGet("count")).integer, 7);
  areas.DBSKIP(1);
  EXPECT_EQ(std::get<std::string>(areas.FieldGet("LABEL")), "second      ");
  EXPECT_EQ(std::get<Number>(areas.FieldGet("amount")).floating, -3.5);
  EXPECT_EQ(std::get<Number>(areas.FieldGet("COUNT")).integer, 12);
  // Moves past the second and last record, which is what sets end of file.
  areas.DBSKIP(1);
  EXPECT_TRUE(areas.EOF_());
  EXPECT_TRUE(reporter_.seen.empty());
}

}  // namespace
}  // namespace pm::table
