// SYS_RUN: the terminal handed over to a command and taken back.
#include "process/run_command.h"

#include "core/process_end.h"

namespace pm {

namespace {

// Takes the terminal back however the command ends for us, so the program
// never goes on with the terminal in the command's mode.
class TerminalHandedOver final {
 public:
  TerminalHandedOver(platform::Env& env, console::Screen& screen) : env_(env), screen_(screen) {
    // The command sees the terminal as the shell left it: normal colours, a
    // visible cursor, line editing and echo; Ctrl+C reaches only the command.
    screen_.Shutdown();
    env_.console().Release();
    env_.IgnoreBreak(true);
  }
  ~TerminalHandedOver() {
    env_.console().Acquire();
    env_.IgnoreBreak(false);
    // The command may have written anywhere and resized the console; the
    // screen takes what the console can tell of it, and the cursor shape in
    // force before is applied again.
    const int shape = screen_.CursorShape();
    screen_.Resync();
    screen_.SetCursorShape(shape);
  }
  TerminalHandedOver(const TerminalHandedOver&) = delete;
  TerminalHandedOver& operator=(const TerminalHandedOver&) = delete;

 private:
  platform::Env& env_;
  console::Screen& screen_;
};

}  // namespace

platform::CommandOutcome SYS_RUN(platform::Env& env, console::Screen& screen, const std::string& command_line) {
  platform::CommandOutcome outcome;
  {
    TerminalHandedOver handed_over(env, screen);
    outcome = env.RunCommand(command_line, env.ExecutableDir());
  }
  // A terminate request that came while the command ran (a closed terminal
  // signals the command too) ends the run before anything uses its output.
  EndIfTerminateRequested(env);
  return outcome;
}

}  // namespace pm
