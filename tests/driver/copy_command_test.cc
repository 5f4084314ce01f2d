// The copy step's report on the console: what the command interpreter would
// print for a joined file, and for each reason the join can fail; and that
// the result file appears whole or not at all.
#include "driver/copy_command.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/os_error.h"
#include "platform/testing/fault_env.h"
#include "platform/testing/mem_env.h"
#include "platform/whole_file.h"
#include "tests/process/scripted_reporter.h"

namespace pm::driver {
namespace {

// A working directory in memory and a screen model without a terminal.
struct World {
  platform::MemEnv env;
  platform::FaultEnv faults{env};
  pm::testing::ScriptedReporter reporter;
  Failures failures{&reporter};
  textio::FileUtils files{faults, failures};
  Settings settings;
  console::Screen screen{nullptr, settings, 25, 80};

  void Put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(files.MEMOWRIT(name, bytes));  // adds one 0x1A, the final end byte
  }
  std::string Row(int row) const {
    std::string text;
    for (int col = 0; col < screen.Cols(); ++col) text += static_cast<char>(screen.At(row, col).ch);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  std::string Copy(int header_error = 0) {
    screen.SETPOS(20, 0);  // below the header line (two rows of it on 80 columns)
    return CopyJoined(files, screen, "plurimet.txt", "temp.txt", "plurimet.csv", header_error);
  }
  std::string Read(const std::string& name) {
    std::string bytes;
    EXPECT_EQ(platform::ReadFileToString(env, name, &bytes), 0) << name;
    return bytes;
  }
};

TEST(CopyCommandTest, SuccessSaysOneFileCopied) {
  World w;
  w.Put("plurimet.txt", "\"A\"\r\n");
  w.Put("temp.txt", "1\r\n");
  EXPECT_EQ(w.Copy(), "");
  EXPECT_EQ(w.Row(20), "        1 file(s) copied.");
  EXPECT_EQ(w.screen.ROW(), 21);
  EXPECT_EQ(w.screen.COL(), 0);
  // Joined and cut at its end: no final CR LF, no end byte.
  EXPECT_EQ(w.Read("plurimet.csv"), "\"A\"\r\n1");
  EXPECT_EQ(w.env.FileNames(), (std::vector<std::string>{"plurimet.csv", "plurimet.txt", "temp.txt"}));
}

TEST(CopyCommandTest, FailureGivesTheReasonThenNoneCopied) {
  struct Case {
    const char* what;
    std::function<void(World&)> arrange;
    const char* reason;
    bool earlier = false;  // an earlier run's plurimet.csv is held and stays
  };
  const Case cases[] = {
      {"rows file missing", [](World& w) { w.Put("plurimet.txt", "h\r\n"); },
       "The system cannot find the file specified."},
      {"header file missing", [](World& w) { w.Put("temp.txt", "1\r\n"); },
       "The system cannot find the file specified."},
      {"target is a directory",
       [](World& w) {
         w.Put("plurimet.txt", "h\r\n");
         w.Put("temp.txt", "1\r\n");
         w.env.CreateDir("plurimet.csv");
       },
       "Access is denied."},
      {"target held open",
       [](World& w) {
         w.Put("plurimet.txt", "h\r\n");
         w.Put("temp.txt", "1\r\n");
         w.Put("plurimet.csv", "in use");
       },
       "The process cannot access the file because it is being used by another process.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    c.arrange(w);
    platform::OpenOptions hold;
    hold.lock = platform::LockMode::kShared;
    int code = 0;
    auto holder = w.env.FileExists("plurimet.csv") ? w.env.Open("plurimet.csv", hold, &code) : nullptr;
    const std::string report = w.Copy();
    EXPECT_EQ(w.Row(20), c.reason);
    EXPECT_EQ(w.Row(21), "        0 file(s) copied.");
    std::string expected = std::string("plurimet.csv was not made: ") + c.reason;
    if (c.earlier) {
      // The earlier run's file is left as it was, and said to be one.
      EXPECT_EQ(w.Row(22), "plurimet.csv is an earlier run's: it could not be erased.");
      expected += "\r\nplurimet.csv is an earlier run's: it could not be erased.";
      EXPECT_EQ(w.Read("plurimet.csv"), "in use\x1A");
    } else {
      EXPECT_EQ(w.screen.ROW(), 22);
    }
    EXPECT_EQ(report, expected);
    EXPECT_EQ(w.env.FileExists("plurimet.csv"), holder != nullptr);
    EXPECT_FALSE(w.env.FileExists("plurimet.csv.part"));
    EXPECT_TRUE(w.reporter.seen.empty()) << "the copy command reports on the console only";
  }
}

// A disk that fills up, or any other failing step of the join (the working
// file, a write, the cut at the end, its close, putting it in place): never
// a cut plurimet.csv, never a working file left, always the reason.
TEST(CopyCommandTest, AFailingStepOfTheJoinLeavesNoResultFile) {
  const std::string rows = [] {
    std::string r;
    for (int i = 0; i < 2000; ++i) r += "\"v" + std::to_string(i) + "\",0.123456789,12,3\r\n";
    return r;
  }();
  const platform::FaultOp ops[] = {platform::FaultOp::kOpen, platform::FaultOp::kWrite,
                                   platform::FaultOp::kTruncate, platform::FaultOp::kRename};
  for (const platform::FaultOp op : ops) {
    // How many calls of op the join makes when nothing fails.
    int calls = 0;
    {
      World w;
      w.Put("plurimet.txt", "\"LABEL\"\r\n");
      w.Put("temp.txt", rows);
      w.faults.ResetCounts();
      ASSERT_EQ(w.Copy(), "");
      calls = w.faults.calls(op);
      ASSERT_GT(calls, 0);
    }
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(op) << ", call " << n);
      World w;
      w.Put("plurimet.txt", "\"LABEL\"\r\n");
      w.Put("temp.txt", rows);
      w.faults.SetPartialWrites(true);
      w.faults.FailNth(op, n, platform::kOsDiskFull, /*persistent=*/true);
      const std::string report = w.Copy();
      EXPECT_EQ(report, "plurimet.csv was not made: There is not enough space on the disk.");
      EXPECT_EQ(w.Row(20), "There is not enough space on the disk.");
      EXPECT_EQ(w.Row(21), "        0 file(s) copied.");
      EXPECT_FALSE(w.env.FileExists("plurimet.csv"));
      EXPECT_FALSE(w.env.FileExists("plurimet.csv.part"));
    }
  }
}

// The header file was not written whole (the disk filled while the header
// line went out): nothing is joined, so no file starts at the first row.
TEST(CopyCommandTest, AHeaderNotWrittenWholeMakesNoResultFile) {
  World w;
  w.Put("plurimet.txt", "");
  w.Put("temp.txt", "\"v1\",1\r\n");
  EXPECT_EQ(w.Copy(platform::kOsDiskFull),
            "plurimet.csv was not made (plurimet.txt was not written whole): There is not enough space on the disk.");
  EXPECT_EQ(w.Row(20), "There is not enough space on the disk.");
  EXPECT_EQ(w.Row(21), "        0 file(s) copied.");
  EXPECT_FALSE(w.env.FileExists("plurimet.csv"));
}

// A working file left by a run that was killed half-way does not stand in
// the way; one that another run holds while it joins is left to it.
TEST(CopyCommandTest, AWorkingFileLeftBehindIsReplacedButAHeldOneIsNot) {
  World w;
  w.Put("plurimet.txt", "\"A\"\r\n");
  w.Put("temp.txt", "1\r\n");
  w.Put("plurimet.csv.part", "left by a killed run");
  EXPECT_EQ(w.Copy(), "");
  EXPECT_EQ(w.Read("plurimet.csv"), "\"A\"\r\n1");
  EXPECT_FALSE(w.env.FileExists("plurimet.csv.part"));

  w.Put("plurimet.csv.part", "another run's join");
  platform::OpenOptions hold;
  hold.lock = platform::LockMode::kExclusive;
  int code = 0;
  auto holder = w.env.Open("plurimet.csv.part", hold, &code);
  ASSERT_NE(holder, nullptr);
  EXPECT_NE(w.Copy(), "");
  EXPECT_EQ(w.Read("plurimet.csv.part"), "another run's join\x1A");
  EXPECT_EQ(w.Read("plurimet.csv"), "\"A\"\r\n1") << "an earlier run's file stays as it was";
}

// The join is the program's own on every platform: no command is run, and
// a label holding 0x1A keeps every row after it.
TEST(CopyCommandTest, JoinsTheFilesItselfKeepingRowsAfterA1AInALabel) {
  World w;
  w.Put("plurimet.txt", "\"LABEL\"\r\n");
  w.Put("temp.txt", "\"a\x1A\",1\r\n\"b\",2\r\n");
  w.Copy();
  EXPECT_EQ(w.Row(20), "        1 file(s) copied.");
  EXPECT_TRUE(w.env.commands().empty());
  EXPECT_EQ(w.Read("plurimet.csv"), "\"LABEL\"\r\n\"a\x1A\",1\r\n\"b\",2");
}

TEST(CopyCommandTest, OtherCodesGetTheInterpretersTexts) {
  EXPECT_EQ(CommandErrorText(112), "There is not enough space on the disk.");
  EXPECT_EQ(CommandErrorText(3), "The system cannot find the path specified.");
  EXPECT_EQ(CommandErrorText(4), "The system cannot open the file.");
}

}  // namespace
}  // namespace pm::driver
