#include "platform/windows/windows_ctrl.h"

#include <windows.h>

#include <atomic>

namespace pm::platform {
namespace {

std::atomic<bool> g_break{false};
std::atomic<bool> g_terminate{false};
std::atomic<bool> g_ignore_break{false};
std::atomic<bool> g_holding_close{false};

HANDLE WakeEvent() {
  // Created on first use and kept for the life of the process.
  static HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI OnCtrl(DWORD ctrl_type) {
  if (!HandleCtrlEvent(ctrl_type)) return FALSE;
  if (g_holding_close.load()) {
    // Returning would end the process at once; the main thread instead ends
    // it at its next safe point with every table closed. ExitProcess ends
    // this thread too.
    ::Sleep(kCloseGraceMilliseconds);
  }
  return TRUE;
}

}  // namespace

bool HandleCtrlEvent(unsigned long ctrl_type) {
  switch (ctrl_type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (!g_ignore_break.load()) {
        g_break.store(true);
        ::SetEvent(WakeEvent());
      }
      return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      g_terminate.store(true);
      g_holding_close.store(true);
      ::SetEvent(WakeEvent());
      return true;
    default:
      return false;
  }
}

void InstallCtrlHandler() {
  static const bool installed = ::SetConsoleCtrlHandler(OnCtrl, TRUE) != 0;
  (void)installed;
}

void IgnoreBreakEvents(bool ignore) { g_ignore_break.store(ignore); }

bool TakeBreakEvent() {
  const bool was = g_break.exchange(false);
  if (!g_terminate.load()) ::ResetEvent(WakeEvent());
  return was;
}

bool TerminateEventSeen() { return g_terminate.load(); }

void* CtrlWakeEvent() { return WakeEvent(); }

}  // namespace pm::platform
