// A console in memory, at the level of cells, for tests of the console layer
// that care about what it hands over rather than the bytes a terminal gets:
// a grid of the cells shown (changed by Present, or by the test as a command
// would), every update recorded, the cursor, a queue of input events, and
// cells that can be read back as on the Windows console.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"

namespace pm::platform {

class MemConsole final : public Console {
 public:
  MemConsole(int rows, int cols) : size_{rows, cols}, cells_(Index(rows, 0)) {}

  // --- Console ---
  bool IsConsole() const override { return true; }
  TerminalSize Size() override { return size_; }
  int Acquire() override {
    acquired_ = true;
    return 0;
  }
  void Release() override { acquired_ = false; }
  void Present(const std::vector<CellRun>& runs, const ConsoleCursor& cursor) override {
    updates.push_back(Update{runs, cursor});
    for (const CellRun& run : runs) {
      for (std::size_t i = 0; i < run.cells.size(); ++i) Put(run.row, run.col + static_cast<int>(i), run.cells[i]);
    }
    this->cursor = cursor;
  }
  void Bell() override { ++bells; }
  void SetMouseReporting(bool on) override { mouse = on; }
  // The window is the whole screen unless a test sets view (origin and
  // size); the requests are recorded and do not move it.
  CursorPos ViewOrigin() override { return view ? view->origin : CursorPos{}; }
  TerminalSize ViewSize() override { return view ? view->size : size_; }
  void ShowInView(int top, int left, int bottom, int right) override {
    shown_in_view.push_back(ViewRequest{top, left, bottom, right});
  }
  void SetViewOrigin(CursorPos origin) override { view_restored.push_back(origin); }
  std::optional<ConsoleInput> ReadInput(std::chrono::milliseconds) override {
    if (input.empty()) return std::nullopt;
    const ConsoleInput next = input.front();
    input.pop_front();
    return next;
  }
  ConsoleContents ReadBack() override {
    return ConsoleContents{size_, CursorPos{cursor.row, cursor.col}, cells_};
  }
  bool CanReadCells() const override { return true; }
  void Leave(int row) override { left_at = row; }
  void WriteText(std::string_view bytes) override { text.append(bytes); }
  // Waits only when closes_with_program is set: the notice is recorded
  // (with whether the console was still the program's then) and goes to
  // text; the key awaited is the next input, when there is one.
  bool HoldBeforeClose(std::string_view notice) override {
    if (!closes_with_program) return false;
    holds.push_back(Hold{std::string(notice), acquired_});
    text.append(notice);
    if (!input.empty()) input.pop_front();
    return true;
  }

  // --- test side ---
  ConsoleCell At(int row, int col) const { return cells_[Index(row, col)]; }
  // Writes cells as another program would, behind the program's back.
  void Put(int row, int col, ConsoleCell cell) {
    if (row >= 0 && row < size_.rows && col >= 0 && col < size_.cols) cells_[Index(row, col)] = cell;
  }
  bool acquired() const { return acquired_; }

  struct Update {
    std::vector<CellRun> runs;
    ConsoleCursor cursor;
  };
  std::vector<Update> updates;
  ConsoleCursor cursor;
  std::deque<ConsoleInput> input;
  std::string text;
  int bells = 0;
  bool mouse = false;
  int left_at = -1;
  struct ViewRequest {
    int top, left, bottom, right;
    bool operator==(const ViewRequest&) const = default;
  };
  std::vector<ViewRequest> shown_in_view;
  std::vector<CursorPos> view_restored;
  struct Window {
    CursorPos origin;
    TerminalSize size;
  };
  std::optional<Window> view;
  bool closes_with_program = false;
  struct Hold {
    std::string notice;
    bool while_acquired;
  };
  std::vector<Hold> holds;

 private:
  std::size_t Index(int row, int col) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(size_.cols) + static_cast<std::size_t>(col);
  }

  TerminalSize size_;
  std::vector<ConsoleCell> cells_;
  bool acquired_ = false;
};

}  // namespace pm::platform
