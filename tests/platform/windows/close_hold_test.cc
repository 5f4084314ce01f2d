// How the handler of a console close, logoff or shutdown event holds it, on
// a stand-in clock: never past the budget (well within the 5 seconds after
// which Windows ends the process), the console given back at the budget's
// end when the program has not ended by then, and nothing given back when
// it has.
#include "platform/windows/close_hold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/testing/fake_clock.h"

namespace pm::platform {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Windows ends a process about 5 seconds after a close event; the console
// must be given back before then, with room for a busy machine.
constexpr milliseconds kWindowsGives{5000};

struct HoldRun {
  bool ended_in_time = false;
  milliseconds held{0};
  std::vector<milliseconds> given_back_at;
};

// Runs the hold on a fake clock. Each wait lasts as the function says
// (asked -> slept); the program ends after end_after (never when negative).
template <typename Sleep>
HoldRun Hold(Sleep slept, milliseconds end_after = milliseconds(-1)) {
  FakeClock clock;
  const auto start = clock.monotonic;
  HoldRun run;
  const auto elapsed = [&] { return std::chrono::duration_cast<milliseconds>(clock.monotonic - start); };
  run.ended_in_time = HoldCloseEvent(CloseHoldHooks{
      [&] { return clock.monotonic; },
      [&](milliseconds asked) {
        EXPECT_GT(asked, 0ms);
        if (end_after >= 0ms && elapsed() + asked >= end_after) {
          clock.Advance(end_after - elapsed());
          return true;
        }
        clock.Advance(slept(asked));
        return false;
      },
      [&] { run.given_back_at.push_back(elapsed()); }});
  run.held = elapsed();
  return run;
}

TEST(CloseHold, TheBudgetIsWellWithinWhatWindowsGives) {
  EXPECT_LE(kCloseHoldBudget, kWindowsGives - 1000ms);
  EXPECT_GE(kCloseHoldBudget, 1000ms);  // time enough for the run to end itself
}

TEST(CloseHold, AProgramThatDoesNotEndInTimeHasItsConsoleGivenBackAtTheBudget) {
  const struct {
    const char* name;
    milliseconds (*slept)(milliseconds);
  } waits[] = {
      {"waits as long as asked", [](milliseconds asked) { return asked; }},
      {"waits that wake early", [](milliseconds asked) { return std::max(asked / 3, milliseconds(1)); }},
      {"waits of 1 ms", [](milliseconds) { return milliseconds(1); }},
  };
  for (const auto& w : waits) {
    SCOPED_TRACE(w.name);
    const HoldRun run = Hold(w.slept);
    EXPECT_FALSE(run.ended_in_time);
    EXPECT_EQ(run.held, kCloseHoldBudget);
    ASSERT_EQ(run.given_back_at.size(), 1u);
    EXPECT_EQ(run.given_back_at[0], kCloseHoldBudget);
  }
}

TEST(CloseHold, AWaitThatOversleepsGivesTheConsoleBackAtOnce) {
  // A busy machine: the wait returns half a second late. Nothing more is
  // waited for; the console is given back then.
  const HoldRun run = Hold([](milliseconds asked) { return asked + 500ms; });
  EXPECT_EQ(run.held, kCloseHoldBudget + 500ms);
  ASSERT_EQ(run.given_back_at.size(), 1u);
  EXPECT_EQ(run.given_back_at[0], run.held);
  EXPECT_LT(run.held, kWindowsGives);
}

TEST(CloseHold, AProgramThatEndsItselfKeepsItsOwnEnd) {
  const HoldRun run = Hold([](milliseconds asked) { return asked / 2; }, 1200ms);
  EXPECT_TRUE(run.ended_in_time);
  EXPECT_EQ(run.held, 1200ms);
  EXPECT_TRUE(run.given_back_at.empty());
}

}  // namespace
}  // namespace pm::platform
