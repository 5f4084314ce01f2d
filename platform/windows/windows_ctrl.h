// The break and close handler on Windows (SetConsoleCtrlHandler). The
// handler only sets a flag and wakes waits; the program looks at the flags at
// its safe points, as it does with the POSIX signal flags.
//   Ctrl+Break (and a Ctrl+C that reaches us as an event) -> break flag
//   closing the console window, logoff, shutdown         -> terminate flag
#pragma once

namespace pm::platform {

// Installs the handler (once; later calls do nothing).
void InstallCtrlHandler();
// While true, Ctrl+C and Ctrl+Break are left to the command that runs in the
// console: the handler swallows them without setting the break flag.
void IgnoreBreakEvents(bool ignore);
// Returns and clears the break flag.
bool TakeBreakEvent();
bool TerminateEventSeen();

// An event (a HANDLE) that the handler signals whenever it sets a flag, so
// that a wait for console input wakes up at once. Manual reset; TakeBreakEvent
// resets it when no flag is left.
void* CtrlWakeEvent();

// What the handler does with one control event (the CTRL_* value); returns
// whether the event was handled. Exposed so that tests can drive it without
// a console.
bool HandleCtrlEvent(unsigned long ctrl_type);

// How long the handler holds a close, logoff or shutdown event so that the
// program reaches its safe point and ends itself (Windows ends the process a
// few seconds after the event in any case).
inline constexpr unsigned long kCloseGraceMilliseconds = 10000;

}  // namespace pm::platform
