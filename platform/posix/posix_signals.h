// Signal flags on POSIX. The handlers only set a flag; the program looks at
// the flags at its safe points. Installed without SA_RESTART so that a
// blocking read of the terminal wakes up and the flag is seen at once.
#pragma once

#include <signal.h>

namespace pm::platform {

// SIGINT sets the break flag; SIGTERM and SIGHUP set the terminate flag.
void InstallSignalFlagHandlers();
// SIGINT ignored (true) or back to the flag handler (false).
void IgnoreBreakSignal(bool ignore);
// Returns and clears the break flag.
bool TakeBreakFlag();
bool TerminateFlag();

// Ignores SIGXFSZ so that writing past a file-size limit fails with EFBIG
// (code 112, disk full) instead of killing the process.
void IgnoreFileSizeSignal();

// Whether a signal flag is set (break not yet taken, or terminate).
bool SignalFlagPending();

// While alive, SIGINT, SIGTERM and SIGHUP are blocked, so that a wait can
// check the flags and then sleep in ppoll() with wait_mask() without a
// signal slipping in between (it would otherwise be seen only after the
// wait).
class SignalFlagsBlocked final {
 public:
  SignalFlagsBlocked();
  ~SignalFlagsBlocked();
  SignalFlagsBlocked(const SignalFlagsBlocked&) = delete;
  SignalFlagsBlocked& operator=(const SignalFlagsBlocked&) = delete;
  // The mask to wait with: the one in force before.
  const sigset_t* wait_mask() const { return &saved_; }

 private:
  sigset_t saved_ {};
};

// While alive, the keyboard's interrupt and quit signals (SIGINT, SIGQUIT)
// are ignored by this process, as system() does while it waits: with the
// terminal in its normal mode, Ctrl+C and Ctrl+\ reach every process in the
// foreground group, and they are meant for the command only. The destructor
// puts the earlier dispositions back.
class KeyboardSignalsIgnored final {
 public:
  KeyboardSignalsIgnored();
  ~KeyboardSignalsIgnored();
  KeyboardSignalsIgnored(const KeyboardSignalsIgnored&) = delete;
  KeyboardSignalsIgnored& operator=(const KeyboardSignalsIgnored&) = delete;

 private:
  struct sigaction saved_int_ {};
  struct sigaction saved_quit_ {};
};

// For a child process before exec: every signal this layer touches back to
// its default, nothing blocked. Async-signal-safe.
void ResetSignalsForChild();

}  // namespace pm::platform
