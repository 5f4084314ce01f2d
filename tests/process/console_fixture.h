// A console on the in-memory environment for the choice box and reporter
// tests: an 80 x 25 screen model and a keyboard fed from scripted input.
// Each time the keyboard finds no input, the next step of the script runs
// (it may look at the screen and type more); when the script is used up the
// fixture raises a terminate signal, so a test that waits too long ends with
// ProcessQuit{1} instead of hanging.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "core/failures.h"
#include "core/settings.h"
#include "platform/testing/mem_env.h"

namespace pm::testing {

// Terminal bytes for the keys the tests type.
inline const std::string kRight = "\x1B[C";
inline const std::string kLeft = "\x1B[D";
inline const std::string kShiftTab = "\x1B[Z";
inline const std::string kEnter = "\r";
inline const std::string kTab = "\t";
// xterm SGR mouse report of a left button press at a 0-based cell.
inline std::string LeftClick(int row, int col) {
  return "\x1B[<0;" + std::to_string(col + 1) + ";" + std::to_string(row + 1) + "M";
}

class ConsoleFixture {
 public:
  using Step = std::function<void()>;

  // The screen shows its cells on console when one is given.
  explicit ConsoleFixture(int rows = 25, int cols = 80, platform::Console* console = nullptr)
      : screen(console, settings, rows, cols), keyboard(env, settings, failures) {
    env.mem_terminal().SetOnIdle([this] {
      if (next_ < steps_.size()) {
        Step step = steps_[next_++];  // a step may add steps
        step();
      } else if (++idle_after_script_ > 1) {
        // One idle read is allowed after the script: the wait for a byte
        // after a lone Esc, which only moves the clock.
        env.RaiseTerminate();
      }
    });
  }

  // Types bytes now (they are read before any idle step runs).
  void Type(const std::string& bytes) { env.mem_terminal().PushInput(bytes); }
  // Types bytes that arrive after delay: a key after a lone Esc must come
  // later than the Esc wait, or the two read as one Alt key.
  void TypeLater(const std::string& bytes, std::chrono::milliseconds delay = std::chrono::milliseconds(500)) {
    env.mem_terminal().PushInput(bytes, delay);
  }
  // Adds a step run when the keyboard next finds nothing to read.
  void OnIdle(Step step) { steps_.push_back(std::move(step)); }
  // A step that only types bytes.
  void TypeWhenIdle(const std::string& bytes) {
    OnIdle([this, bytes] { Type(bytes); });
  }
  std::size_t idle_steps_run() const { return next_; }

  // Fills every cell with a pattern of characters and colours and puts the
  // cursor somewhere recognisable, so that restoring can be checked.
  void FillPattern() {
    for (int r = 0; r < screen.Rows(); ++r) {
      for (int c = 0; c < screen.Cols(); ++c) {
        screen.Put(r, c, console::Cell{static_cast<unsigned char>('A' + (r * 7 + c) % 26),
                                       static_cast<unsigned char>((r + c) % 16)});
      }
    }
    screen.SETPOS(5, 7);
    screen.SetCursorShape(console::kCursorInsert);
  }

  std::vector<console::Cell> Snapshot() const { return screen.SaveRect(0, 0, screen.MAXROW(), screen.MAXCOL()); }

  platform::MemEnv env;
  Settings settings;
  Failures failures;
  console::Screen screen;
  console::Keyboard keyboard;

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int idle_after_script_ = 0;
};

}  // namespace pm::testing
