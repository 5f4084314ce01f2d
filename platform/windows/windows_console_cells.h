// The Windows console at the level of its own interface: rectangles of cells
// (a code-page-437 byte and a colour attribute each) written with
// WriteConsoleOutput and read back with ReadConsoleOutput, and the code
// pages, modes and cursor the program sets at start-up and restores at every
// end.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/console.h"

namespace pm::platform {

// Writes the runs into the screen buffer (a console output HANDLE) with one
// WriteConsoleOutputA per run, clipped to the buffer; the runs' rows and
// columns are the buffer's. Returns false when the console refused a write.
bool WriteCellRuns(void* output, const std::vector<CellRun>& runs);

// Reads a rectangle of cells back (rows x cols from row, col); nullopt when
// the console cannot be read.
std::optional<std::vector<ConsoleCell>> ReadCells(void* output, int row, int col, int rows,
                                                  int cols);

// Code page 437 for console input and output while alive; the code pages
// found are put back by the destructor (or Restore, which may be called more
// than once). ok() is false when there is no console to set.
class CodePage437 final {
 public:
  CodePage437();
  ~CodePage437() { Restore(); }
  CodePage437(const CodePage437&) = delete;
  CodePage437& operator=(const CodePage437&) = delete;
  bool ok() const { return ok_; }
  void Restore();

 private:
  unsigned saved_input_ = 0;
  unsigned saved_output_ = 0;
  bool ok_ = false;
  bool restored_ = false;
};

// A console for a program started without one: attaches to the parent's or
// allocates a new one. false when neither works (the caller reports
// "Unrecoverable error 10001: Can't allocate console").
bool EnsureConsole();

}  // namespace pm::platform
