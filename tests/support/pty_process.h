// Runs a program in a pseudo-terminal for end-to-end tests: start it with a
// given terminal size, environment and working directory, type bytes at it,
// read what it writes (reconstructed into a VtScreen), and after it ends get
// its exit status, its standard error (kept apart from the terminal, in a
// file) and the terminal's mode, to check that raw mode was undone.
//
//   pm::testing::PtyOptions opt;
//   opt.argv = {"/path/to/program"};
//   pm::testing::PtyProcess p(opt);
//   ASSERT_TRUE(p.started()) << p.error();
//   ASSERT_TRUE(p.WaitForText("Name:"));
//   p.Send("abc\r");
//   auto end = p.WaitExit();
//   ASSERT_TRUE(end && end->exited);
//   EXPECT_EQ(end->code, 0);
//   EXPECT_TRUE(pm::testing::IsCookedMode(p.Mode()));
//
// Waits have time-outs and never hang a test; the destructor kills a program
// still running. Not thread-safe.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/vt_screen.h"

namespace pm::testing {

struct PtyOptions {
  std::vector<std::string> argv;  // argv[0]: the program's path
  int rows = 25;
  int cols = 80;
  // Variables set on top of the inherited environment (TERM defaults to
  // "xterm-256color" unless given here).
  std::vector<std::pair<std::string, std::string>> env;
  std::string cwd;  // "" keeps the current directory
  // Answer "ESC [ 6 n" with the VtScreen's cursor, as a terminal does.
  bool answer_cursor_queries = true;
};

struct ExitStatus {
  bool exited = false;  // ended by exit(); otherwise killed by signal
  int code = 0;
  int signal = 0;
};

// The mode a terminal starts in: line editing, echo, signal keys, output
// post-processing (what a shell hands a program).
termios CookedMode();
// Whether line editing, echo and the signal keys are on and output is
// post-processed, as in CookedMode.
bool IsCookedMode(const termios& mode);

class PtyProcess final {
 public:
  explicit PtyProcess(PtyOptions options);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }

  // Types bytes at the program.
  void Send(std::string_view bytes);
  // Reads what arrives within timeout into output() and screen(); returns
  // the number of bytes read.
  std::size_t Pump(std::chrono::milliseconds timeout);
  // Reads until done(screen) holds; false on time-out or end of output.
  bool WaitFor(const std::function<bool(const VtScreen&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Waits for the program to end, reading its output meanwhile; nullopt on
  // time-out (the program is then still running).
  std::optional<ExitStatus> WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Signal(int signal_number);

  const VtScreen& screen() const { return screen_; }
  const std::string& output() const { return output_; }
  // Everything the program wrote to standard error so far.
  std::string Stderr() const;
  // The terminal's mode now (also valid after the program ended).
  termios Mode() const;

 private:
  PtyOptions options_;
  pid_t pid_ = -1;
  int master_ = -1;
  bool output_closed_ = false;
  std::optional<ExitStatus> status_;
  std::string stderr_path_;
  std::string error_;
  std::string output_;
  VtScreen screen_;
};

}  // namespace pm::testing
