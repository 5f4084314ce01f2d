#include "platform/terminal/terminal_console.h"

#include <algorithm>

#include "platform/key_codes.h"

namespace pm::platform {

using std::chrono::milliseconds;

TerminalConsole::TerminalConsole(Terminal& terminal, Clock now) : terminal_(terminal), now_(std::move(now)) {}

Renderer& TerminalConsole::renderer() {
  if (!sized_) {
    const TerminalSize size = terminal_.Size();
    renderer_.Forget(size.rows, size.cols);
    sized_ = true;
  }
  return renderer_;
}

void TerminalConsole::Present(const std::vector<CellRun>& runs, const ConsoleCursor& cursor) {
  std::string out;
  renderer().Render(runs, cursor, out);
  if (!out.empty()) terminal_.Write(out);
}

void TerminalConsole::SetMouseReporting(bool on) {
  // Mouse tracking: ?1000 reports button presses and releases, ?1006 sends
  // them in the SGR form (CSI < b ; x ; y M); h switches on, l off.
  terminal_.Write(on ? "\x1B[?1000h\x1B[?1006h" : "\x1B[?1006l\x1B[?1000l");
}

// Decodes the first key of the bytes read so far. Bytes that arrived in one
// read belong together; a later read joins them only when it came within the
// Esc wait, so an Esc typed before a slow "c" stays an Esc.
DecodedKey TerminalConsole::DecodePending(std::chrono::steady_clock::time_point now) {
  for (;;) {
    Segment& first = pending_.front();
    const auto waited = std::chrono::duration_cast<milliseconds>(now - first.arrival);
    DecodedKey key = DecodeKey(first.bytes, waited);
    if (key.status != DecodeStatus::kNeedMore || pending_.size() == 1) return key;
    const Segment& second = pending_[1];
    if (second.arrival - first.arrival >= kEscWait) return DecodeKey(first.bytes, kEscWait);
    first.bytes += second.bytes;
    pending_.erase(pending_.begin() + 1);
  }
}

std::optional<ConsoleInput> TerminalConsole::ReadInput(milliseconds timeout) {
  const auto start = now_();
  for (;;) {
    const auto now = now_();
    milliseconds read_wait = timeout;
    if (timeout >= milliseconds::zero()) {
      read_wait = std::max(timeout - std::chrono::duration_cast<milliseconds>(now - start), milliseconds::zero());
    }
    if (!pending_.empty()) {
      const DecodedKey key = DecodePending(now);
      if (key.status != DecodeStatus::kNeedMore) {
        pending_.front().bytes.erase(0, key.consumed);
        if (pending_.front().bytes.empty()) pending_.erase(pending_.begin());
        if (key.status == DecodeStatus::kOk && key.code != 0) return ConsoleInput{key.code, key.row, key.col};
        continue;
      }
      // Part of a sequence: wait no longer than the rest of the Esc wait.
      const auto waited = std::chrono::duration_cast<milliseconds>(now - pending_.front().arrival);
      const milliseconds esc_left = std::max(kEscWait - waited, milliseconds(1));
      read_wait = read_wait < milliseconds::zero() ? esc_left : std::min(read_wait, esc_left);
    }
    char buf[256];
    const std::size_t n = terminal_.Read(buf, sizeof buf, read_wait);
    const auto after = now_();
    if (n > 0) {
      pending_.push_back(Segment{std::string(buf, n), after});
      continue;
    }
    // Nothing came: a time-out or a signal, unless a sequence still waits
    // for its end within the time allowed.
    if (pending_.empty()) return std::nullopt;
    if (timeout >= milliseconds::zero() && after - start >= timeout) return std::nullopt;
  }
}

ConsoleContents TerminalConsole::ReadBack() {
  ConsoleContents contents;
  contents.size = terminal_.Size();
  contents.cursor = terminal_.QueryCursor(milliseconds(200));
  Forget();
  return contents;
}

void TerminalConsole::Leave(int row) {
  const int rows = renderer().rows();
  // SGR 0: default colours; CUP to the row asked for (or the last row
  // followed by CR LF, which scrolls the terminal by one line).
  std::string out = "\x1B[0m";
  if (row < rows) {
    out += "\x1B[" + std::to_string(std::max(row, 0) + 1) + ";1H";
  } else {
    out += "\x1B[" + std::to_string(rows) + ";1H\r\n";
  }
  // DECSCUSR 0: the terminal's own cursor style; DECTCEM: cursor shown.
  out += "\x1B[0 q\x1B[?25h";
  terminal_.Write(out);
  Forget();
}

}  // namespace pm::platform
