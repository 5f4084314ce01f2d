// The alternate output file: switch, creation, line output and the end byte
// written once on close.
#include "textio/alternate_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os_error.h"
#include "platform/testing/fault_env.h"
#include "tests/process/scripted_reporter.h"
#include "tests/textio/temp_dir.h"

namespace pm::textio {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

// Checks the optional text file that receives line output, by writing through it in a temporary
// directory and reading back the exact bytes. Output needs both an open file and the switch turned
// on, and the two are controlled separately: the switch lives in the shared settings and outlasts
// a change of file. Closing, whether by an empty name, a new file, Close or the destructor, adds
// one end byte. Create failures go to the scripted reporter, while write failures are kept as a
// code to ask for afterwards.
class AlternateFileTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so alternate goes first and can still write its end
  // byte while the settings, the reporter and this directory exist.
  pm::testing::TempWorkDir dir;
  pm::testing::ScriptedReporter reporter;
  Failures failures{&reporter};
  Settings settings;
  AlternateFile alternate{platform::DefaultEnv(), settings, failures};
};

TEST_F(AlternateFileTest, HeaderLineThenOneEndByteHoweverOftenClosed) {
  WriteBytes("plurimet.txt", "stale content of an earlier run");
  // SetFile returns the name that was set before, and SetSwitch likewise returns the earlier
  // state. An empty name closes the file, so the second such call finds nothing left to close.
  EXPECT_EQ(alternate.SetFile("plurimet.txt"), "");
  EXPECT_FALSE(alternate.SetSwitch("on"));
  alternate.WriteLineOutput("\"LABEL\",\"DIV\"\r\n");
  EXPECT_EQ(alternate.SetFile(""), "plurimet.txt");
  EXPECT_EQ(alternate.SetFile(""), "");
  alternate.Close();
  EXPECT_TRUE(alternate.SetSwitch("off"));
  EXPECT_EQ(ReadBytes("plurimet.txt"), "\"LABEL\",\"DIV\"\r\n\x1A");
}

// A write that does not go through whole (the line, or the end byte at the
// close) is remembered after the close, so that the header file is known
// not to hold the header line; a new file starts clean.
TEST_F(AlternateFileTest, AWriteThatFailsIsKnownAfterTheClose) {
  platform::FaultEnv faults(platform::DefaultEnv());
  AlternateFile file(faults, settings, failures);
  // The session makes two writes, the line and then the end byte, so failing write 1 hits the line
  // and failing write 2 hits the close.
  for (const int failing_write : {1, 2}) {
    SCOPED_TRACE(failing_write);
    file.SetFile("plurimet.txt");
    file.SetSwitch("on");
    faults.FailNth(platform::FaultOp::kWrite, failing_write, platform::kOsDiskFull);
    file.WriteLineOutput("\"LABEL\",\"DIV\"\r\n");
    file.SetFile("");
    EXPECT_EQ(file.write_error(), platform::kOsDiskFull);
  }
  faults.ClearFaults();
  file.SetFile("plurimet.txt");
  // The switch is still on from the loop, so the line is written without setting it again.
  file.WriteLineOutput("\"LABEL\"\r\n");
  file.SetFile("");
  EXPECT_EQ(file.write_error(), 0);
  EXPECT_EQ(ReadBytes("plurimet.txt"), "\"LABEL\"\r\n\x1A");
}

TEST_F(AlternateFileTest, NothingReachesTheFileWhileTheSwitchIsOff) {
  // A name without an extension gets .txt, while second.log below keeps its own. The file is
  // created even though the switch is off.
  alternate.SetFile("plurimet");
  EXPECT_TRUE(std::filesystem::exists("plurimet.txt"));
  alternate.WriteLineOutput("hidden");
  alternate.SetSwitch("ON");
  alternate.WriteLineOutput("shown");
  alternate.SetSwitch("Off");
  alternate.WriteLineOutput("hidden");
  // Replacing the file closes the first one with its end byte.
  alternate.SetFile("second.log");
  EXPECT_EQ(ReadBytes("plurimet.txt"), "shown\x1A");
  alternate.SetSwitch("on");
  alternate.WriteLineOutput("x");
  alternate.Close();
  EXPECT_EQ(ReadBytes("second.log"), "x\x1A");
}

TEST_F(AlternateFileTest, SwitchTextsByPrefix) {
  struct Case {
    const char* text;
    bool after;
  };
  // The cases share one setting and run in order, so each starts from the state the last one left.
  // "maybe" and the empty text follow true and still give true, and "o" follows false and still
  // gives false.
  const Case cases[] = {{"on", true}, {"ONWARD", true}, {"maybe", true}, {"", true},
                        {"off", false}, {"o", false},   {"On", true},    {"OFFICE", false}};
  for (const auto& c : cases) {
    alternate.SetSwitch(c.text);
    EXPECT_EQ(settings.alternate, c.after) << c.text;
  }
}

TEST_F(AlternateFileTest, CreateFailureOffersRetryAndDefault) {
  reporter.answers = {false};
  alternate.SetFile("no/such/dir/plurimet");
  ASSERT_EQ(reporter.messages.size(), 1u);
  EXPECT_EQ(reporter.messages[0], "Error TERM/2013  Create error: no/such/dir/plurimet.txt");
  EXPECT_NE(reporter.seen[0].oscode, 0);
  EXPECT_TRUE(reporter.seen[0].canretry && reporter.seen[0].candefault);
  // Default: no file, the name cleared, output goes nowhere.
  alternate.SetSwitch("on");
  alternate.WriteLineOutput("x");
  EXPECT_EQ(alternate.SetFile(""), "");

  // The missing directory is created while the failure is being reported, so the retry succeeds.
  // Two failures in all means that this part reported just one.
  reporter.during = [](ErrorRecord&) { std::filesystem::create_directories("later"); };
  reporter.answers = {true};
  alternate.SetFile("later/plurimet");
  EXPECT_EQ(reporter.seen.size(), 2u);
  alternate.WriteLineOutput("ok");
  alternate.Close();
  EXPECT_EQ(ReadBytes("later/plurimet.txt"), "ok\x1A");
}

TEST(AlternateFileEnd, DestructorClosesWithTheEndByte) {
  pm::testing::TempWorkDir dir;
  pm::testing::ScriptedReporter reporter;
  Failures failures{&reporter};
  Settings settings;
  {
    // The inner block ends the object's life before the file is read, with no call to Close, so
    // the end byte can only come from the destructor.
    AlternateFile alternate{platform::DefaultEnv(), settings, failures};
    alternate.SetFile("end");
    alternate.SetSwitch("on");
    alternate.WriteLineOutput("bye");
  }
  EXPECT_EQ(ReadBytes("end.txt"), "bye\x1A");
}

}  // namespace
}  // namespace pm::textio
