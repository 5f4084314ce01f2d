// How the handler of a console close, logoff or shutdown event spends the
// few seconds Windows gives before it ends the process (about 5 for a
// close). The event has set the terminate flag: the program ends itself at
// its next safe point, every table closed and the console given back, and
// that exit ends the handler's wait too. Should the run not get there in
// time, the handler gives the console back itself before it lets the event
// go, so that the process never ends with the console changed.
#pragma once

#include <chrono>
#include <functional>

namespace pm::platform {

// How long the handler holds the event: well within the 5 seconds of a
// close, so that the console is given back before Windows ends the process.
inline constexpr std::chrono::milliseconds kCloseHoldBudget{3000};

struct CloseHoldHooks {
  // The time now, on a monotonic clock.
  std::function<std::chrono::steady_clock::time_point()> now;
  // Waits up to the given time for the program's own exit; may return
  // earlier. Returns true once the program has ended (the real handler is
  // ended by the process's exit and never sees true).
  std::function<bool(std::chrono::milliseconds)> wait_for_exit;
  // Gives the console back as it was found (modes, code pages, cursor).
  std::function<void()> give_back_console;
};

// Holds the event until the program has ended or the budget has run out,
// then, in the second case, gives the console back. Returns whether the
// program ended within the budget.
bool HoldCloseEvent(const CloseHoldHooks& hooks);

}  // namespace pm::platform
