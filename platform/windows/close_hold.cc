/*
 * Waits in rounds against one fixed deadline, and gives the console back only when no exit came in
 * time.
 */
#include "platform/windows/close_hold.h"

namespace pm::platform {

bool HoldCloseEvent(const CloseHoldHooks& hooks) {
  using std::chrono::milliseconds;
  const auto deadline = hooks.now() + kCloseHoldBudget;
  for (;;) {
    // Recomputed each round, because a wait may return early.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - hooks.now());
    if (left <= milliseconds::zero()) break;
    if (hooks.wait_for_exit(left)) return true;
  }
  hooks.give_back_console();
  return false;
}

}  // namespace pm::platform
