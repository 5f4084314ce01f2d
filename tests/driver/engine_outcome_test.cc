// Whether an engine run gave results, and what the user is told when not.
#include "driver/engine_outcome.h"

#include <gtest/gtest.h>

namespace pm::driver {
namespace {

using End = platform::CommandOutcome::End;

// The name is the same in each entry, so two entries differ in size and write time alone, which is
// what the tests vary to stand for a rewritten file.
platform::FindEntry Entry(std::uint64_t size, std::int64_t write_time) {
  platform::FindEntry e;
  e.name = "results2.txt";
  e.size = size;
  e.write_time = write_time;
  return e;
}

TEST(EngineOutcomeTest, EveryWayTheEngineCanFailIsNamed) {
  const auto before = Entry(4, 100);
  const auto written = Entry(300, 200);
  // An end other than kExited is reported even when the results file changed: signal 11 with a new
  // file is still a failure. Both codes of kNotFound, 127 and 9009, give one text. The large exit
  // status is printed in hexadecimal, 3221225477 being 0xC0000005. With status 0 the file decides,
  // and an unchanged entry counts the same as no file.
  const struct {
    platform::CommandOutcome outcome;
    std::optional<platform::FindEntry> after;
    const char* expected;
  } table[] = {
      {{End::kNotFound, 127}, before, "The engine plurimet was not found on PATH or beside plurimet-console."},
      {{End::kNotFound, 9009}, written, "The engine plurimet was not found on PATH or beside plurimet-console."},
      {{End::kNotRunnable, 126}, before, "The engine plurimet was found but could not be run."},
      {{End::kNotStarted, 8}, before, "The engine plurimet could not be started (DOS Error 8)."},
      {{End::kSignaled, 11}, written, "The engine plurimet was ended by signal 11."},
      {{End::kExited, 1}, written, "The engine plurimet ended with status 1."},
      {{End::kExited, 3221225477}, written, "The engine plurimet ended with status 0xC0000005."},
      {{End::kExited, 0}, before, "The engine plurimet ended without writing results2.txt."},
      {{End::kExited, 0}, std::nullopt, "The engine plurimet ended without writing results2.txt."},
  };
  for (const auto& row : table) {
    const auto failure = EngineFailure(row.outcome, before, row.after);
    // The next line dereferences the optional, so the test has to stop here when it is empty.
    ASSERT_TRUE(failure.has_value()) << row.expected;
    EXPECT_EQ(*failure, row.expected);
  }
}

TEST(EngineOutcomeTest, StatusZeroAndResultsWrittenDuringTheRunIsSuccess) {
  const platform::CommandOutcome ok = platform::CommandOutcome::Exited(0);
  // A change of size or of write time is enough alone; the next two lines hold one of them fixed
  // in turn.
  EXPECT_FALSE(EngineFailure(ok, Entry(4, 100), Entry(300, 200)).has_value());
  EXPECT_FALSE(EngineFailure(ok, Entry(4, 100), Entry(4, 101)).has_value()) << "rewritten, same size";
  EXPECT_FALSE(EngineFailure(ok, Entry(4, 100), Entry(5, 100)).has_value()) << "same time stamp, new size";
  EXPECT_FALSE(EngineFailure(ok, std::nullopt, Entry(300, 200)).has_value()) << "made by the engine";
}

}  // namespace
}  // namespace pm::driver
