/*
 * Plays input out on the fake clock: PushInput stamps each chunk with an arrival time, and Read
 * and QueryCursor advance that clock instead of blocking. Read serves the front chunk alone, once
 * its arrival is reached. PushInput keeps the queue ordered by arrival, so looking at the front is
 * enough.
 */
#include "platform/testing/mem_terminal.h"

#include <algorithm>
#include <cstring>

namespace pm::platform {

int MemTerminal::EnterRawMode() {
  if (raw_error_ != 0) return raw_error_;
  raw_ = true;
  ++raw_entries_;
  return 0;
}

void MemTerminal::PushInput(std::string_view bytes, std::chrono::milliseconds delay) {
  if (bytes.empty()) return;
  // A chunk never overtakes the one queued before it.
  auto arrival = clock_.monotonic + std::max(delay, std::chrono::milliseconds(0));
  if (!input_.empty()) arrival = std::max(arrival, input_.back().arrival);
  input_.push_back(Chunk{std::string(bytes), arrival});
}

std::size_t MemTerminal::Read(char* buf, std::size_t max, std::chrono::milliseconds timeout) {
  if (max == 0) return 0;
  // Runs before the second check, so input the hook pushes can be returned by this same read.
  if (input_.empty() && on_idle_) on_idle_();
  if (input_.empty()) {
    clock_.Advance(timeout);
    return 0;
  }
  Chunk& front = input_.front();
  if (front.arrival > clock_.monotonic) {
    // A negative timeout waits for the chunk, however late it is.
    if (timeout.count() >= 0 && clock_.monotonic + timeout < front.arrival) {
      clock_.Advance(timeout);
      return 0;
    }
    clock_.monotonic = front.arrival;
  }
  const std::size_t n = std::min(max, front.bytes.size());
  std::memcpy(buf, front.bytes.data(), n);
  front.bytes.erase(0, n);
  if (front.bytes.empty()) input_.pop_front();
  return n;
}

std::optional<CursorPos> MemTerminal::QueryCursor(std::chrono::milliseconds timeout) {
  ++cursor_queries_;
  if (!cursor_) clock_.Advance(timeout);
  return cursor_;
}

}  // namespace pm::platform
