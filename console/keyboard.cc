#include "console/keyboard.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/key_decoder.h"
#include "process/operation_name.h"
#include "process/process_end.h"

namespace pm::console {
namespace {

using std::chrono::milliseconds;

// Longest single wait on the terminal: a signal that lands just before a
// wait starts is still seen this soon.
constexpr milliseconds kWaitSlice{250};

struct KeyEvent {
  int code = 0;
  MouseClick click;
};

}  // namespace

struct Keyboard::Impl {
  Impl(platform::Env& e, Settings& s, Failures& f)
      : env(e), settings(s), failures(f), ring(static_cast<std::size_t>(std::max(s.typeahead, 2))) {}

  // --- the type-ahead ring: one slot always free, so 50 slots hold 49 keys.
  bool Empty() const { return head == tail; }
  void Store(const KeyEvent& key) {
    const std::size_t next = (tail + 1) % ring.size();
    if (next == head) return;  // full: the new key is dropped
    ring[tail] = key;
    tail = next;
  }
  KeyEvent Take() {
    KeyEvent key = ring[head];
    head = (head + 1) % ring.size();
    return key;
  }

  // The cancel rule, for every code read from the terminal.
  void Accept(const KeyEvent& key, Keyboard& keyboard) {
    if ((key.code == kKeyAltC || key.code == kKeyBreak) && settings.cancel) keyboard.Cancel();
    Store(key);
  }

  void CheckSignals(Keyboard& keyboard, bool* got_key) {
    EndIfTerminateRequested(env);
    if (env.TakeBreak()) {
      Accept({kKeyBreak, {}}, keyboard);
      *got_key = true;
    }
  }

  // Decodes the first key of the bytes read so far. Bytes that arrived in
  // one read belong together; a later read joins them only when it came
  // within the Esc wait, so an Esc typed before a slow "c" stays an Esc.
  DecodedKey DecodePending(std::chrono::steady_clock::time_point now) {
    for (;;) {
      Segment& first = pending.front();
      const auto waited = std::chrono::duration_cast<milliseconds>(now - first.arrival);
      DecodedKey key = DecodeKey(first.bytes, waited);
      if (key.status != DecodeStatus::kNeedMore || pending.size() == 1) return key;
      const Segment& second = pending[1];
      if (second.arrival - first.arrival >= kEscWait) return DecodeKey(first.bytes, kEscWait);
      first.bytes += second.bytes;
      pending.erase(pending.begin() + 1);
    }
  }

  // Reads the terminal until one key is decoded and accepted, or until the
  // budget runs out (negative: no limit). Returns whether a key came.
  bool ReadKey(milliseconds budget, Keyboard& keyboard) {
    platform::Terminal& terminal = env.terminal();
    const auto start = env.Monotonic();
    for (;;) {
      bool got = false;
      CheckSignals(keyboard, &got);
      if (got) return true;
      const auto now = env.Monotonic();
      milliseconds read_wait = kWaitSlice;
      if (budget >= milliseconds::zero()) {
        const auto left = budget - std::chrono::duration_cast<milliseconds>(now - start);
        read_wait = std::clamp(left, milliseconds::zero(), kWaitSlice);
      }
      if (!pending.empty()) {
        const DecodedKey key = DecodePending(now);
        if (key.status != DecodeStatus::kNeedMore) {
          pending.front().bytes.erase(0, key.consumed);
          if (pending.front().bytes.empty()) pending.erase(pending.begin());
          if (key.status == DecodeStatus::kOk && key.code != 0) {
            Accept({key.code, {key.row, key.col}}, keyboard);
            return true;
          }
          continue;
        }
        // Part of a sequence: wait no longer than the rest of the Esc wait.
        const auto waited = std::chrono::duration_cast<milliseconds>(now - pending.front().arrival);
        read_wait = std::min(read_wait, std::max(kEscWait - waited, milliseconds(1)));
        if (budget >= milliseconds::zero() && now - start >= budget) read_wait = milliseconds::zero();
      }
      char buf[256];
      const std::size_t n = terminal.Read(buf, sizeof buf, read_wait);
      const auto after = env.Monotonic();
      if (n > 0) {
        pending.push_back(Segment{std::string(buf, n), after});
        continue;
      }
      if (budget >= milliseconds::zero() && after - start >= budget) return false;
      // A read that gives nothing at once (input closed) must not spin.
      if (pending.empty() && after - now < read_wait / 2) env.Sleep(read_wait);
    }
  }

  platform::Env& env;
  Settings& settings;
  Failures& failures;
  std::vector<KeyEvent> ring;
  std::size_t head = 0;
  std::size_t tail = 0;
  // Bytes read but not yet decoded, by read, with the time they came.
  struct Segment {
    std::string bytes;
    std::chrono::steady_clock::time_point arrival;
  };
  std::vector<Segment> pending;
  bool mouse_on = false;
};

Keyboard::Keyboard(platform::Env& env, Settings& settings, Failures& failures)
    : impl_(std::make_unique<Impl>(env, settings, failures)) {}

Keyboard::~Keyboard() {
  if (impl_->mouse_on) EnableMouse(false);
}

int Keyboard::WaitKey() {
  for (;;) {
    while (!impl_->Empty()) {
      const KeyEvent key = impl_->Take();
      if (key.code != kKeyMouseLeftDown) return key.code;
    }
    impl_->ReadKey(milliseconds(-1), *this);
  }
}

int Keyboard::WaitKeyOrMouse(MouseClick* click) {
  while (impl_->Empty()) impl_->ReadKey(milliseconds(-1), *this);
  const KeyEvent key = impl_->Take();
  if (click != nullptr && key.code == kKeyMouseLeftDown) *click = key.click;
  return key.code;
}

void Keyboard::Poll() { impl_->ReadKey(milliseconds::zero(), *this); }

void Keyboard::EnableMouse(bool on) {
  // Mouse tracking: ?1000 reports button presses and releases, ?1006 sends
  // them in the SGR form (CSI < b ; x ; y M); h switches on, l off.
  impl_->env.terminal().Write(on ? "\x1B[?1000h\x1B[?1006h" : "\x1B[?1006l\x1B[?1000l");
  impl_->mouse_on = on;
}

CallStack& Keyboard::stack() { return impl_->failures.stack(); }

void Keyboard::Cancel() {
  std::string text = "\r\nCancelled at: ";
  const auto frames = impl_->failures.stack().InnermostFirst();
  text += ActiveOperationLines(frames, StackLineForm::kCancel);
  if (frames.empty()) text += "\r\n";
  throw ProcessQuit{0, std::move(text)};
}

}  // namespace pm::console
