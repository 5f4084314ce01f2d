// Key input: the console's key codes and mouse presses, the type-ahead ring
// (50 slots, 49 keys), poll and the waits, and the cancel rule (Alt+C = 302
// and the break code 256 end the process as a normal end, exit code 0).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "core/failures.h"
#include "core/settings.h"
#include "platform/env.h"
#include "platform/key_codes.h"

namespace pm::console {

enum KeyCode : int {
  kKeyCtrlA = 1, kKeyHome = 1, kKeyRight = 4, kKeyUp = 5, kKeyEnd = 6, kKeyDel = 7,
  kKeyBackspace = 8, kKeyTab = 9, kKeyEnter = 13, kKeyPgUp = 18, kKeyLeft = 19,
  kKeyIns = 22, kKeyCtrlEnd = 23, kKeyDown = 24, kKeyEsc = 27, kKeyCtrlHome = 29,
  kKeyPgDn = 3, kKeyCtrlBackspace = 127, kKeyBreak = 256, kKeyShiftTab = 271,
  kKeyAltC = 302, kKeyMouseLeftDown = platform::kKeyMouseLeftDown,
};

struct MouseClick {
  int row = 0;
  int col = 0;
};

class Keyboard {
 public:
  Keyboard(platform::Env& env, Settings& settings, Failures& failures);
  // Switches mouse reporting off when it is still on.
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Waits without limit for a key; mouse events are dropped.
  int WaitKey();
  // Waits for a key or a left button press (1002, with its cell in *click).
  int WaitKeyOrMouse(MouseClick* click);
  // Reads at most one pending key into the buffer after the cancel rule.
  void Poll();
  // Mouse reporting on the console (only while the choice box is shown).
  void EnableMouse(bool on);

  // The active operations: the operations that wait for keys enter it here.
  CallStack& stack();

  // The end of the process for a cancel key: throws ProcessQuit{0} with the
  // "Cancelled at: " lines of the active operations as its report.
  // SIGTERM/SIGHUP seen by any wait or poll throw ProcessQuit{1}.
  [[noreturn]] void Cancel();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pm::console
