// The Windows console through its own interface: the changed cells go to the
// screen buffer with WriteConsoleOutput (code-page-437 bytes as they stand),
// the cursor with SetConsoleCursorPosition and SetConsoleCursorInfo; key
// events from ReadConsoleInput become key codes of the key table by the key
// (KeyEventTranslator), left-button presses become 1002 while mouse reporting is
// on. Code page 437 for input and output while the program owns the
// console; the code pages, modes and cursor found are put back at every
// end. The console can be read back, so after a command the program takes
// the real cells and cursor.
//
// The console is CONIN$/CONOUT$ (so redirected standard handles do not
// matter); a program started without one attaches to its parent's console or
// allocates one, and IsConsole() is false when neither works.
#pragma once

#include <memory>

#include "platform/console.h"

namespace pm::platform {

std::unique_ptr<Console> OpenWindowsConsole();

// The console cursor's height in percent of the cell for a shape.
unsigned long CursorPercent(CursorShape shape);

}  // namespace pm::platform
