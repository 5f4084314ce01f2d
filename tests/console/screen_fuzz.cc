// Drives the screen with arbitrary operations and arguments: nothing may
// crash, and the terminal (as the test interpreter sees the bytes sent)
// must show exactly the model's cells after every operation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/screen.h"
#include "platform/terminal/terminal_console.h"
#include "tests/support/vt_terminal.h"

namespace {

// Hands out the fuzzer's bytes from front to back. Once they run out, Byte gives 0 without moving
// the pointer, so an operation cut short still gets defined arguments.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  int Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // The signed reading gives -128 to 127, so positions fall off every side of the screen: byte
  // 0xFF is -1.
  int Small() { return static_cast<int>(static_cast<signed char>(Byte())); }
  std::string Text() {
    std::string t;
    for (int n = Byte() % 40; n > 0 && size > 0; --n) t += static_cast<char>(Byte());
    return t;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  // The 1 + keeps both sizes above zero: 1 to 12 rows and 1 to 30 columns.
  const int rows = 1 + in.Byte() % 12;
  const int cols = 1 + in.Byte() % 30;
  pm::Settings settings;
  pm::testing::VtTerminal term(rows, cols);
  pm::platform::TerminalConsole console(term);
  pm::console::Screen screen(&console, settings, rows, cols);
  screen.SCROLL();
  // Each pass takes at least the operation's byte, so the loop ends.
  while (in.size > 0) {
    switch (in.Byte() % 8) {
      case 0: screen.QQOUT(in.Text()); break;
      case 1: screen.QOUT(in.Text()); break;
      case 2: screen.SETPOS(in.Small(), in.Small()); break;
      case 3: screen.DEVOUT(in.Text(), in.Byte() % 2 ? "" : "GR+/B*,N/W"); break;
      case 4: {
        const int t = in.Small(), l = in.Small(), b = in.Small(), r = in.Small();
        screen.SCROLL(t, l, b, r, in.Small(), in.Small());
        break;
      }
      case 5: screen.SetCursorShape(in.Small()); break;
      case 6: screen.WriteAt(in.Small(), in.Small(), in.Text(), static_cast<unsigned char>(in.Byte())); break;
      // The switch flips while the screen is in use; with line output off, model and terminal must
      // still agree.
      default: settings.console = !settings.console; break;
    }
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        const pm::console::Cell m = screen.At(r, c);
        const pm::testing::VtCell t = term.vt.At(r, c);
        // A zero character in the model counts as a blank. The abort is what the fuzzer sees as a
        // crash.
        if ((m.ch == 0 ? ' ' : m.ch) != t.ch || m.attr != t.attr) std::abort();
      }
    }
  }
  return 0;
}
