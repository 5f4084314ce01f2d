// A platform::Terminal for screen tests and benchmarks: keeps every write
// (one entry per Write call) and, unless told not to, feeds it to a VtScreen
// so that the test can compare what the terminal shows with the model. Its
// size and its answer to the cursor query are plain settings; it has no
// input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "tests/support/vt_screen.h"

namespace pm::testing {

class VtTerminal final : public platform::Terminal {
 public:
  VtTerminal(int rows, int cols, bool interpret = true) : size{rows, cols}, vt(rows, cols), interpret_(interpret) {}

  bool IsTerminal() const override { return true; }
  platform::TerminalSize Size() override { return size; }
  int EnterRawMode() override { return 0; }
  void RestoreMode() override {}
  void Write(std::string_view bytes) override {
    ++write_count;
    byte_count += bytes.size();
    if (interpret_) {
      writes.emplace_back(bytes);
      vt.Feed(bytes);
    }
  }
  std::size_t Read(char*, std::size_t, std::chrono::milliseconds) override { return 0; }
  std::optional<platform::CursorPos> QueryCursor(std::chrono::milliseconds) override { return cursor_answer; }

  // The writes since the last call, joined.
  std::string TakeWrites() {
    std::string all;
    for (const auto& w : writes) all += w;
    writes.clear();
    return all;
  }

  platform::TerminalSize size;
  std::optional<platform::CursorPos> cursor_answer;
  std::vector<std::string> writes;
  std::size_t write_count = 0;
  std::size_t byte_count = 0;
  VtScreen vt;

 private:
  bool interpret_;
};

}  // namespace pm::testing
