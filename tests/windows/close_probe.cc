// A program that a console close catches in a step it does not finish in
// time: it takes the console as the program does (raw input, code page
// 437, the cursor hidden), then the close handler's last step gives the
// console back, the program takes it once more (as after a command), and
// the process is ended from outside, as Windows ends it, with no step of
// its own end run. The console must be left as it was found.
#include <windows.h>

#include "platform/env.h"
#include "platform/windows/windows_ctrl.h"

int main() {
  pm::platform::Console& console = pm::platform::DefaultEnv().console();
  if (console.Acquire() != 0) return 2;
  console.Present({}, pm::platform::ConsoleCursor{3, 4, false, pm::platform::CursorShape::kFullBlock});
  pm::platform::GiveBackConsoleForClose();
  if (console.Acquire() != 0) return 3;
  ::TerminateProcess(::GetCurrentProcess(), 1);
  return 4;
}
