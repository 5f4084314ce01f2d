/*
 * Copies character cells between the program's vectors and a console screen buffer, and provides
 * the console and code pages this needs. WriteCellRuns and ReadCells convert to and from CHAR_INFO
 * and use the byte (A) calls, so what a byte shows depends on the console's output code page.
 * CodePage437 sets that page and keeps the earlier ones for Restore. EnsureConsole comes before
 * all of these in a process that has no console yet.
 */
#include "platform/windows/windows_console_cells.h"

#include <windows.h>

#include <algorithm>

namespace pm::platform {

bool WriteCellRuns(void* output, const std::vector<CellRun>& runs) {
  HANDLE out = static_cast<HANDLE>(output);
  bool all = true;
  std::vector<CHAR_INFO> buffer;
  for (const CellRun& run : runs) {
    if (run.cells.empty()) continue;
    buffer.resize(run.cells.size());
    for (std::size_t i = 0; i < run.cells.size(); ++i) {
      buffer[i].Char.AsciiChar = static_cast<CHAR>(run.cells[i].ch);
      buffer[i].Attributes = run.cells[i].attr;
    }
    const COORD size{static_cast<SHORT>(run.cells.size()), 1};
    const int row = run.row;
    const int col = run.col;
    SMALL_RECT target{static_cast<SHORT>(col), static_cast<SHORT>(row),
                      static_cast<SHORT>(col + static_cast<int>(run.cells.size()) - 1),
                      static_cast<SHORT>(row)};
    // The call overwrites target with the rectangle really written, so each run builds its own. A
    // refused run is remembered, but the later ones are still written.
    if (!::WriteConsoleOutputA(out, buffer.data(), size, COORD{0, 0}, &target)) all = false;
  }
  return all;
}

std::optional<std::vector<ConsoleCell>> ReadCells(void* output, int row, int col, int rows,
                                                  int cols) {
  if (rows <= 0 || cols <= 0) return std::vector<ConsoleCell>{};
  // The console reads at most about 64 KB of cells per call, and a screen
  // buffer may hold thousands of rows: read bands of whole rows.
  const int band = std::max(1, 8000 / cols);
  std::vector<ConsoleCell> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  std::vector<CHAR_INFO> buffer(static_cast<std::size_t>(std::min(band, rows)) * static_cast<std::size_t>(cols));
  for (int first = 0; first < rows; first += band) {
    // The last band may be shorter: 250 rows of 80 columns are read as 100, 100 and 50.
    const int n = std::min(band, rows - first);
    const COORD size{static_cast<SHORT>(cols), static_cast<SHORT>(n)};
    SMALL_RECT source{static_cast<SHORT>(col), static_cast<SHORT>(row + first),
                      static_cast<SHORT>(col + cols - 1), static_cast<SHORT>(row + first + n - 1)};
    if (!::ReadConsoleOutputA(static_cast<HANDLE>(output), buffer.data(), size, COORD{0, 0},
                              &source)) {
      return std::nullopt;
    }
    const std::size_t base = static_cast<std::size_t>(first) * static_cast<std::size_t>(cols);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) * static_cast<std::size_t>(cols); ++i) {
      cells[base + i].ch = static_cast<std::uint8_t>(buffer[i].Char.AsciiChar);
      // The high byte holds flags other than the colours, so it is dropped.
      cells[base + i].attr = static_cast<std::uint8_t>(buffer[i].Attributes & 0xFF);
    }
  }
  return cells;
}

CodePage437::CodePage437() {
  saved_input_ = ::GetConsoleCP();
  saved_output_ = ::GetConsoleOutputCP();
  if (saved_input_ == 0 || saved_output_ == 0) return;  // no console
  ok_ = ::SetConsoleCP(437) && ::SetConsoleOutputCP(437);
}

void CodePage437::Restore() {
  // Tests the saved pages, not ok_: if only the input page could be set, it is still put back.
  if (restored_ || saved_input_ == 0 || saved_output_ == 0) return;
  restored_ = true;
  ::SetConsoleCP(saved_input_);
  ::SetConsoleOutputCP(saved_output_);
}

bool EnsureConsole() {
  // A console can exist without a window, so the code page is asked too.
  if (::GetConsoleWindow() != nullptr || ::GetConsoleCP() != 0) return true;
  if (::AttachConsole(ATTACH_PARENT_PROCESS)) return true;
  return ::AllocConsole() != 0;
}

}  // namespace pm::platform
