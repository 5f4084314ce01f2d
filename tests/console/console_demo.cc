// A small program of ours for the pseudo-terminal tests: it starts the
// console as the process does (signal flags, raw mode, a cleared screen),
// shows every key as its code on a new line, and ends through the cancel
// rule (Alt+C or SIGINT: exit code 0, SIGTERM/SIGHUP: exit code 1).
//   console_demo            keys only
//   console_demo --mouse    mouse reporting on; a left press shows "mouse r c"
#include <string>
#include <string_view>

#include "console/keyboard.h"
#include "console/screen.h"
#include "core/call_stack.h"
#include "core/process_end.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  const bool mouse = argc > 1 && std::string_view(argv[1]) == "--mouse";
  pm::platform::Env& env = pm::platform::DefaultEnv();
  pm::platform::Console& console = env.console();
  env.InstallSignalHandlers();
  if (!console.IsConsole() || console.Acquire() != 0) {
    env.WriteStderr("console_demo: no terminal\n");
    return 2;
  }
  pm::Settings settings;
  pm::Failures failures;
  const pm::platform::TerminalSize size = console.Size();
  int exit_code = 0;
  std::string report;
  {
    pm::console::Screen screen(&console, settings, size.rows, size.cols);
    pm::console::Keyboard keyboard(env, settings, failures);
    pm::ActiveOperation main_operation(failures.stack(), "MAIN", "console_demo");
    try {
      screen.SCROLL();
      screen.SETPOS(0, 0);
      screen.DEVOUT("console demo: keys show as codes, Alt+C ends", "W+/B");
      failures.stack().SetLine(7);
      if (mouse) keyboard.EnableMouse(true);
      for (;;) {
        pm::console::MouseClick click;
        const int key = mouse ? keyboard.WaitKeyOrMouse(&click) : keyboard.WaitKey();
        if (key == pm::console::kKeyMouseLeftDown) {
          screen.QOUT("mouse " + std::to_string(click.row) + " " + std::to_string(click.col));
        } else {
          screen.QOUT("key " + std::to_string(key));
        }
      }
    } catch (const pm::ProcessQuit& quit) {
      exit_code = quit.exit_code;
      report = quit.report;
    }
    if (mouse) keyboard.EnableMouse(false);
    screen.Shutdown();
  }
  env.WriteStderr(report);
  console.Release();
  return exit_code;
}
