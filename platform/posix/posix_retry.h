// The one EINTR helper every POSIX call in this layer goes through. Signal
// handlers are installed without SA_RESTART (so that a blocking terminal read
// wakes up), which makes EINTR an everyday result. close() is never passed
// here: after an interrupted close the descriptor is already gone on Linux and
// a retry could close a descriptor opened meanwhile.
#pragma once

#include <cerrno>

namespace pm::platform {

// Calls f until it returns something other than -1 with errno EINTR.
template <typename F>
auto RetryOnEintr(F f) -> decltype(f()) {
  for (;;) {
    auto result = f();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace pm::platform
