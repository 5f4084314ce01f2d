// What a screen update costs: bytes sent to the terminal and time, for a
// full-screen redraw (every cell changes) against a one-cell change, on a
// 25 x 80 and a 50 x 200 screen. Run: build/bench/console/screen_bench
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "console/screen.h"

namespace {

// Counts what would go to the terminal.
class CountingTerminal final : public pm::platform::Terminal {
 public:
  bool IsTerminal() const override { return true; }
  pm::platform::TerminalSize Size() override { return {}; }
  int EnterRawMode() override { return 0; }
  void RestoreMode() override {}
  void Write(std::string_view bytes) override {
    bytes_ += bytes.size();
    ++writes_;
  }
  std::size_t Read(char*, std::size_t, std::chrono::milliseconds) override { return 0; }
  std::optional<pm::platform::CursorPos> QueryCursor(std::chrono::milliseconds) override { return {}; }

  std::size_t bytes_ = 0;
  std::size_t writes_ = 0;
};

void Report(benchmark::State& state, const CountingTerminal& term) {
  state.counters["bytes_per_update"] =
      benchmark::Counter(static_cast<double>(term.bytes_), benchmark::Counter::kAvgIterations);
  state.counters["writes_per_update"] =
      benchmark::Counter(static_cast<double>(term.writes_), benchmark::Counter::kAvgIterations);
}

// Every iteration fills the whole screen with other characters (one
// operation per row, as a program repainting a screen would).
void BM_FullRedraw(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  pm::Settings settings;
  CountingTerminal term;
  pm::console::Screen screen(&term, settings, rows, cols);
  screen.SCROLL();
  std::string line(static_cast<std::size_t>(cols), 'a');
  term.bytes_ = term.writes_ = 0;
  char ch = 'a';
  for (auto _ : state) {
    ch = ch == 'z' ? 'a' : static_cast<char>(ch + 1);
    line.assign(line.size(), ch);
    for (int r = 0; r < rows; ++r) screen.WriteAt(r, 0, line, 7);
  }
  Report(state, term);
}

// Every iteration changes one cell.
void BM_OneCellChange(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  pm::Settings settings;
  CountingTerminal term;
  pm::console::Screen screen(&term, settings, rows, cols);
  screen.SCROLL();
  term.bytes_ = term.writes_ = 0;
  char ch = 'a';
  for (auto _ : state) {
    ch = ch == 'z' ? 'a' : static_cast<char>(ch + 1);
    screen.WriteAt(rows / 2, cols / 2, std::string_view(&ch, 1), 7);
  }
  Report(state, term);
}

// Line output of one line at the last row: the whole screen scrolls.
void BM_LineOutputScroll(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  pm::Settings settings;
  CountingTerminal term;
  pm::console::Screen screen(&term, settings, rows, cols);
  screen.SCROLL();
  screen.SETPOS(0, 0);
  for (int r = 0; r < rows; ++r) screen.QOUT("line " + std::to_string(r));
  term.bytes_ = term.writes_ = 0;
  int n = 0;
  for (auto _ : state) screen.QOUT("line " + std::to_string(n++));
  Report(state, term);
}

BENCHMARK(BM_FullRedraw)->Args({25, 80})->Args({50, 200});
BENCHMARK(BM_OneCellChange)->Args({25, 80})->Args({50, 200});
BENCHMARK(BM_LineOutputScroll)->Args({25, 80})->Args({50, 200});

}  // namespace

BENCHMARK_MAIN();
