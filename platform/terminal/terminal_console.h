// The console on a terminal of the xterm family (POSIX, and MemTerminal in
// tests): changed cells and the cursor become escape sequences (Renderer),
// one write per update; the bytes that arrive become key codes and mouse
// presses (key_decoder.h). A terminal cannot be read back, so after a
// command only its size and the cursor's position (CSI 6n) are known.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/key_decoder.h"
#include "platform/terminal/renderer.h"

namespace pm::platform {

class TerminalConsole final : public Console {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // terminal must outlive the console. now tells the time of the waits (a
  // fake clock's in tests).
  explicit TerminalConsole(Terminal& terminal, Clock now = [] { return std::chrono::steady_clock::now(); });

  bool IsConsole() const override { return terminal_.IsTerminal(); }
  TerminalSize Size() override { return terminal_.Size(); }
  int Acquire() override { return terminal_.EnterRawMode(); }
  void Release() override { terminal_.RestoreMode(); }
  void Present(const std::vector<CellRun>& runs, const ConsoleCursor& cursor) override;
  void Bell() override { terminal_.Write("\a"); }  // BEL
  void SetMouseReporting(bool on) override;
  // A terminal's window is the whole screen: always in view.
  CursorPos ViewOrigin() override { return {}; }
  TerminalSize ViewSize() override { return Size(); }
  void ShowInView(int, int, int, int) override {}
  void SetViewOrigin(CursorPos) override {}
  std::optional<ConsoleInput> ReadInput(std::chrono::milliseconds timeout) override;
  ConsoleContents ReadBack() override;
  bool CanReadCells() const override { return false; }
  void Leave(int row) override;
  void WriteText(std::string_view bytes) override { terminal_.Write(bytes); }
  // A terminal stays when the program ends.
  bool HoldBeforeClose(std::string_view) override { return false; }

 private:
  // Bytes read but not yet decoded, by read, with the time they came.
  struct Segment {
    std::string bytes;
    std::chrono::steady_clock::time_point arrival;
  };

  // The renderer at the terminal's size, taken at the first update after
  // a forget.
  Renderer& renderer();
  void Forget() { sized_ = false; }
  DecodedKey DecodePending(std::chrono::steady_clock::time_point now);

  Terminal& terminal_;
  Clock now_;
  Renderer renderer_{25, 80};
  bool sized_ = false;
  std::vector<Segment> pending_;
};

}  // namespace pm::platform
