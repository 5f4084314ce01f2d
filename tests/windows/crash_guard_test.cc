// A processor fault reaches the unhandled-exception filter: the 6005 report
// on standard error and in the log, and the process ends with the
// exception's code. Each fault runs in its own process (crash_probe.exe).
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/windows/scratch_dir.h"

namespace pm {
namespace {

using platform::ReadAll;

// Runs the probe with stderr in a file; returns the exit code.
DWORD RunProbe(const std::string& mode, const std::string& stderr_file) {
  // The TRUE makes the file handle inheritable; the child gets it only because CreateProcessA is
  // also told to inherit handles.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE err = ::CreateFileA(stderr_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // With this flag the child takes all three standard handles from the structure, so input must be
  // filled in too.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = err;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // No application name is passed, so the program is parsed from this line; the quotes keep a path
  // with spaces whole.
  std::string line = std::string("\"") + CRASH_PROBE + "\" " + mode;
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    ::CloseHandle(err);
    // Differs from every exit code the tests expect, so a probe that cannot start fails the
    // comparison.
    return 0xFFFFFFFF;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  ::CloseHandle(err);
  return code;
}

TEST(CrashGuardTest, FaultsAreReportedAs6005) {
  // Lives across the whole table, so the three runs add to the same log and the entry count can
  // grow from 1 to 3.
  platform::ScratchDir dir;
  const struct {
    const char* mode;
    DWORD exit_code;
    const char* description;
  } table[] = {
      {"access", EXCEPTION_ACCESS_VIOLATION, "invalid memory access (access violation)"},
      {"divide", EXCEPTION_INT_DIVIDE_BY_ZERO, "arithmetic fault (integer division by zero)"},
      {"stack", EXCEPTION_STACK_OVERFLOW, "stack overflow"},
  };
  std::size_t entries = 0;
  for (const auto& row : table) {
    const std::string out = std::string(row.mode) + ".err";
    EXPECT_EQ(RunProbe(row.mode, out), row.exit_code) << row.mode;
    const std::string message =
        std::string("Unrecoverable error 6005: Exception error: ") + row.description;
    EXPECT_EQ(ReadAll(out), "\r\n" + message +
                                "\r\nCalled from COMPUTE(34) in probe.prg\nCalled from MAIN(12)\n")
        << row.mode;
    const std::string log = ReadAll("plurimet-console.log");
    // The path is the one the probe hands to its guard, not where the probe really lies. What
    // follows "Terminated at: " is not compared here.
    EXPECT_NE(log.find("Application Internal Error - C:\\probe\\crash_probe.exe\nTerminated at: "),
              std::string::npos);
    EXPECT_NE(log.find("\n" + message + "\nCalled from COMPUTE(34) in probe.prg\nCalled from MAIN(12)\n" +
                       std::string(72, '-') + "\n"),
              std::string::npos)
        << row.mode << "\n" << log;
    ++entries;
    std::size_t count = 0;
    // Searching on from at + 1 steps past the match just found; from at itself the loop would
    // never end.
    for (auto at = log.find("Application Internal Error"); at != std::string::npos;
         at = log.find("Application Internal Error", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, entries);  // appended, one entry per fault
  }
}

TEST(CrashGuardTest, ANormalEndWritesNothing) {
  platform::ScratchDir dir;
  // "none" matches no fault in the probe, which still arms its guard and returns 0. Arming alone
  // must therefore not create the log.
  EXPECT_EQ(RunProbe("none", "none.err"), 0u);
  EXPECT_EQ(ReadAll("none.err"), "");
  EXPECT_EQ(::GetFileAttributesA("plurimet-console.log"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace pm
