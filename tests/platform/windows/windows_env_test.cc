// The rest of the Windows environment: commands through cmd.exe /c with the
// program's directory on PATH and how they ended, the break and close events, the local date,
// the executable's directory and the engine input path.
#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "platform/env.h"
#include "platform/windows/windows_command.h"
#include "platform/windows/windows_ctrl.h"
#include "platform/windows/windows_text.h"
#include "tests/windows/scratch_dir.h"

namespace pm::platform {
namespace {

void WriteAll(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

TEST(WindowsCommandTest, SearchPathAppendsTheProgramsDirectory) {
  const struct {
    std::optional<std::string> inherited;
    std::string extra;
    std::optional<std::string> expected;
  } table[] = {
      {std::string("C:\\windows;C:\\tools"), "D:\\pm", std::string("C:\\windows;C:\\tools;D:\\pm")},
      {std::nullopt, "D:\\pm", std::string("D:\\pm")},
      {std::string(""), "D:\\pm", std::string("D:\\pm")},
      {std::string("C:\\windows"), "", std::string("C:\\windows")},
      {std::nullopt, "", std::nullopt},
  };
  for (const auto& row : table) {
    EXPECT_EQ(WindowsCommandSearchPath(row.inherited, row.extra), row.expected) << row.extra;
  }
}

TEST(WindowsCommandTest, RunsThroughTheCommandInterpreter) {
  ScratchDir dir;
  Env& env = DefaultEnv();
  EXPECT_EQ(env.RunCommand("exit 7", ""), CommandOutcome::Exited(7));
  EXPECT_TRUE(env.RunCommand("echo one> out.txt", "").Succeeded());
  EXPECT_EQ(ReadAll("out.txt"), "one\r\n");  // in the current directory
  // The status a crashed program leaves (an access violation) passes whole.
  EXPECT_EQ(env.RunCommand("exit -1073741819", ""), CommandOutcome::Exited(0xC0000005));
  // cmd.exe's 9009 is a command it could not find.
  EXPECT_EQ(env.RunCommand("no-such-command-for-pm-test", "").end, CommandOutcome::End::kNotFound);
}

TEST(WindowsCommandTest, FindsABundledToolThroughTheAppendedDirectory) {
  ScratchDir dir;
  ::CreateDirectoryA("bundle", nullptr);
  WriteAll("bundle\\pmtool.bat", "@echo found> found.txt\r\n");
  Env& env = DefaultEnv();
  EXPECT_EQ(env.RunCommand("pmtool", "").end, CommandOutcome::End::kNotFound);  // not on PATH
  EXPECT_TRUE(env.RunCommand("pmtool", dir.path() + "\\bundle").Succeeded());
  EXPECT_EQ(ReadAll("found.txt"), "found\r\n");
}

// Folders and environment values outside the ANSI code page (Greek, Polish)
// reach the command unchanged: the environment block is UTF-16, and the
// program's folder (UTF-8, as ExecutableDir gives it) goes on PATH.
TEST(WindowsCommandTest, FolderNamesAndEnvironmentValuesOutsideTheAnsiCodePagePass) {
  ScratchDir dir;
  const std::wstring folder = L"d\u00E9j\u00E0 \u03A9 \u0141";  // deja (accents), Omega, L with stroke
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  WriteAll("marker.txt", "");
  ASSERT_TRUE(::MoveFileW(L"marker.txt", (folder + L"\\marker.txt").c_str()));
  WriteAll("pmtool.bat", "@echo found> found.txt\r\n");
  ASSERT_TRUE(::MoveFileW(L"pmtool.bat", (folder + L"\\pmtool.bat").c_str()));

  wchar_t here[MAX_PATH];
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, here), 0u);
  const std::wstring full = std::wstring(here) + L"\\" + folder;
  ASSERT_TRUE(::SetEnvironmentVariableW(L"PM_WIDE_FOLDER", full.c_str()));
  Env& env = DefaultEnv();
  EXPECT_EQ(env.GetEnv("PM_WIDE_FOLDER"), WideToUtf8(full));
  // cmd.exe expands the variable from its environment and looks the folder up.
  EXPECT_EQ(env.RunCommand("if exist \"%PM_WIDE_FOLDER%\\marker.txt\" (exit 5) else (exit 6)", ""), CommandOutcome::Exited(5));
  // A tool in such a folder is found through PATH.
  EXPECT_TRUE(env.RunCommand("pmtool", WideToUtf8(full)).Succeeded());
  EXPECT_EQ(ReadAll("found.txt"), "found\r\n");
  ::SetEnvironmentVariableW(L"PM_WIDE_FOLDER", nullptr);
  EXPECT_EQ(env.GetEnv("PM_WIDE_FOLDER"), std::nullopt);
}

TEST(WindowsCtrlTest, BreakAndCloseEventsSetTheirFlags) {
  Env& env = DefaultEnv();
  EXPECT_FALSE(env.TakeBreak());
  EXPECT_TRUE(HandleCtrlEvent(CTRL_BREAK_EVENT));
  EXPECT_EQ(::WaitForSingleObject(CtrlWakeEvent(), 0), WAIT_OBJECT_0);  // a console wait wakes
  EXPECT_TRUE(env.TakeBreak());
  EXPECT_FALSE(env.TakeBreak());  // taken once
  EXPECT_EQ(::WaitForSingleObject(CtrlWakeEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // While a command runs, the break keys are the command's.
  env.IgnoreBreak(true);
  EXPECT_TRUE(HandleCtrlEvent(CTRL_C_EVENT));
  EXPECT_FALSE(env.TakeBreak());
  env.IgnoreBreak(false);
  EXPECT_TRUE(HandleCtrlEvent(CTRL_C_EVENT));
  EXPECT_TRUE(env.TakeBreak());

  EXPECT_FALSE(HandleCtrlEvent(12345));  // not ours: left to the next handler
  EXPECT_FALSE(env.TerminateRequested());
  EXPECT_TRUE(HandleCtrlEvent(CTRL_CLOSE_EVENT));
  EXPECT_TRUE(env.TerminateRequested());
  EXPECT_FALSE(env.TakeBreak());
  EXPECT_EQ(::WaitForSingleObject(CtrlWakeEvent(), 0), WAIT_OBJECT_0);  // stays set
}

TEST(WindowsEnvTest, LocalDateIsTheSystemsLocalDate) {
  Env& env = DefaultEnv();
  for (int attempt = 0; attempt < 3; ++attempt) {  // again if midnight passes between the reads
    const LocalDateTime now = env.Now();
    const std::time_t t = std::time(nullptr);
    const std::tm* local = std::localtime(&t);
    ASSERT_NE(local, nullptr);
    if (local->tm_hour == 0 && local->tm_min == 0 && local->tm_sec == 0) continue;
    EXPECT_EQ(now.date.year, local->tm_year + 1900);
    EXPECT_EQ(now.date.month, local->tm_mon + 1);
    EXPECT_EQ(now.date.day, local->tm_mday);
    return;
  }
}

TEST(WindowsEnvTest, PathsOfTheProgramAndTheEngineInput) {
  Env& env = DefaultEnv();
  const std::string path = env.ExecutablePath();
  EXPECT_NE(path.find("windows_env_test.exe"), std::string::npos) << path;
  EXPECT_EQ(env.ExecutableDir() + "\\windows_env_test.exe", path);
  EXPECT_EQ(EngineInputPath(env), "C:\\temp\\f3.txt");
}

}  // namespace
}  // namespace pm::platform
