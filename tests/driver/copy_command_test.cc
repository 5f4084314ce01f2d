// The copy step's report on the console: what the command interpreter would
// print for a joined file, and for each reason the join can fail.
#include "driver/copy_command.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/mem_env.h"
#include "tests/process/scripted_reporter.h"

namespace pm::driver {
namespace {

// A working directory in memory and a screen model without a terminal.
struct World {
  platform::MemEnv env;
  pm::testing::ScriptedReporter reporter;
  Failures failures{&reporter};
  textio::FileUtils files{env, failures};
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
  void Copy() {
    screen.SETPOS(22, 0);  // where the header line's CR LF left the cursor
    CopyJoined(files, screen, "plurimet.txt", "temp.txt", "plurimet.csv");
  }
};

TEST(CopyCommandTest, SuccessSaysOneFileCopied) {
  World w;
  w.Put("plurimet.txt", "\"A\"\r\n");
  w.Put("temp.txt", "1\r\n");
  w.Copy();
  EXPECT_EQ(w.Row(22), "        1 file(s) copied.");
  EXPECT_EQ(w.screen.ROW(), 23);
  EXPECT_EQ(w.screen.COL(), 0);
  EXPECT_TRUE(w.env.FileExists("plurimet.csv"));
}

TEST(CopyCommandTest, FailureGivesTheReasonThenNoneCopied) {
  struct Case {
    const char* what;
    std::function<void(World&)> arrange;
    const char* reason;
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
       "The process cannot access the file because it is being used by another process."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    c.arrange(w);
    platform::OpenOptions hold;
    hold.lock = platform::LockMode::kShared;
    int code = 0;
    auto holder = w.env.FileExists("plurimet.csv") ? w.env.Open("plurimet.csv", hold, &code) : nullptr;
    w.Copy();
    EXPECT_EQ(w.Row(22), c.reason);
    EXPECT_EQ(w.Row(23), "        0 file(s) copied.");
    EXPECT_EQ(w.screen.ROW(), 24);
    EXPECT_EQ(w.env.FileExists("plurimet.csv"), holder != nullptr);
    EXPECT_TRUE(w.reporter.seen.empty()) << "the copy command reports on the console only";
  }
}

// The join is the program's own on every platform: no command is run, and
// a label holding 0x1A keeps every row after it.
TEST(CopyCommandTest, JoinsTheFilesItselfKeepingRowsAfterA1AInALabel) {
  World w;
  w.Put("plurimet.txt", "\"LABEL\"\r\n");
  w.Put("temp.txt", "\"a\x1A\",1\r\n\"b\",2\r\n");
  w.Copy();
  EXPECT_EQ(w.Row(22), "        1 file(s) copied.");
  EXPECT_TRUE(w.env.commands().empty());
  int code = 0;
  auto csv = w.env.Open("plurimet.csv", platform::OpenOptions{}, &code);
  ASSERT_NE(csv, nullptr);
  std::string bytes(64, '\0');
  bytes.resize(csv->Read(bytes.data(), bytes.size()).bytes);
  EXPECT_EQ(bytes, "\"LABEL\"\r\n\"a\x1A\",1\r\n\"b\",2\r\n\x1A");
}

TEST(CopyCommandTest, OtherCodesGetTheInterpretersTexts) {
  EXPECT_EQ(CommandErrorText(112), "There is not enough space on the disk.");
  EXPECT_EQ(CommandErrorText(3), "The system cannot find the path specified.");
  EXPECT_EQ(CommandErrorText(4), "The system cannot open the file.");
}

}  // namespace
}  // namespace pm::driver
