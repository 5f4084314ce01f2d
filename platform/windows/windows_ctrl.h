// The break and close handler on Windows (SetConsoleCtrlHandler). The
// handler only sets a flag and wakes waits; the program looks at the flags at
// its safe points, as it does with the POSIX signal flags.
//   Ctrl+Break (and a Ctrl+C that reaches us as an event) -> break flag
//   closing the console window, logoff, shutdown         -> terminate flag,
//       and the event is held (close_hold.h) while the program ends itself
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

// What gives the console back as it was found; the close handler runs it
// when the program has not ended itself within kCloseHoldBudget
// (close_hold.h). The console sets it when it takes the console.
void SetConsoleGiveBack(void (*give_back)());
// Runs it (nothing when none is set): the close handler's step when the
// budget has run out, exposed so that tests can take it alone.
void GiveBackConsoleForClose();

}  // namespace pm::platform
