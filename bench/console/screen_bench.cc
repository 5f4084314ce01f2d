// What a screen update costs: bytes sent to the terminal and time, for a
// full-screen redraw (every cell changes) against a one-cell change, and
// for a line of output that scrolls the screen, on a 25 x 80 and a 50 x 200
// screen. Run: build/bench/console/screen_bench
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "console/screen.h"
#include "platform/terminal/terminal_console.h"
#include "tests/support/vt_terminal.h"

namespace {

// Runs update(screen, iteration) once per benchmark iteration on a cleared
// screen (after prepare), and reports the bytes and writes per update.
void Measure(benchmark::State& state, const std::function<void(pm::console::Screen&)>& prepare,
             const std::function<void(pm::console::Screen&, int)>& update) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  pm::Settings settings;
  pm::testing::VtTerminal term(rows, cols, /*interpret=*/false);
  pm::platform::TerminalConsole console(term);
  pm::console::Screen screen(&console, settings, rows, cols);
  screen.SCROLL();
  screen.SETPOS(0, 0);
  if (prepare) prepare(screen);
  term.byte_count = term.write_count = 0;
  int n = 0;
  for (auto _ : state) update(screen, n++);
  state.counters["bytes_per_update"] =
      benchmark::Counter(static_cast<double>(term.byte_count), benchmark::Counter::kAvgIterations);
  state.counters["writes_per_update"] =
      benchmark::Counter(static_cast<double>(term.write_count), benchmark::Counter::kAvgIterations);
}

char Letter(int n) { return static_cast<char>('a' + n % 26); }

// Every iteration fills the whole screen with another letter, one
// operation per row, as a program repainting its screen would.
void BM_FullRedraw(benchmark::State& state) {
  Measure(state, nullptr, [](pm::console::Screen& screen, int n) {
    const std::string line(static_cast<std::size_t>(screen.Cols()), Letter(n + 1));
    for (int r = 0; r < screen.Rows(); ++r) screen.WriteAt(r, 0, line, 7);
  });
}

// Every iteration changes one cell.
void BM_OneCellChange(benchmark::State& state) {
  Measure(state, nullptr, [](pm::console::Screen& screen, int n) {
    const char ch = Letter(n + 1);
    screen.WriteAt(screen.Rows() / 2, screen.Cols() / 2, std::string_view(&ch, 1), 7);
  });
}

// One QOUT on the last row: the whole screen scrolls up by one line.
void BM_LineOutputScroll(benchmark::State& state) {
  Measure(
      state,
      [](pm::console::Screen& screen) {
        for (int r = 0; r < screen.Rows(); ++r) screen.QOUT("line " + std::to_string(r));
      },
      [](pm::console::Screen& screen, int n) { screen.QOUT("line " + std::to_string(n)); });
}

BENCHMARK(BM_FullRedraw)->Args({25, 80})->Args({50, 200});
BENCHMARK(BM_OneCellChange)->Args({25, 80})->Args({50, 200});
BENCHMARK(BM_LineOutputScroll)->Args({25, 80})->Args({50, 200});

}  // namespace

BENCHMARK_MAIN();
