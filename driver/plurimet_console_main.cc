// plurimet-console: takes no arguments (any argument changes nothing) and
// works in the current directory.
#include "driver/main_procedure.h"
#include "platform/env.h"
#include "process/runtime.h"

int main() {
  return pm::RunProcess(pm::platform::DefaultEnv(), [](pm::Runtime& rt) { pm::driver::MAIN(rt); });
}
