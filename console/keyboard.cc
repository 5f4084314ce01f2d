#include "console/keyboard.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/operation_name.h"
#include "core/process_end.h"

namespace pm::console {
namespace {

using std::chrono::milliseconds;

// Longest single wait on the console: a signal that lands just before a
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

  // The cancel rule, for every code read from the console.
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

  // Waits for the console until one key is read and accepted, or until
  // the budget runs out (negative: no limit). Returns whether a key came.
  bool ReadKey(milliseconds budget, Keyboard& keyboard) {
    platform::Console& console = env.console();
    const auto start = env.Monotonic();
    for (;;) {
      bool got = false;
      CheckSignals(keyboard, &got);
      if (got) return true;
      const auto now = env.Monotonic();
      milliseconds wait = kWaitSlice;
      if (budget >= milliseconds::zero()) {
        const auto left = budget - std::chrono::duration_cast<milliseconds>(now - start);
        wait = std::clamp(left, milliseconds::zero(), kWaitSlice);
      }
      if (const auto input = console.ReadInput(wait)) {
        Accept({input->code, {input->row, input->col}}, keyboard);
        return true;
      }
      const auto after = env.Monotonic();
      if (budget >= milliseconds::zero() && after - start >= budget) return false;
      // A wait that gives nothing at once (input closed) must not spin.
      if (after - now < wait / 2) env.Sleep(wait);
    }
  }

  platform::Env& env;
  Settings& settings;
  Failures& failures;
  std::vector<KeyEvent> ring;
  std::size_t head = 0;
  std::size_t tail = 0;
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
  impl_->env.console().SetMouseReporting(on);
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
