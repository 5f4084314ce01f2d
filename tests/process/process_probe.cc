// A small program run through RunProcess with the real environment, for the
// pseudo-terminal tests. argv[1] picks what MAIN does after it has shown
// "READY" on the screen:
//   fail  raise the missing-field failure (answered in the box)
//   wait  wait for a key (a cancel key ends it)
//   poll  poll the keyboard until a signal ends it
//   segv  cause a processor fault
#include <csignal>
#include <cstring>
#include <string>

#include "core/failures.h"
#include "core/process_end.h"
#include "platform/env.h"
#include "process/runtime.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  return pm::RunProcess(pm::platform::DefaultEnv(), [&](pm::Runtime& rt) {
    pm::ActiveOperation main_op(rt.failures.stack(), "MAIN", "process_probe");
    rt.failures.stack().SetLine(7);
    rt.screen->SETPOS(0, 0);
    rt.screen->DEVOUT("READY");
    if (mode == "fail") {
      pm::ErrorRecord e = pm::MakeError("BASE", pm::kGenNoVariable, 1003);
      e.operation = "LABEL";
      e.canretry = true;
      rt.failures.Raise(e);
      rt.screen->DEVOUT("RETRIED");
      rt.keyboard->WaitKey();
    } else if (mode == "wait") {
      rt.keyboard->WaitKey();
      rt.screen->DEVOUT("AFTER-KEY");
    } else if (mode == "poll") {
      for (;;) {
        rt.Poll();
        rt.env.Sleep(std::chrono::milliseconds(5));
      }
    } else if (mode == "segv") {
      std::raise(SIGSEGV);
    }
  });
}
