// The settable clock of the in-memory environment. Time moves only when a
// test or a wait moves it, so time-outs are exact and tests never sleep.
#pragma once

#include <chrono>

#include "platform/env.h"

namespace pm::platform {

struct FakeClock {
  LocalDateTime now{LocalDate{2024, 1, 15}, 10, 30, 0};  // what Now() reports; set by tests
  std::chrono::steady_clock::time_point monotonic{std::chrono::hours(1)};

  void Advance(std::chrono::milliseconds d) {
    if (d.count() > 0) monotonic += d;
  }
};

}  // namespace pm::platform
