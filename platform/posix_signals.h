// Signal flags on POSIX. The handlers only set a flag; the program looks at
// the flags at its safe points. Installed without SA_RESTART so that a
// blocking read of the terminal wakes up and the flag is seen at once.
#pragma once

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

// For a child process before exec: every signal this layer touches back to
// its default, nothing blocked. Async-signal-safe.
void ResetSignalsForChild();

}  // namespace pm::platform
