#include "platform/windows/windows_ctrl.h"

#include <windows.h>

#include <atomic>

#include "platform/windows/close_hold.h"

namespace pm::platform {
namespace {

std::atomic<bool> g_break{false};
std::atomic<bool> g_terminate{false};
std::atomic<bool> g_ignore_break{false};

HANDLE WakeEvent() {
  // Created on first use and kept for the life of the process.
  static HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event;
}

std::atomic<void (*)()> g_give_back{nullptr};

BOOL WINAPI OnCtrl(DWORD ctrl_type) {
  if (!HandleCtrlEvent(ctrl_type)) return FALSE;
  if (ctrl_type == CTRL_CLOSE_EVENT || ctrl_type == CTRL_LOGOFF_EVENT || ctrl_type == CTRL_SHUTDOWN_EVENT) {
    // Returning would let Windows end the process at once; the main thread
    // instead ends it at its next safe point with every table closed, and
    // its exit ends this thread too. Should that not come in time, the
    // console is given back from here before Windows ends the process.
    HoldCloseEvent(CloseHoldHooks{
        [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::milliseconds wait) {
          ::Sleep(static_cast<DWORD>(wait.count()));
          return false;
        },
        GiveBackConsoleForClose});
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

void SetConsoleGiveBack(void (*give_back)()) { g_give_back.store(give_back); }

void GiveBackConsoleForClose() {
  if (void (*give_back)() = g_give_back.load()) give_back();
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
