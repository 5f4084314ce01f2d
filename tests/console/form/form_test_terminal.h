// A screen and keyboard on the in-memory terminal for the form tests. Keys
// are scripted: each time the keyboard finds no input it records what the
// user sees at that moment (cursor shape and position) and the next scripted
// key arrives a little later. A second after the script is used up (longer
// than the lone-Esc wait), a terminate signal makes the keyboard end the
// wait, so a form that does not end fails the test instead of hanging.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "console/screen.h"
#include "core/failures.h"
#include "core/process_end.h"
#include "core/settings.h"
#include "platform/testing/mem_env.h"

namespace pm::console {

// Terminal bytes of the keys the form knows.
inline constexpr const char* kUp = "\x1B[A";
inline constexpr const char* kDown = "\x1B[B";
inline constexpr const char* kRight = "\x1B[C";
inline constexpr const char* kLeft = "\x1B[D";
inline constexpr const char* kShiftTab = "\x1B[Z";
inline constexpr const char* kTab = "\t";
inline constexpr const char* kEnter = "\r";
inline constexpr const char* kEsc = "\x1B";
inline constexpr const char* kPgUp = "\x1B[5~";
inline constexpr const char* kPgDn = "\x1B[6~";
inline constexpr const char* kIns = "\x1B[2~";
inline constexpr const char* kDel = "\x1B[3~";
inline constexpr const char* kBackspace = "\x7F";
inline constexpr const char* kCtrlHome = "\x1B[1;5H";
inline constexpr const char* kCtrlEnd = "\x1B[1;5F";
inline constexpr const char* kCtrlW = "\x17";
inline constexpr const char* kCtrlR = "\x12";
inline constexpr const char* kCtrlC = "\x03";

struct KeyWaitSeen {
  int shape;
  int row;
  int col;
};

class ScriptedConsole {
 public:
  explicit ScriptedConsole(int rows = 25, int cols = 80)
      : screen(&env.console(), settings, rows, cols), keyboard(env, settings, failures) {
    env.mem_terminal().SetOnIdle([this] { OnIdle(); });
  }

  void Script(std::vector<std::string> keys) {
    keys_ = std::move(keys);
    next_ = 0;
    seen.clear();
    ran_out_.reset();
  }
  bool ScriptDone() const { return next_ == keys_.size(); }

  platform::MemEnv env;
  Settings settings;
  Failures failures;
  Screen screen;
  Keyboard keyboard;
  std::vector<KeyWaitSeen> seen;

  std::string Text(int row, int col, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(screen.At(row, col + i).ch));
    return s;
  }

 private:
  void OnIdle() {
    seen.push_back({screen.CursorShape(), screen.ROW(), screen.COL()});
    if (next_ < keys_.size()) {
      // Apart from the previous key by more than the lone-Esc wait.
      env.mem_terminal().PushInput(keys_[next_++], std::chrono::milliseconds(200));
    } else if (!ran_out_) {
      ran_out_ = env.Monotonic();
    } else if (env.Monotonic() - *ran_out_ > std::chrono::seconds(1)) {
      env.RaiseTerminate();
    }
  }

  std::vector<std::string> keys_;
  std::size_t next_ = 0;
  std::optional<std::chrono::steady_clock::time_point> ran_out_;
};

}  // namespace pm::console
