// A fake terminal for unit tests: input is a queue of byte chunks the test
// pushes (each may arrive after a delay on the fake clock), output is
// recorded, and the mode, the size and the cursor answer are plain settings.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/testing/fake_clock.h"

namespace pm::platform {

class MemTerminal final : public Terminal {
 public:
  // clock must outlive the terminal; reads that wait move it on.
  explicit MemTerminal(FakeClock& clock) : clock_(clock) {}

  // --- Terminal ---
  bool IsTerminal() const override { return is_terminal_; }
  TerminalSize Size() override { return size_; }
  int EnterRawMode() override;
  void RestoreMode() override { raw_ = false; }
  void Write(std::string_view bytes) override { output_.append(bytes); }
  // Returns bytes of the first chunk only (at most max), so that chunk
  // boundaries show as separate reads, as bytes that arrive apart do on a
  // real terminal. Waiting moves the fake clock: to the chunk's arrival when
  // it comes within timeout, else by timeout.
  std::size_t Read(char* buf, std::size_t max, std::chrono::milliseconds timeout) override;
  // Answers the position set by SetCursor (and writes nothing); without one,
  // moves the clock by timeout and returns nullopt.
  std::optional<CursorPos> QueryCursor(std::chrono::milliseconds timeout) override;

  // --- test controls ---
  void SetIsTerminal(bool is_terminal) { is_terminal_ = is_terminal; }
  void SetSize(TerminalSize size) { size_ = size; }
  // Queues bytes that arrive delay after now (on the fake clock).
  void PushInput(std::string_view bytes,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  bool HasInput() const { return !input_.empty(); }
  const std::string& Output() const { return output_; }
  void ClearOutput() { output_.clear(); }
  bool raw() const { return raw_; }
  int raw_mode_entries() const { return raw_entries_; }
  // Makes EnterRawMode fail with code (0: succeed).
  void SetRawModeError(int code) { raw_error_ = code; }
  void SetCursor(std::optional<CursorPos> pos) { cursor_ = pos; }
  int cursor_queries() const { return cursor_queries_; }
  // Called when a read finds no input queued; it may push input or raise a
  // signal flag, as a user or another process would while the program waits.
  void SetOnIdle(std::function<void()> on_idle) { on_idle_ = std::move(on_idle); }

 private:
  struct Chunk {
    std::string bytes;
    std::chrono::steady_clock::time_point arrival;
  };

  FakeClock& clock_;
  bool is_terminal_ = true;
  TerminalSize size_;
  std::deque<Chunk> input_;
  std::string output_;
  bool raw_ = false;
  int raw_entries_ = 0;
  int raw_error_ = 0;
  std::optional<CursorPos> cursor_;
  int cursor_queries_ = 0;
  std::function<void()> on_idle_;
};

}  // namespace pm::platform
