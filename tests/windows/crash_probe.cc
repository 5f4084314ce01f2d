// Arms the crash guard with a call stack of two operations, then causes the
// processor fault argv[1] names: "access", "divide" or "stack"; "console"
// first takes the console as the program does (raw input, code page 437,
// the cursor hidden), then makes an access violation.
#include <cstring>

#include "core/call_stack.h"
#include "platform/env.h"
#include "process/crash_guard.h"

namespace {

volatile int g_zero = 0;
int* volatile g_null = nullptr;

// Each call keeps a page on the stack and calls the next through a pointer
// the compiler cannot see through, so the recursion is neither removed nor
// turned into a loop; the limit is never reached.
int Recurse(int depth);
int (*volatile g_next)(int) = Recurse;
volatile int g_depth_limit = 1 << 30;

int Recurse(int depth) {
  volatile char pad[4096];
  pad[depth % 4096] = static_cast<char>(depth);
  if (depth >= g_depth_limit) return pad[0];
  return g_next(depth + 1) + pad[depth % 4096];
}

}  // namespace

int main(int argc, char** argv) {
  pm::CallStack stack;
  pm::CrashGuard guard("C:\\probe\\crash_probe.exe", stack);
  pm::ActiveOperation main_op(stack, "MAIN");
  stack.SetLine(12);
  pm::ActiveOperation inner(stack, "COMPUTE", "probe.prg");
  stack.SetLine(34);
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "console") == 0) {
    pm::platform::Console& console = pm::platform::DefaultEnv().console();
    if (console.Acquire() != 0) return 2;
    console.Present({}, pm::platform::ConsoleCursor{3, 4, false, pm::platform::CursorShape::kFullBlock});
    *g_null = 1;
  }
  if (std::strcmp(mode, "access") == 0) *g_null = 1;
  if (std::strcmp(mode, "divide") == 0) return 10 / g_zero;
  if (std::strcmp(mode, "stack") == 0) return Recurse(0);
  return 0;
}
