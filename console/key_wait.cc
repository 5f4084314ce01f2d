/*
 * Runs prompt, key wait and echo as one active operation, which a cancel report can name.
 */
#include "console/key_wait.h"

namespace pm::console {

std::string SYS_WAIT(Screen& screen, Keyboard& keyboard, std::string_view prompt) {
  ActiveOperation op(keyboard.stack(), "SYS_WAIT");
  screen.QOUT(prompt);
  screen.ShowCursorInView();
  const int key = keyboard.WaitKey();
  // Without the upper bound, 271 (Shift+Tab) would be cast to byte 15.
  if (key < 32 || key > 255) return {};
  std::string echo(1, static_cast<char>(key));
  screen.QQOUT(echo);
  return echo;
}

}  // namespace pm::console
