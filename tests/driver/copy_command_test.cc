// The copy step's report on the console: what the command interpreter would
// print for a joined file, and for each reason the join can fail.
#include "driver/copy_command.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/mem_env.h"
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
    ASSERT_TRUE(files.MEMOWRIT(name, bytes));  // adds one 0x1A, where the join stops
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

// Where the interpreter has the copy command, the command line goes to it
// with the terminal handed over, and the program neither joins the files nor
// prints anything of its own; elsewhere it joins them itself and runs nothing.
TEST(CopyCommandTest, InterpretersCopyWhereThereIsOne) {
  for (const bool has_copy : {true, false}) {
    SCOPED_TRACE(has_copy ? "interpreter with copy" : "interpreter without copy");
    platform::MemEnv env;
    env.SetHasCopyCommand(has_copy);
    pm::testing::ScriptedReporter reporter;
    Failures failures{&reporter};
    textio::FileUtils files{env, failures};
    Settings settings;
    env.mem_terminal().EnterRawMode();
    console::Screen screen(&env.console(), settings, 25, 80);
    ASSERT_TRUE(files.MEMOWRIT("plurimet.txt", "\"A\"\r\n"));
    ASSERT_TRUE(files.MEMOWRIT("temp.txt", "1\r\n"));
    env.mem_terminal().SetCursor(platform::CursorPos{22, 0});
    screen.SETPOS(22, 0);
    bool raw_during = true;
    env.SetCommandHook([&](const std::string&, const std::string&) {
      raw_during = env.mem_terminal().raw();
      return 1;  // the interpreter's status is not looked at
    });

    RunCopyCommand(env, screen, files, "plurimet.txt", "temp.txt", "plurimet.csv");

    std::string row22;
    for (int col = 0; col < screen.Cols(); ++col) row22 += static_cast<char>(screen.At(22, col).ch);
    EXPECT_TRUE(reporter.seen.empty());
    EXPECT_TRUE(env.mem_terminal().raw());
    if (has_copy) {
      ASSERT_EQ(env.commands().size(), 1u);
      EXPECT_EQ(env.commands()[0].command_line, "copy plurimet.txt+temp.txt plurimet.csv");
      EXPECT_TRUE(env.commands()[0].break_ignored);
      EXPECT_FALSE(raw_during) << "the interpreter gets the terminal in its original mode";
      EXPECT_FALSE(env.FileExists("plurimet.csv")) << "the join is the interpreter's alone";
      EXPECT_EQ(row22.find("copied"), std::string::npos);
    } else {
      EXPECT_TRUE(env.commands().empty());
      EXPECT_TRUE(env.FileExists("plurimet.csv"));
      EXPECT_EQ(row22.rfind("        1 file(s) copied.", 0), 0u) << row22;
    }
  }
}

TEST(CopyCommandTest, OtherCodesGetTheInterpretersTexts) {
  EXPECT_EQ(CommandErrorText(112), "There is not enough space on the disk.");
  EXPECT_EQ(CommandErrorText(3), "The system cannot find the path specified.");
  EXPECT_EQ(CommandErrorText(4), "The system cannot open the file.");
}

}  // namespace
}  // namespace pm::driver
