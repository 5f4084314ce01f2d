/*
 * Turns signals into two flags that ordinary code polls, and changes dispositions and the signal
 * mask around waits and child processes. The break flag is cleared when taken, while the terminate
 * flag, once set, stays set. The two guard classes save the earlier state in their constructors
 * and put it back in their destructors.
 */
#include "platform/posix/posix_signals.h"

#include <signal.h>

#include <initializer_list>

namespace pm::platform {
namespace {

// Written by the handlers, so these must be plain flags at namespace scope:
// a signal handler can reach nothing else.
volatile sig_atomic_t break_flag = 0;
volatile sig_atomic_t terminate_flag = 0;

extern "C" void OnBreakSignal(int) { break_flag = 1; }
extern "C" void OnTerminateSignal(int) { terminate_flag = 1; }

void SetHandler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: see the header
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallSignalFlagHandlers() {
  SetHandler(SIGINT, OnBreakSignal);
  SetHandler(SIGTERM, OnTerminateSignal);
  SetHandler(SIGHUP, OnTerminateSignal);
}

void IgnoreBreakSignal(bool ignore) { SetHandler(SIGINT, ignore ? SIG_IGN : OnBreakSignal); }

bool TakeBreakFlag() {
  const bool was = break_flag != 0;
  break_flag = 0;
  return was;
}

bool TerminateFlag() { return terminate_flag != 0; }

void IgnoreFileSizeSignal() { SetHandler(SIGXFSZ, SIG_IGN); }

bool SignalFlagPending() { return break_flag != 0 || terminate_flag != 0; }

SignalFlagsBlocked::SignalFlagsBlocked() {
  sigset_t flags;
  sigemptyset(&flags);
  sigaddset(&flags, SIGINT);
  sigaddset(&flags, SIGTERM);
  sigaddset(&flags, SIGHUP);
  // A nested object would save a mask that already blocks these signals, so its wait_mask() would
  // not let them wake the wait.
  sigprocmask(SIG_BLOCK, &flags, &saved_);
}

SignalFlagsBlocked::~SignalFlagsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

KeyboardSignalsIgnored::KeyboardSignalsIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &saved_int_);
  sigaction(SIGQUIT, &ignore, &saved_quit_);
}

KeyboardSignalsIgnored::~KeyboardSignalsIgnored() {
  sigaction(SIGINT, &saved_int_, nullptr);
  sigaction(SIGQUIT, &saved_quit_, nullptr);
}

void ResetSignalsForChild() {
  // Ignored signals stay ignored across exec, so an earlier SIG_IGN would otherwise reach the
  // command.
  for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXFSZ}) SetHandler(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  // Done last, so that a signal held back until now meets its default action, not a flag handler.
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace pm::platform
